// The builder on synthetic content: the file's layout, its determinism, and
// refusal (with the reason in the report) of anything the program could not
// use.
#include "mkdat/layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/wait.h>

#include "assets/host_decode.h"
#include "mkdat/chunks.h"
#include "mkdat/synthetic_content.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ValidContent;

uint32_t Dword(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(DataFileLayout, ChunkMapIsContiguousAndEndsAtTheFileSize) {
  uint32_t at = mkdat::kHeaderSize;
  for (const auto& c : mkdat::ChunkMap()) {
    EXPECT_EQ(c.offset, at) << c.name;
    at = c.offset + c.size;
  }
  EXPECT_EQ(at, mkdat::kDataFileSize);
  EXPECT_EQ(mkdat::ChunkMap().size(), 32u);
  EXPECT_EQ(mkdat::FindChunk("font")->offset, 54038u);
  EXPECT_EQ(mkdat::FindChunk("digit_glyphs")->offset, 37168u);
}

TEST(DataFileLayout, BuildsEveryChunkInItsPlace) {
  const mkdat::Content c = ValidContent();
  std::string why;
  ASSERT_TRUE(mkdat::ValidateContent(c, why)) << why;
  Bytes file;
  std::string report;
  ASSERT_TRUE(mkdat::BuildDataFile(c, file, report)) << report;
  ASSERT_EQ(file.size(), 94976u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 19), std::string(mkdat::kHeaderText, 19));

  for (const auto& spec : mkdat::ChunkMap()) {
    SCOPED_TRACE(spec.name);
    EXPECT_NE(report.find(spec.name), std::string::npos);
    Bytes item;
    switch (spec.source) {
      case mkdat::Source::kPicture: item = mkdat::EncodeImage(c.pictures.at(spec.name)); break;
      case mkdat::Source::kSong: item = c.song_blocks[spec.index]; break;
      case mkdat::Source::kSample: item = c.samples[spec.index]; break;
      case mkdat::Source::kText: item.assign(c.texts[spec.index].begin(), c.texts[spec.index].end()); break;
      case mkdat::Source::kDigitGlyphs: item = c.digit_glyphs; break;
      case mkdat::Source::kFont: item = c.font_block; break;
    }
    const auto first = file.begin() + spec.offset;
    const auto last = first + spec.size;
    if (spec.kind == mkdat::ChunkKind::kImage || spec.kind == mkdat::ChunkKind::kRaw) {
      // Packed stream, zeros up to the trailer, the unpacked length.
      EXPECT_EQ(Dword(file, spec.offset + spec.size - 4u), item.size());
      const Bytes stream(first, last - 4);
      const auto run = testsupport::HostDecode(stream, int32_t(item.size()));
      ASSERT_GE(run.out.size(), item.size());
      EXPECT_TRUE(std::equal(item.begin(), item.end(), run.out.begin()));
      const Bytes packed = mkdat::PackChunk(item);
      EXPECT_TRUE(std::equal(packed.begin(), packed.end() - 4, first));
      EXPECT_TRUE(std::all_of(first + long(packed.size() - 4), last - 4, [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_TRUE(std::equal(item.begin(), item.end(), first));
      EXPECT_TRUE(std::all_of(first + long(item.size()), last, [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST(DataFileLayout, SameContentGivesTheSameBytes) {
  Bytes a, b;
  std::string ra, rb;
  ASSERT_TRUE(mkdat::BuildDataFile(ValidContent(), a, ra));
  ASSERT_TRUE(mkdat::BuildDataFile(ValidContent(), b, rb));
  EXPECT_EQ(a, b);
  EXPECT_EQ(ra, rb);
}

TEST(DataFileLayout, EmptyContentReportsEveryItemMissing) {
  Bytes file;
  std::string report;
  EXPECT_FALSE(mkdat::BuildDataFile(mkdat::Content{}, file, report));
  for (const auto& spec : mkdat::ChunkMap()) {
    EXPECT_NE(report.find(std::string(spec.name) + ": missing"), std::string::npos) << spec.name;
  }
}

struct BadCase {
  const char* what;
  std::function<void(mkdat::Content&)> spoil;
  const char* expect;  // part of the reported problem
};

TEST(DataFileLayout, RefusesContentTheProgramCannotUse) {
  std::mt19937 rng(5);
  const BadCase cases[] = {
      {"menu backdrop not full screen",
       [](mkdat::Content& c) { c.pictures["menu_backdrop"] = testsupport::FlatPicture(320, 199, false, 1); },
       "menu_backdrop: 320x199 does not fit"},
      {"game backdrop not full screen",
       [](mkdat::Content& c) { c.pictures["game_backdrop"] = testsupport::FlatPicture(319, 200, false, 1); },
       "game_backdrop: 319x200"},
      {"heading not 176 x 55",
       [](mkdat::Content& c) { c.pictures["hiscore_heading"] = testsupport::FlatPicture(176, 44, false, 1); },
       "hiscore_heading: 176x44"},
      {"logo under the headings",
       [](mkdat::Content& c) { c.pictures["title_logo"] = testsupport::FlatPicture(148, 11, false, 1); },
       "title_logo: 148x11 at (86, 0) reaches into"},
      {"logo off the right edge",
       [](mkdat::Content& c) { c.pictures["title_logo"] = testsupport::FlatPicture(235, 10, false, 1); },
       "title_logo: 235x10 does not fit"},
      {"game over wider than a well",
       [](mkdat::Content& c) { c.pictures["game_over"] = testsupport::FlatPicture(99, 40, false, 1); },
       "game_over: 99x40"},
      {"level picture smaller than the centre area",
       [](mkdat::Content& c) { c.pictures["level_picture"] = testsupport::FlatPicture(88, 87, false, 1); },
       "level_picture: 88x87"},
      {"pop frame larger than the target",
       [](mkdat::Content& c) { c.pictures["pop2"] = testsupport::FlatPicture(25, 33, false, 1); },
       "pop2: 25x33"},
      {"marker larger than its cleared box",
       [](mkdat::Content& c) { c.pictures["choice_marker"] = testsupport::FlatPicture(19, 28, false, 1); },
       "choice_marker: 19x28"},
      {"options picture below the screen",
       [](mkdat::Content& c) { c.pictures["options_picture"] = testsupport::FlatPicture(100, 81, false, 1); },
       "options_picture: 100x81"},
      {"fireworks picture using colour 40",
       [](mkdat::Content& c) { c.pictures["info2"].pixels[3] = 40; },
       "info2: uses colour 40"},
      {"sixteen-colour picture using colour 16",
       [](mkdat::Content& c) {
         auto& p = c.pictures["pop1"];
         p.sixteen_colour = true;
         p.pixels[0] = 16;
       },
       "pop1: sixteen-colour picture uses colour 16"},
      {"palette value above 63", [](mkdat::Content& c) { c.pictures["hit1"].palette[5] = 64; },
       "hit1: palette value 64"},
      {"pixel count wrong", [](mkdat::Content& c) { c.pictures["hit2"].pixels.pop_back(); }, "hit2: 255 pixels for 16x16"},
      {"unknown picture", [](mkdat::Content& c) { c.pictures["splash"] = testsupport::FlatPicture(8, 8, false, 1); },
       "splash: picture has no place"},
      {"font over its space",
       [](mkdat::Content& c) { c.font_block.resize(1777, 0); },
       "font: block of 1777 bytes, its space is 1776"},
      {"font with too few glyphs", [](mkdat::Content& c) { c.font_block = testsupport::FontBlock(48); },
       "font: 48 glyphs"},
      {"font with class 5", [](mkdat::Content& c) { c.font_block[66] = 5; }, "font: glyph 0 has size class 5"},
      {"font cut short", [](mkdat::Content& c) { c.font_block.resize(1000); }, "font: block ends inside glyph"},
      {"font class taller than a text line",
       [](mkdat::Content& c) {
         c.font_block[17] = 14;  // class 4: 6 x 14
       },
       "font: class 4 is 14 rows"},
      {"digit glyphs not 605", [](mkdat::Content& c) { c.digit_glyphs.resize(604); }, "digit_glyphs: 604 bytes"},
      {"empty song block", [](mkdat::Content& c) { c.song_blocks[1].clear(); }, "song_2: missing"},
      {"empty sample", [](mkdat::Content& c) { c.samples[3].clear(); }, "sample_3: missing"},
      {"empty text", [](mkdat::Content& c) { c.texts[1].clear(); }, "text_2: missing"},
      {"song jump to a jump",
       [](mkdat::Content& c) { c.song_blocks[2][16] = 0x81; },  // entry 1 of game block 1 continues at itself
       "song_3: song block 1: order entry 1 continues at entry 1"},
      {"song pattern past the block", [](mkdat::Content& c) { c.song_blocks[3].resize(c.song_blocks[3].size() - 1); },
       "song_4: song block 2: pattern 0 at offset"},
      {"song instrument 32", [](mkdat::Content& c) { c.song_blocks[0][1] = 32; }, "instrument number 32"},
      {"song note instrument 40",
       [](mkdat::Content& c) {
         auto& b = c.song_blocks[1];
         const size_t pattern = b[3] | (b[4] << 8);
         b[pattern + 2] = 40;
       },
       "song_2: song block 2: pattern 0 row 0 channel 0 instrument 40"},
      {"text without a final line end", [](mkdat::Content& c) { c.texts[0] += "MORE"; }, "text_1: text does not end with CR LF"},
      {"text with lower case", [](mkdat::Content& c) { c.texts[1] = "About\r\n"; }, "text_2: text line 1: character 98"},
      {"text line over 100", [](mkdat::Content& c) { c.texts[0] = std::string(101, 'I') + "\r\n"; },
       "text_1: text line 1: 101 characters"},
      {"text line wider than the screen", [](mkdat::Content& c) { c.texts[0] = std::string(50, 'W') + "\r\n"; },
       "text_1: text line 1: 450 pixels wide"},
      {"text over 199 lines",
       [](mkdat::Content& c) {
         c.texts[1].clear();
         for (int i = 0; i < 200; ++i) c.texts[1] += "A\r\n";
       },
       "text_2: text: 200 lines"},
      {"picture over its budget",
       [&rng](mkdat::Content& c) {
         auto& p = c.pictures["level_picture"];
         p = testsupport::FlatPicture(88, 88, false, 1);
         for (auto& v : p.pixels) v = uint8_t(rng());
       },
       "level_picture: "},
  };
  for (const BadCase& bc : cases) {
    SCOPED_TRACE(bc.what);
    mkdat::Content c = ValidContent();
    bc.spoil(c);
    std::string why;
    // Everything but the budget is decided before packing; the budget case
    // goes through the whole build.
    const bool budget = std::string(bc.what) == "picture over its budget";
    if (budget) {
      Bytes file;
      EXPECT_FALSE(mkdat::BuildDataFile(c, file, why));
    } else {
      EXPECT_FALSE(mkdat::ValidateContent(c, why));
    }
    EXPECT_NE(why.find(bc.expect), std::string::npos) << why;
  }
}

TEST(DataFileLayout, OverBudgetChunkIsMarkedInTheTable) {
  mkdat::Content c = ValidContent();
  std::mt19937 rng(9);
  c.samples[1].resize(2000);
  for (auto& s : c.samples[1]) s = uint8_t(rng());  // cannot pack into 377 - 4 bytes
  Bytes file;
  std::string report;
  EXPECT_FALSE(mkdat::BuildDataFile(c, file, report));
  const size_t row = report.find("sample_1");
  ASSERT_NE(row, std::string::npos);
  EXPECT_NE(report.substr(row, report.find('\n', row) - row).find("DOES NOT FIT"), std::string::npos) << report;
}

TEST(DataFileLayout, ToolFailsWithoutWritingWhenContentIsMissing) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(PILEMAX_BUILD_DIR) / "mkdat_test_tmp";
  fs::create_directories(dir);
  const fs::path out = dir / "OUT.DAT";
  fs::remove(out);
  const std::string cmd = std::string(PILEMAX_BUILD_DIR) + "/mkdat --data " + (dir / "no_such_dir").string() +
                          " --out " + out.string() + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  fs::remove_all(dir);
}

}  // namespace
