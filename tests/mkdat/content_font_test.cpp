// The game font block and the score digit glyphs built from data/font/.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

#include "content_screens.h"
#include "mkdat/art/game_layout.h"
#include "mkdat/art/sheet.h"
#include "mkdat/content.h"
#include "mkdat/font/font_layout.h"

namespace {

namespace font = mkdat::font;

const mkdat::Content& Built() {
  static const mkdat::Content c = [] {
    mkdat::Content k;
    mkdat::BuildFont(PILEMAX_SOURCE_DIR "/data", k);
    mkdat::BuildPictures(PILEMAX_SOURCE_DIR "/data", k);
    return k;
  }();
  return c;
}

TEST(ContentFont, BlockHasEveryGlyphInItsClass) {
  const auto& b = Built().font_block;
  ASSERT_LE(b.size(), font::kFontBlockLimit);
  ASSERT_EQ(b[0] | b[1] << 8, 56);
  testsupport::Font f(b);
  ASSERT_EQ(f.glyphs.size(), 56u);
  for (int g = 0; g < 56; ++g) {
    const auto& gl = f.glyphs[size_t(g)];
    // The cell covers the advance and the gap at most, so a following
    // glyph never has to overwrite more than the gap.
    EXPECT_GE(gl.w, font::GlyphAdvance(g)) << g;
    EXPECT_LE(gl.w, font::GlyphAdvance(g) + 1) << g;
    EXPECT_EQ(gl.h, 10) << g;
    int ink = 0;
    for (uint8_t v : gl.px) ink += v != 0;
    EXPECT_GT(ink, 0) << "glyph " << g << " is empty";
    // Glyphs that DrawText can show use only the text colours 2 and 4.
    if (g <= 48) {
      for (uint8_t v : gl.px) EXPECT_TRUE(v == 0 || v == 2 || v == 4) << "glyph " << g << " colour " << int(v);
    }
  }
}

TEST(ContentFont, ProgramTextsHaveGlyphs) {
  const char* texts[] = {"EXIT! ARE YOU SURE?", "REBOOT! ARE YOU SURE?", "DO YOU REALLY WANT TO TOGGLE SCROLLOCK?",
                         "CONGRATULATIONS PLAYER 1!", "YOU HAVE GOT HIGHSCORE PL. 10", "PLEASE ENTER YOUR NAME:",
                         "NONAME!", "PRESS A KEY...", "BONUS SCORE: 2400", "2 PLAYER PENALTY",
                         "MMM, SO COLORFUL AND REFRESHING! :)", "ELECTRON-CANON!", "WHY (NOT) [THIS] = 7/8 + 0"};
  for (const char* t : texts)
    for (const char* p = t; *p; ++p)
      if (*p != ' ') {
        EXPECT_NE(font::GlyphOf(*p, false), font::kBlank) << t << ": '" << *p << "'";
      }
  const std::string viewer_only = "@~tm*|#%";
  for (char c : viewer_only) {
    EXPECT_NE(font::GlyphOf(c, true), font::kBlank) << c;
    EXPECT_EQ(font::GlyphOf(c, false), font::kBlank) << c;
  }
  EXPECT_EQ(font::GlyphOf('+', false), 48);
  EXPECT_EQ(font::GlyphOf('+', true), font::kBlank);
}

TEST(ContentFont, DigitGlyphsReadAsDigits) {
  const auto& d = Built().digit_glyphs;
  ASSERT_EQ(d.size(), 605u);
  const auto& pal = Built().pictures.at("game_over").palette;
  std::set<std::vector<uint8_t>> distinct;
  for (int g = 0; g < 11; ++g) {
    std::vector<uint8_t> glyph(d.begin() + 55 * g, d.begin() + 55 * g + 55);
    distinct.insert(glyph);
    for (uint8_t v : glyph) EXPECT_FALSE(mkdat::art::game::GameOwned(v)) << "glyph " << g;
  }
  EXPECT_EQ(distinct.size(), 11u);
  // The blank (":") shows no lit segment; every digit does, in a colour the
  // game palette defines.
  const uint8_t lit = 18;
  EXPECT_EQ(std::count(d.begin() + 550, d.end(), lit), 0);
  for (int g = 0; g < 10; ++g) EXPECT_GT(std::count(d.begin() + 55 * g, d.begin() + 55 * g + 55, lit), 0) << g;
  EXPECT_GT(pal[lit * 3 + 1], 40);
}

TEST(ContentFont, DamagedSourcesAreRejected) {
  mkdat::art::Sheet s;
  s.path = "test";
  mkdat::art::Grid wide;
  wide.width = 7;
  wide.height = 10;
  wide.pixels.assign(70, 0);
  for (int g = 0; g < 56; ++g) s.grids[std::to_string(g)] = wide;  // too wide for 6-pixel glyphs
  EXPECT_THROW(font::BuildFontBlock(s), std::runtime_error);
  mkdat::art::Sheet d;
  d.path = "test";
  mkdat::art::Grid small;
  small.width = 5;
  small.height = 10;
  small.pixels.assign(50, 0);
  for (int g = 0; g < 11; ++g) d.grids[std::to_string(g)] = small;
  EXPECT_THROW(font::BuildDigitGlyphs(d), std::runtime_error);
}

}  // namespace

namespace {

// Sheet sources with faults name the file and line instead of building a
// wrong picture.
TEST(ContentSheet, FaultySourcesAreReportedWithTheirLine) {
  const std::string path = std::string(PILEMAX_BUILD_DIR) + "/content_sheet_test.txt";
  struct Case { const char* text; const char* where; } cases[] = {
      {"legend\n . 0\nend\ngrid a\n..\n.x\nend\n", ":6:"},     // character not in the legend
      {"legend\n . 0\nend\ngrid a\n..\n...\nend\n", ":6:"},    // rows of different length
      {"colour 3 64 0 0\n", ":1:"},                            // component above 63
      {"ramp 9 3 0 0 0 1 1 1\n", ":1:"},                       // backward ramp
      {"grid a\n", ":1:"},                                     // grid never ended
      {"frobnicate\n", ":1:"}};
  for (const auto& k : cases) {
    {
      std::ofstream f(path);
      f << k.text;
    }
    try {
      mkdat::art::LoadSheet(path);
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(k.where), std::string::npos) << e.what();
    }
  }
  {
    std::ofstream f(path);
    f << "legend\n  # 2  # the body\n  . 0\nend\ngrid g\n#.\n.#\nend\nramp 10 12 0 0 0 2 4 6\nset n 3 0x10\n";
  }
  auto s = mkdat::art::LoadSheet(path);
  EXPECT_EQ(s.grid("g").pixels, (std::vector<uint8_t>{2, 0, 0, 2}));
  EXPECT_EQ(s.colours.at(11), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(s.param("n", 1), 16);
}

}  // namespace
