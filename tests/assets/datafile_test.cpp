// The built PILEMAX.DAT, read the way the program reads it: every chunk
// through the program's loaders at its offset and size, then checked for
// its tag, its size and its place on the screen; the font, digit glyphs,
// songs and texts for their structure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "assets/emulated_pc.h"
#include "assets/image.h"
#include "mkdat/chunks.h"
#include "mkdat/layout.h"
#include "support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct LoadedChunk {
  std::string name;
  Bytes unpacked;                  // raw view of every packed chunk (images too)
  assets::ImageRecord image;       // image chunks: the record as loaded
  Bytes pixels;                    // its Width * Height pixels
  Bytes palette;                   // ImagePalette after the load
};

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT";
    if (!std::filesystem::exists(path_)) GTEST_SKIP() << "no " << path_ << " (the data file is not built)";
    file_ = testsupport::ReadBytes(path_);
  }
  std::filesystem::path path_;
  Bytes file_;
};

TEST_F(DataFile, SizeAndHeader) {
  // 94,976 bytes as built; 20 more once the game has stored its options.
  ASSERT_TRUE(file_.size() == mkdat::kDataFileSize || file_.size() == mkdat::kDataFileSize + 20) << file_.size();
  if (file_.size() > mkdat::kDataFileSize) {
    EXPECT_EQ(Bytes(file_.begin() + mkdat::kDataFileSize, file_.begin() + mkdat::kDataFileSize + 4),
              (Bytes{0x15, 0xCD, 0x5B, 0x07}));
  } else {
    // No options block: the last 20 bytes are the end of the last sample
    // chunk and its length, never the signature.
    EXPECT_NE(Bytes(file_.end() - 20, file_.end() - 16), (Bytes{0x15, 0xCD, 0x5B, 0x07}));
  }
  EXPECT_EQ(std::string(file_.begin(), file_.begin() + mkdat::kHeaderSize),
            std::string(mkdat::kHeaderText, mkdat::kHeaderSize));
}

TEST_F(DataFile, EveryChunkLoadsAndFitsItsPlace) {
  testsupport::EmulatedPc pc;
  pc.Put("PILEMAX.DAT", file_);
  static std::vector<LoadedChunk> loaded;
  static Bytes font, digits;
  loaded.clear();
  const auto end = pc.Run([] {
    for (const mkdat::ChunkSpec& spec : mkdat::ChunkMap()) {
      LoadedChunk c;
      c.name = spec.name;
      if (spec.kind == mkdat::ChunkKind::kImage || spec.kind == mkdat::ChunkKind::kRaw) {
        assets::RawChunk raw;
        assets::LoadRawChunk("PILEMAX.DAT", spec.offset, spec.size, raw);
        c.unpacked.assign(raw.Data, raw.Data + raw.Size - 5);
        pc::FreeMem(raw.Data, raw.Size);
      }
      if (spec.kind == mkdat::ChunkKind::kImage) {
        assets::LoadImageChunk("PILEMAX.DAT", spec.offset, spec.size, c.image);
        if (c.image.Pixels != nullptr) c.pixels.assign(c.image.Pixels, c.image.Pixels + c.image.Width * c.image.Height);
        c.palette.assign(assets::ImagePalette, assets::ImagePalette + 768);
        assets::FreeImage(c.image);
      }
      loaded.push_back(std::move(c));
    }
    // The unpacked blocks, read as the program reads them.
    pc::File f;
    pc::Assign(f, "pilemax.dat");
    pc::Reset(f, 1);
    digits.resize(605);
    pc::Seek(f, 37168);
    pc::BlockRead(f, digits.data(), 605);
    font.resize(1776);
    pc::Seek(f, 54038);
    pc::BlockRead(f, font.data(), 1776);
    pc::Close(f);
  });
  ASSERT_FALSE(end.run_error) << "run-time error " << end.code;
  EXPECT_EQ(end.heap_in_use, 0u);
  ASSERT_EQ(loaded.size(), mkdat::ChunkMap().size());

  for (size_t i = 0; i < loaded.size(); ++i) {
    const mkdat::ChunkSpec& spec = mkdat::ChunkMap()[i];
    const LoadedChunk& c = loaded[i];
    SCOPED_TRACE(spec.name);
    std::string why;
    switch (spec.source) {
      case mkdat::Source::kPicture: {
        ASSERT_GE(c.unpacked.size(), 6u);
        const std::string tag(c.unpacked.begin(), c.unpacked.begin() + 6);
        ASSERT_TRUE(tag == "IMG256" || tag == "IMG016") << tag;
        ASSERT_NE(c.pixels.size(), 0u) << "the loader did not take the image";
        const auto& pl = spec.placement;
        const int w = c.image.Width, h = c.image.Height;
        EXPECT_GE(w, pl.min_width);
        EXPECT_LE(w, pl.max_width);
        EXPECT_GE(h, pl.min_height);
        EXPECT_LE(h, pl.max_height);
        if (pl.keep_out_x1 != pl.keep_out_x2) {
          const bool overlaps = pl.x < pl.keep_out_x2 && pl.x + w > pl.keep_out_x1 && pl.y < pl.keep_out_y2 &&
                                pl.y + h > pl.keep_out_y1;
          EXPECT_FALSE(overlaps) << w << "x" << h << " at (" << pl.x << ", " << pl.y << ")";
        }
        // Exactly the announced pixel bytes.
        const bool sixteen = tag == "IMG016";
        const size_t want = sixteen ? mkdat::kImg016Header + (size_t(w) * h + 1) / 2 : mkdat::kImg256Header + size_t(w) * h;
        EXPECT_EQ(c.unpacked.size(), want);
        EXPECT_EQ(c.image.Size, w * h + 5);
        const uint8_t top = *std::max_element(c.pixels.begin(), c.pixels.end());
        EXPECT_LE(top, sixteen ? 15 : pl.max_colour);
        const size_t pal_bytes = sixteen ? 48 : 768;
        EXPECT_TRUE(std::all_of(c.palette.begin(), c.palette.begin() + long(pal_bytes), [](uint8_t v) { return v <= 63; }));
        break;
      }
      case mkdat::Source::kSong:
        EXPECT_TRUE(mkdat::ValidateSongBlock(c.unpacked, spec.index % 2 == 0, why)) << why;
        break;
      case mkdat::Source::kText:
        EXPECT_TRUE(mkdat::ValidateViewerText(std::string(c.unpacked.begin(), c.unpacked.end()), why)) << why;
        break;
      case mkdat::Source::kSample:
        EXPECT_FALSE(c.unpacked.empty());
        break;
      case mkdat::Source::kDigitGlyphs:
        EXPECT_EQ(digits.size(), 605u);
        EXPECT_EQ(Bytes(file_.begin() + spec.offset, file_.begin() + spec.offset + 605), digits);
        break;
      case mkdat::Source::kFont: {
        EXPECT_TRUE(mkdat::ValidateFontBlock(font, why)) << why;
        EXPECT_EQ(font[0] | (font[1] << 8), 56);
        // Glyph classes: every glyph's class byte is 1..4, walked as LoadFont does.
        size_t pos = 66;
        for (int g = 0; g < 56 && pos < font.size(); ++g) {
          const int cls = font[pos];
          ASSERT_TRUE(cls >= 1 && cls <= 4) << "glyph " << g;
          pos += 1 + size_t(font[size_t(9 + cls)] * font[size_t(13 + cls)] / 2);
        }
        EXPECT_LE(pos, 1776u);
        break;
      }
    }
  }
}

}  // namespace
