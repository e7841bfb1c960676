// The chunk loaders and image drawing on the emulated PC: both image forms,
// raw chunks, whole-file chunks, and damaged or short files ending through
// the run-time error path with nothing read or written out of bounds.
#include "assets/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assets/emulated_pc.h"
#include "mkdat/chunks.h"
#include "mkdat/lzhuf_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::EmulatedPc;
using testsupport::RunEnd;

Bytes Tagged(const char* tag, uint16_t w, uint16_t h, const Bytes& palette, const Bytes& pixels) {
  Bytes b(tag, tag + 6);
  b.insert(b.end(), palette.begin(), palette.end());
  b.push_back(uint8_t(w));
  b.push_back(uint8_t(w >> 8));
  b.push_back(uint8_t(h));
  b.push_back(uint8_t(h >> 8));
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Ramp(size_t n, uint8_t start) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((start + i) % 64);
  return b;
}

// A file holding `unpacked` packed as one chunk at `offset`, padded to
// `chunk_size` (0: just the packed bytes), after `offset` bytes of filler.
Bytes FileWithChunk(const Bytes& unpacked, uint32_t offset = 0, uint16_t chunk_size = 0) {
  Bytes packed = mkdat::PackChunk(unpacked);
  Bytes file(offset, 0xEE);
  if (chunk_size == 0) {
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
  }
  EXPECT_LE(packed.size(), chunk_size);
  file.insert(file.end(), packed.begin(), packed.end() - 4);
  file.resize(offset + chunk_size - 4u, 0);
  file.insert(file.end(), packed.end() - 4, packed.end());
  file.resize(file.size() + 50, 0xEE);  // the next chunk
  return file;
}

TEST(ImageLoader, SixteenColourPixelsComeFromLowThenHighNibble) {
  EmulatedPc pc;
  const Bytes palette = Ramp(48, 1);
  pc.Put("T.DAT", FileWithChunk(Tagged("IMG016", 3, 1, palette, {0x21, 0x03})));
  assets::ImageRecord img;
  img.XmsOffset = 77;
  Bytes pixels;
  Bytes pal;
  const RunEnd end = pc.Run([&] {
    assets::LoadImageChunk("T.DAT", 0, 0, img);
    pixels.assign(img.Pixels, img.Pixels + img.Size);
    pal.assign(assets::ImagePalette, assets::ImagePalette + 48);
    assets::FreeImage(img);
    pc::Halt(0);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(img.Width, 3);
  EXPECT_EQ(img.Height, 1);
  EXPECT_EQ(img.Size, 8);
  EXPECT_EQ(img.XmsOffset, 0u);
  EXPECT_EQ(img.Pixels, nullptr);
  ASSERT_EQ(pixels.size(), 8u);
  EXPECT_EQ(pixels[0], 1);
  EXPECT_EQ(pixels[1], 2);
  EXPECT_EQ(pixels[2], 3);
  EXPECT_EQ(pal, palette);
}

TEST(ImageLoader, SixteenColourImageKeepsTheUpperPaletteOfThePreviousImage) {
  EmulatedPc pc;
  const Bytes pal256 = Ramp(768, 5);
  const Bytes pal16 = Bytes(48, 63);
  Bytes pix256(20 * 10);
  for (size_t i = 0; i < pix256.size(); ++i) pix256[i] = uint8_t(i * 7);
  pc.Put("A.DAT", FileWithChunk(Tagged("IMG256", 20, 10, pal256, pix256)));
  pc.Put("B.DAT", FileWithChunk(Tagged("IMG016", 4, 2, pal16, {0x10, 0x32, 0x54, 0x76})));
  Bytes after_a, after_b, pixels_a, pixels_b;
  const RunEnd end = pc.Run([&] {
    assets::ImageRecord a, b;
    assets::LoadImageChunk("A.DAT", 0, 0, a);
    after_a.assign(assets::ImagePalette, assets::ImagePalette + 768);
    pixels_a.assign(a.Pixels, a.Pixels + a.Width * a.Height);
    assets::LoadImageChunk("b.dat", 0, 0, b);
    after_b.assign(assets::ImagePalette, assets::ImagePalette + 768);
    pixels_b.assign(b.Pixels, b.Pixels + b.Width * b.Height);
    assets::FreeImage(a);
    assets::FreeImage(b);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(after_a, pal256);
  EXPECT_EQ(pixels_a, pix256);
  EXPECT_TRUE(std::equal(after_b.begin(), after_b.begin() + 48, pal16.begin()));
  EXPECT_TRUE(std::equal(after_b.begin() + 48, after_b.end(), pal256.begin() + 48));
  EXPECT_EQ(pixels_b, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ImageLoader, ChunkAtAnOffsetInsideALargerFile) {
  EmulatedPc pc;
  Bytes pixels(88 * 88);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 88 / 11 + i % 88 / 11) % 4);
  const Bytes img = Tagged("IMG256", 88, 88, Ramp(768, 0), pixels);
  pc.Put("PILEMAX.DAT", FileWithChunk(img, 55814, 961));
  Bytes got;
  const RunEnd end = pc.Run([&] {
    assets::ImageRecord r;
    assets::LoadImageChunk("PILEMAX.DAT", 55814, 961, r);
    got.assign(r.Pixels, r.Pixels + r.Width * r.Height);
    assets::FreeImage(r);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(got, pixels);
}

TEST(ImageLoader, UnknownTagLeavesRecordAndPaletteAlone) {
  EmulatedPc pc;
  pc.Put("OK.DAT", FileWithChunk(Tagged("IMG016", 2, 1, Ramp(48, 9), {0x21})));
  pc.Put("LOWER.DAT", FileWithChunk(Tagged("img016", 2, 1, Bytes(48, 0), {0x43})));
  pc.Put("SHORT.DAT", FileWithChunk({'I', 'M', 'G'}));
  pc.Put("EMPTY.DAT", FileWithChunk({}));
  struct Seen {
    assets::ImageRecord fresh, loaded;
    Bytes palette;
  } seen;
  const RunEnd end = pc.Run([&] {
    assets::ImageRecord fresh;
    fresh.XmsOffset = 5;
    assets::LoadImageChunk("LOWER.DAT", 0, 0, fresh);
    seen.fresh = fresh;
    assets::ImageRecord loaded;
    assets::LoadImageChunk("OK.DAT", 0, 0, loaded);
    loaded.XmsOffset = 9;
    for (const char* name : {"LOWER.DAT", "SHORT.DAT", "EMPTY.DAT"}) assets::LoadImageChunk(name, 0, 0, loaded);
    seen.loaded = loaded;
    seen.palette.assign(assets::ImagePalette, assets::ImagePalette + 48);
    EXPECT_EQ(loaded.Pixels[0], 1);
    EXPECT_EQ(loaded.Pixels[1], 2);
    assets::FreeImage(loaded);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(seen.fresh.Pixels, nullptr);
  EXPECT_EQ(seen.fresh.Width, 0);
  EXPECT_EQ(seen.fresh.XmsOffset, 0u);
  EXPECT_EQ(seen.loaded.Width, 2);
  EXPECT_EQ(seen.loaded.Size, 7);
  EXPECT_EQ(seen.loaded.XmsOffset, 0u);
  EXPECT_EQ(seen.palette, Ramp(48, 9));
}

TEST(ImageLoader, PixelAreaLongerOrShorterThanAnnounced) {
  EmulatedPc pc;
  // 2 x 2 announced: Size 9. Twenty pixel bytes follow; only 9 fit.
  pc.Put("LONG.DAT", FileWithChunk(Tagged("IMG256", 2, 2, Bytes(768, 1), Ramp(20, 10))));
  pc.Put("LONG16.DAT", FileWithChunk(Tagged("IMG016", 2, 2, Bytes(48, 1), Bytes(20, 0x99))));
  pc.Put("SHORT.DAT", FileWithChunk(Tagged("IMG256", 2, 2, Bytes(768, 1), {7})));
  Bytes longer, longer16, shorter;
  const RunEnd end = pc.Run([&] {
    assets::ImageRecord a, b, c;
    assets::LoadImageChunk("LONG.DAT", 0, 0, a);
    longer.assign(a.Pixels, a.Pixels + a.Size);
    assets::LoadImageChunk("LONG16.DAT", 0, 0, b);
    longer16.assign(b.Pixels, b.Pixels + b.Size);
    assets::LoadImageChunk("SHORT.DAT", 0, 0, c);
    shorter.assign(c.Pixels, c.Pixels + c.Size);
    assets::FreeImage(a);
    assets::FreeImage(b);
    assets::FreeImage(c);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(longer, Ramp(9, 10));
  EXPECT_EQ(longer16, Bytes(9, 9));
  EXPECT_EQ(shorter, (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RawLoader, SizeIsUnpackedLengthPlusFiveWithZerosAfter) {
  EmulatedPc pc;
  const Bytes ten = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  pc.Put("PILEMAX.DAT", FileWithChunk(ten, 26607, 2599));
  Bytes data;
  uint16_t size = 0;
  const RunEnd end = pc.Run([&] {
    assets::RawChunk c;
    assets::LoadRawChunk("PILEMAX.DAT", 26607, 2599, c);
    size = c.Size;
    data.assign(c.Data, c.Data + c.Size);
    pc::FreeMem(c.Data, c.Size);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(size, 15);
  Bytes want = ten;
  want.resize(15, 0);
  EXPECT_EQ(data, want);
}

TEST(RawLoader, OffsetZeroReadsTheWholeFileAsOneChunk) {
  EmulatedPc pc;
  std::mt19937 rng(3);
  Bytes text;
  for (int i = 0; i < 30000; ++i) text.push_back(uint8_t("PILE ROW\r\n"[rng() % 10]));
  pc.Put("TEXT.DAT", FileWithChunk(text));
  Bytes data;
  const RunEnd end = pc.Run([&] {
    assets::RawChunk c;
    assets::LoadRawChunk("TEXT.DAT", 0, 12345, c);  // the chunk size is not used
    data.assign(c.Data, c.Data + c.Size - 5);
    pc::FreeMem(c.Data, c.Size);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  EXPECT_EQ(data, text);
}

TEST(RawLoader, LastMatchPastTheLengthIsDropped) {
  // A stream whose final match runs 50 bytes past the unpacked length: the
  // writer drops the surplus instead of writing past the buffer.
  EmulatedPc pc;
  std::vector<mkdat::LzhufToken> tokens = {{0, 0, 'Z'}, {60, 0, 0}};
  Bytes file = mkdat::LzhufEncodeTokens(tokens);
  for (uint8_t b : {11, 0, 0, 0}) file.push_back(b);
  pc.Put("OVER.DAT", file);
  Bytes data;
  const RunEnd end = pc.Run([&] {
    assets::RawChunk c;
    assets::LoadRawChunk("OVER.DAT", 0, 0, c);
    data.assign(c.Data, c.Data + c.Size);
    pc::FreeMem(c.Data, c.Size);
  });
  EXPECT_FALSE(end.run_error);
  Bytes want(11, 'Z');
  want.resize(16, 0);
  EXPECT_EQ(data, want);
}

Bytes LengthOnly(uint32_t unpacked, size_t stream_bytes = 0) {
  Bytes b(stream_bytes, 0);
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(unpacked >> (8 * k)));
  return b;
}

TEST(ChunkLoaders, DamagedOrShortChunksEndWithDiskReadError) {
  struct Case {
    const char* what;
    Bytes file;
    uint32_t offset;
    uint16_t chunk_size;
    bool raw;
    uint16_t code;
  };
  const Bytes ok_image = FileWithChunk(Tagged("IMG016", 2, 1, Bytes(48, 0), {0x21}), 100, 200);
  const Case cases[] = {
      {"file ends inside the chunk", ok_image, 100, 201, false, 100},
      {"chunk starts past the end", ok_image, 5000, 200, true, 100},
      {"chunk size below 4", ok_image, 100, 3, false, 100},
      {"whole file under 4 bytes", {1, 2, 3}, 0, 0, true, 100},
      {"empty file", {}, 0, 0, false, 100},
      {"image unpacked length over 64 KB", LengthOnly(0xFFFFFFFF, 10), 0, 0, false, 100},
      {"image unpacked length + 5 over the largest block", LengthOnly(65524, 10), 0, 0, false, 100},
      {"raw unpacked length + 500 over the largest block", LengthOnly(65029, 10), 0, 0, true, 100},
      {"raw unpacked length negative", LengthOnly(0x80000000, 10), 0, 0, true, 100},
      {"image header cut short",
       FileWithChunk(Bytes{'I', 'M', 'G', '2', '5', '6', 1, 2, 3}), 0, 0, false, 100},
      {"image pixels + 5 over the largest block",
       FileWithChunk(Tagged("IMG256", 256, 256, Bytes(768, 0), {})), 0, 0, false, 100},
      {"sixteen-colour pixels + 5 over the largest block",
       FileWithChunk(Tagged("IMG016", 65535, 2, Bytes(48, 0), {})), 0, 0, false, 100},
      {"missing file", {}, 0, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmulatedPc pc;
    if (c.code != 2) pc.Put("BAD.DAT", c.file);
    bool returned = false;
    const RunEnd end = pc.Run([&] {
      if (c.raw) {
        assets::RawChunk r;
        assets::LoadRawChunk("BAD.DAT", c.offset, c.chunk_size, r);
      } else {
        assets::ImageRecord r;
        assets::LoadImageChunk("BAD.DAT", c.offset, c.chunk_size, r);
      }
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_TRUE(end.exit_proc_ran);
    EXPECT_TRUE(end.run_error);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.heap_in_use, 0u);  // nothing left behind
  }
}

TEST(ChunkLoaders, LargestChunksStillLoad) {
  // The limits are exact: one byte less than the damaged cases above loads.
  EmulatedPc pc;
  Bytes raw(65028, 0);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 13 % 251);
  pc.Put("RAW.DAT", FileWithChunk(raw));
  const Bytes pixels(64745, 3);  // IMG256 of 778 + 64,745 = 65,523 bytes unpacked
  pc.Put("IMG.DAT", FileWithChunk(Tagged("IMG256", 64745, 1, Bytes(768, 0), pixels)));
  uint16_t raw_size = 0, img_size = 0;
  const RunEnd end = pc.Run([&] {
    assets::RawChunk r;
    assets::LoadRawChunk("RAW.DAT", 0, 0, r);
    raw_size = r.Size;
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), r.Data));
    pc::FreeMem(r.Data, r.Size);
    assets::ImageRecord i;
    assets::LoadImageChunk("IMG.DAT", 0, 0, i);
    img_size = i.Size;
    assets::FreeImage(i);
  });
  EXPECT_FALSE(end.run_error) << end.code;
  EXPECT_EQ(raw_size, 65033);
  EXPECT_EQ(img_size, 64750);
  EXPECT_EQ(end.heap_in_use, 0u);
}

TEST(ChunkLoaders, RandomFilesNeverCrash) {
  // Random bytes, random lengths in the trailer, random offsets: each load
  // either succeeds or ends with error 100; AddressSanitizer watches the
  // buffers.
  std::mt19937 rng(2024);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 60; ++round) {
    EmulatedPc pc;
    Bytes file(rng() % 3000);
    for (auto& b : file) b = uint8_t(rng());
    const uint32_t len = (rng() % 4 == 0) ? rng() : rng() % 5000;
    if (file.size() >= 4 && rng() % 2) std::memcpy(file.data() + file.size() - 4, &len, 4);
    if (file.size() > 10 && rng() % 3 == 0) std::memcpy(file.data(), rng() % 2 ? "IMG256" : "IMG016", 6);
    pc.Put("R.DAT", file);
    const bool raw = rng() % 2;
    const uint32_t offset = rng() % 3 == 0 ? 0 : rng() % 400;
    const uint16_t chunk = uint16_t(rng() % 3200);
    const RunEnd end = pc.Run([&] {
      if (raw) {
        assets::RawChunk r;
        assets::LoadRawChunk("R.DAT", offset, chunk, r);
        pc::FreeMem(r.Data, r.Size);
      } else {
        assets::ImageRecord r;
        assets::LoadImageChunk("R.DAT", offset, chunk, r);
        assets::FreeImage(r);
      }
    });
    if (end.run_error) {
      EXPECT_EQ(end.code, 100);
      ++refused;
    } else {
      ++loaded;
    }
    EXPECT_EQ(end.heap_in_use, 0u);
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST(DrawImage, CopiesRowsOpaquelyToTheScreen) {
  EmulatedPc pc;
  Bytes screen_rows;
  const RunEnd end = pc.Run([&] {
    pc::Registers r;
    r.ax = 0x0013;
    pc::Intr(0x10, r);
    pc::MemFill(pc::Far{0xA000, 0}, 0x55, 64000);
    assets::ImageRecord img;
    img.Width = 3;
    img.Height = 2;
    img.Size = 11;
    img.Pixels = pc::GetMem(img.Size);
    const uint8_t px[6] = {1, 0, 2, 3, 0, 4};
    std::memcpy(img.Pixels, px, 6);
    assets::DrawImage(10, 20, img);
    for (int y = 19; y <= 22; ++y) {
      for (int x = 9; x <= 13; ++x) screen_rows.push_back(pc::PeekB(0xA000, uint16_t(y * 320 + x)));
    }
    assets::FreeImage(img);
    EXPECT_EQ(img.Pixels, nullptr);
    assets::FreeImage(img);  // a second free does nothing
    assets::DrawImage(0, 0, img);  // nothing held: nothing drawn
    EXPECT_EQ(pc::PeekB(0xA000, 0), 0x55);
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, 0u);
  const Bytes want = {
      0x55, 0x55, 0x55, 0x55, 0x55,  //
      0x55, 1,    0,    2,    0x55,  //
      0x55, 3,    0,    4,    0x55,  //
      0x55, 0x55, 0x55, 0x55, 0x55,
  };
  EXPECT_EQ(screen_rows, want);
}

}  // namespace
