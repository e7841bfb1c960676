// PNG pictures through libpng: written compressed, and read whatever
// colour type, depth or interlacing another writer chose; damaged files are
// refused without reading out of bounds.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "host/image_file.h"
#include "support/support.h"

namespace {

// A frame as the hosts take them: flat areas of a few colours.
std::vector<uint8_t> Frame(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[size_t(y * w + x) * 3];
      const int cell = (x / 16 + y / 20) % 5;
      p[0] = uint8_t(cell * 60);
      p[1] = uint8_t(y < h / 2 ? 252 : 20);
      p[2] = uint8_t(x * 255 / w & 0xF0);
    }
  return rgb;
}

// Writes a PNG with another writer's choices through libpng's own API.
struct Written {
  std::vector<uint8_t> bytes;
  static void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
  }
};
std::vector<uint8_t> WriteWith(int w, int h, int depth, int colour, int interlace,
                               const std::vector<std::vector<uint8_t>>& rows,
                               const std::vector<png_color>& palette = {}) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the fixture";
    return {};
  }
  png_set_write_fn(png, &out, Written::Append, nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colour, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

TEST(PngFile, FramesAreWrittenCompressedAndReadBackExactly) {
  for (auto [w, h] : {std::pair{320, 200}, {320, 240}, {640, 480}, {720, 400}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::vector<uint8_t> rgb = Frame(w, h);
    const std::vector<uint8_t> png = host::EncodePng(rgb.data(), w, h);
    ASSERT_FALSE(png.empty());
    if (w > 1) {
      EXPECT_LT(png.size(), rgb.size() / 10);  // a stored (uncompressed) file is larger than rgb
    }
    std::vector<uint8_t> back;
    int bw = 0, bh = 0;
    ASSERT_TRUE(host::DecodePng(png, back, bw, bh));
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(back, rgb);
  }
}

TEST(PngFile, EncodingRefusesWhatIsNoPicture) {
  const std::vector<uint8_t> rgb(3 * 4);
  EXPECT_TRUE(host::EncodePng(rgb.data(), 0, 4).empty());
  EXPECT_TRUE(host::EncodePng(rgb.data(), 4, -1).empty());
  EXPECT_TRUE(host::EncodePng(nullptr, 2, 2).empty());
  EXPECT_TRUE(host::EncodePng(rgb.data(), host::kMaxPngSide + 1, 1).empty());
  EXPECT_FALSE(host::WritePng("/nonexistent-dir/x.png", rgb.data(), 2, 2));
  EXPECT_FALSE(host::WritePng(testsupport::ScratchDir().path() / "x.png", rgb.data(), 0, 0));
}

TEST(PngFile, ReadsEveryKindOfPng) {
  // A 5 x 3 picture in each form; the expected RGB for each.
  const int w = 5, h = 3;
  const std::vector<png_color> palette = {{0, 0, 0}, {255, 0, 0}, {0, 200, 40}, {10, 20, 250}};
  auto index = [](int x, int y) { return uint8_t((x + 2 * y) % 4); };
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint8_t> rgb;
  };
  std::vector<Case> cases;
  {
    std::vector<std::vector<uint8_t>> rows(h);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        rows[y].push_back(index(x, y));
        rgb.insert(rgb.end(), {palette[index(x, y)].red, palette[index(x, y)].green, palette[index(x, y)].blue});
      }
    cases.push_back({"8-bit palette", WriteWith(w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, rows, palette), rgb});
    std::vector<std::vector<uint8_t>> packed(h, std::vector<uint8_t>(2));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) packed[y][size_t(x / 4)] |= uint8_t(index(x, y) << (6 - 2 * (x % 4)));
    cases.push_back({"2-bit palette", WriteWith(w, h, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, packed, palette), rgb});
  }
  {
    std::vector<std::vector<uint8_t>> rows(h), rows16(h), alpha(h);
    std::vector<uint8_t> rgb, rgb_alpha;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t g = uint8_t(x * 60 + y);
        rows[y].push_back(g);
        rows16[y].insert(rows16[y].end(), {g, 0x5A});  // 16-bit big-endian: g * 257 rounds back to g
        rgb.insert(rgb.end(), {g, g, g});
        // Opaque, or fully transparent (composited onto black).
        const bool opaque = (x + y) % 2 == 0;
        alpha[y].insert(alpha[y].end(), {g, uint8_t(opaque ? 255 : 0)});
        const uint8_t v = opaque ? g : 0;
        rgb_alpha.insert(rgb_alpha.end(), {v, v, v});
      }
    cases.push_back({"8-bit grey", WriteWith(w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, rows), rgb});
    cases.push_back({"grey with alpha", WriteWith(w, h, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, alpha), rgb_alpha});
  }
  {
    std::vector<std::vector<uint8_t>> rgba(h), rows16(h), rows(h);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t c[3] = {uint8_t(x * 50), uint8_t(y * 100), uint8_t(255 - x * 10)};
        rows[y].insert(rows[y].end(), c, c + 3);
        rgba[y].insert(rgba[y].end(), {c[0], c[1], c[2], 255});
        for (uint8_t v : c) rows16[y].insert(rows16[y].end(), {v, v});  // v * 257: exactly v in 8 bits
        rgb.insert(rgb.end(), c, c + 3);
      }
    cases.push_back({"RGB, Adam7 interlaced", WriteWith(w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, rows), rgb});
    cases.push_back({"opaque RGBA", WriteWith(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, rgba), rgb});
    cases.push_back({"16-bit RGB", WriteWith(w, h, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, rows16), rgb});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.png.empty());
    std::vector<uint8_t> rgb;
    int bw = 0, bh = 0;
    ASSERT_TRUE(host::DecodePng(c.png, rgb, bw, bh));
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(rgb, c.rgb);
  }
}

TEST(PngFile, DamagedFilesAreRefused) {
  const std::vector<uint8_t> rgb = Frame(64, 40);
  const std::vector<uint8_t> png = host::EncodePng(rgb.data(), 64, 40);
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  // Every truncation (the end chunk holds no data, so only cuts before it
  // must fail), every single flipped byte: never a read out of bounds.
  for (size_t n = 0; n < png.size(); ++n) {
    const bool ok = host::DecodePng(std::vector<uint8_t>(png.begin(), png.begin() + long(n)), back, w, h);
    if (n + 12 < png.size()) {
      EXPECT_FALSE(ok) << "cut at " << n;
    }
  }
  for (size_t i = 0; i < png.size(); ++i) {
    std::vector<uint8_t> bad = png;
    bad[i] ^= 0x41;
    host::DecodePng(bad, back, w, h);
  }
  // A flipped byte inside the picture data fails its chunk's checksum.
  std::vector<uint8_t> bad = png;
  bad[33 + 8 + 5] ^= 1;  // past the signature and IHDR, inside IDAT's data
  ASSERT_EQ(std::memcmp(&png[33 + 4], "IDAT", 4), 0);
  EXPECT_FALSE(host::DecodePng(bad, back, w, h));
  EXPECT_FALSE(host::DecodePng({}, back, w, h));
  EXPECT_FALSE(host::DecodePng(std::vector<uint8_t>(100, 0), back, w, h));
}

TEST(PngFile, PicturesTooLargeAreRefusedBeforeAnyPixelIsRead) {
  // A valid file whose header claims a huge picture (its checksum mended).
  const std::vector<uint8_t> rgb = Frame(16, 16);
  for (auto [w, h] : {std::pair{host::kMaxPngSide + 1, 16}, {16, 1000000}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
    std::vector<uint8_t> png = host::EncodePng(rgb.data(), 16, 16);
    Put32(&png[16], uint32_t(w));
    Put32(&png[20], uint32_t(h));
    Put32(&png[29], uint32_t(crc32(0, &png[12], 17)));
    ASSERT_EQ(Get32(&png[8]), 13u);
    std::vector<uint8_t> back;
    int bw = -1, bh = -1;
    EXPECT_FALSE(host::DecodePng(png, back, bw, bh)) << w << " x " << h;
    EXPECT_LE(back.size(), size_t(16 * 16 * 3));
  }
}

TEST(PngFile, HeadlessShotsAreCompressed) {
  if (testsupport::BuiltDataFile().empty()) GTEST_SKIP() << "no PILEMAX.DAT built";
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", testsupport::ReadBytes(testsupport::BuiltDataFile()));
  dir.WriteSilentSoundConfig();
  const testsupport::Headless r = testsupport::RunHeadless(dir, "--until 8 --shot 1=@/text.png --shot 7=@/menu.png");
  ASSERT_EQ(r.status, 124) << r.err;
  for (const char* name : {"text.png", "menu.png"}) {
    SCOPED_TRACE(name);
    const testsupport::Picture p = testsupport::ReadPng(dir.path() / name);
    ASSERT_TRUE(p.ok);
    EXPECT_LT(testsupport::ReadBytes(dir.path() / name).size(), p.rgb.size() / 4);
  }
}

}  // namespace
