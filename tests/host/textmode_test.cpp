// The text screen as a VGA draws it: the code page 437 font and its
// conversion from a console font, cells with their ninth column, colours,
// blinking and the cursor, the screen read from the emulated VGA, and the
// real program's text screens read back from the rendered picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "fontgen/psf.h"
#include "host/cp437.h"
#include "host/cp437_font.h"
#include "host/display_layout.h"
#include "host/textmode.h"
#include "pc/machine.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "support/run_headless.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "shell/program.h"

namespace {

using host::BlinkPhase;
using host::TextScreen;

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
  return os << b;
}

Rgb Pixel(const std::vector<uint8_t>& rgb, int x, int y) {
  const size_t at = (size_t(y) * host::kTextWidth + size_t(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

Rgb Colour(const host::TextPalette& p, int i) { return {p[size_t(i) * 3], p[size_t(i) * 3 + 1], p[size_t(i) * 3 + 2]}; }

// A blank screen in light grey on black, the cursor out of sight.
TextScreen BlankScreen() {
  TextScreen s;
  for (size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = 0x20;
    s.cells[i + 1] = 0x07;
  }
  s.cursor_row = s.cursor_col = -1;
  s.palette = host::DefaultTextPalette();
  return s;
}

void Put(TextScreen& s, int row, int col, uint8_t ch, uint8_t attr) {
  const size_t at = (size_t(row) * host::kTextColumns + size_t(col)) * 2;
  s.cells[at] = ch;
  s.cells[at + 1] = attr;
}

std::vector<uint8_t> Render(const TextScreen& s, BlinkPhase phase = {}) {
  std::vector<uint8_t> rgb;
  host::RenderText(s, phase, rgb);
  return rgb;
}

// The 9 x 16 cell at (row, col) as rows of '#' (foreground) and '.'
// (background); any other colour shows as '?'.
std::vector<std::string> CellPicture(const std::vector<uint8_t>& rgb, int row, int col, Rgb fg, Rgb bg) {
  std::vector<std::string> lines;
  for (int y = 0; y < host::kCellHeight; ++y) {
    std::string line;
    for (int x = 0; x < host::kCellWidth; ++x) {
      const Rgb c = Pixel(rgb, col * host::kCellWidth + x, row * host::kCellHeight + y);
      line.push_back(c == fg ? '#' : c == bg ? '.' : '?');
    }
    lines.push_back(line);
  }
  return lines;
}

constexpr Rgb kBlack{0x00, 0x00, 0x00}, kBlue{0x00, 0x00, 0xAA}, kBrown{0xAA, 0x55, 0x00};
constexpr Rgb kGrey{0xAA, 0xAA, 0xAA}, kDarkGrey{0x55, 0x55, 0x55}, kYellow{0xFF, 0xFF, 0x55};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF}, kRed{0xAA, 0x00, 0x00}, kLightCyan{0x55, 0xFF, 0xFF};

// ---- the font ------------------------------------------------------------

TEST(TextFont, GlyphsSitAtTheirCodePage437Places) {
  // 'A' as the VGA draws it: a pointed top on rows 2..4, the bar on row 7.
  const uint8_t a[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                         0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  for (int y = 0; y < 16; ++y) EXPECT_EQ(host::kCp437Font8x16['A'][y], a[y]) << "row " << y;
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(host::kCp437Font8x16[0xDB][y], 0xFF) << "full block, row " << y;
    EXPECT_EQ(host::kCp437Font8x16[0xC4][y], y == 7 ? 0xFF : 0x00) << "horizontal line, row " << y;
    EXPECT_EQ(host::kCp437Font8x16[0xB3][y], 0x18) << "vertical line, row " << y;
    EXPECT_EQ(host::kCp437Font8x16[0xDC][y], y >= 7 ? 0xFF : 0x00) << "lower half block, row " << y;
    EXPECT_EQ(host::kCp437Font8x16[0x00][y], 0x00) << "00h is blank, row " << y;
    EXPECT_EQ(host::kCp437Font8x16[0x20][y], 0x00) << "space, row " << y;
  }
  // The loading bar's dot F9h: a small square in the middle of the cell.
  int dot = 0;
  for (int y = 0; y < 16; ++y) dot += __builtin_popcount(host::kCp437Font8x16[0xF9][y]);
  EXPECT_GT(dot, 0);
  EXPECT_LT(dot, 8);
  // The smileys 01h and 02h are different glyphs, the second the first inverted.
  int differ = 0;
  for (int y = 0; y < 16; ++y) differ += host::kCp437Font8x16[1][y] != host::kCp437Font8x16[2][y];
  EXPECT_GT(differ, 4);
}

// ---- the console font converter -----------------------------------------

// A PSF2 font of 8 x 16 glyphs whose glyph g is filled with the byte g + 1
// and whose Unicode table gives glyph g the code points of table[g].
std::vector<uint8_t> Psf2(const std::vector<std::vector<std::u32string>>& table) {
  std::vector<uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
  auto le32 = [&d](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
  };
  le32(0);                    // version
  le32(32);                   // header size
  le32(1);                    // has a Unicode table
  le32(uint32_t(table.size()));
  le32(16);                   // bytes a glyph
  le32(16);                   // height
  le32(8);                    // width
  for (size_t g = 0; g < table.size(); ++g) d.insert(d.end(), 16, uint8_t(g + 1));
  for (const auto& entries : table) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) d.push_back(0xFE);  // the entries after the first are sequences
      std::string utf8;
      for (char32_t c : entries[i]) host::AppendUtf8(utf8, c);
      d.insert(d.end(), utf8.begin(), utf8.end());
    }
    d.push_back(0xFF);
  }
  return d;
}

// Every code page 437 character, stored in reverse order (glyph 255 - c
// shows byte c), so only the Unicode table can put them in place.
std::vector<std::vector<std::u32string>> ReversedCp437Table() {
  std::vector<std::vector<std::u32string>> t(256);
  for (int c = 0; c < 256; ++c) {
    if (c == 0) continue;  // 00h shares the space's code point
    t[size_t(255 - c)].push_back(std::u32string(1, host::Cp437ToUnicode(uint8_t(c))));
  }
  return t;
}

TEST(ConsoleFont, Cp437GlyphsArePickedByTheUnicodeTableNotByOrder) {
  fontgen::PsfFont font;
  std::string error;
  ASSERT_TRUE(fontgen::ParsePsf(Psf2(ReversedCp437Table()), font, error)) << error;
  std::array<uint8_t, 256 * 16> glyphs{};
  ASSERT_TRUE(fontgen::Cp437Glyphs(font, glyphs, error)) << error;
  for (int c : {0x01, 0x41, 0xC4, 0xDB, 0xFF}) {
    EXPECT_EQ(glyphs[size_t(c) * 16], uint8_t(255 - c + 1)) << std::hex << c;
  }
  EXPECT_EQ(glyphs[0], glyphs[0x20 * 16]) << "00h shows what the space shows";
}

TEST(ConsoleFont, AMissingCharacterOrASequenceOnlyEntryIsNamed) {
  auto table = ReversedCp437Table();
  // 'A' only as part of a sequence (A with a combining ring): not a glyph of 'A'.
  table[255 - 'A'] = {U"", U"A\u030A"};
  fontgen::PsfFont font;
  std::string error;
  ASSERT_TRUE(fontgen::ParsePsf(Psf2(table), font, error)) << error;
  std::array<uint8_t, 256 * 16> glyphs{};
  EXPECT_FALSE(fontgen::Cp437Glyphs(font, glyphs, error));
  EXPECT_NE(error.find("41h"), std::string::npos) << error;
}

TEST(ConsoleFont, Psf1WithItsTableIsRead) {
  std::vector<uint8_t> d = {0x36, 0x04, 0x02, 16};  // 256 glyphs, a Unicode table
  for (int g = 0; g < 256; ++g) d.insert(d.end(), 16, uint8_t(g));
  for (int g = 0; g < 256; ++g) {
    const char32_t cp = host::Cp437ToUnicode(uint8_t(255 - g));
    d.push_back(uint8_t(cp));
    d.push_back(uint8_t(cp >> 8));
    d.push_back(0xFF);
    d.push_back(0xFF);
  }
  fontgen::PsfFont font;
  std::string error;
  ASSERT_TRUE(fontgen::ParsePsf(d, font, error)) << error;
  std::array<uint8_t, 256 * 16> glyphs{};
  ASSERT_TRUE(fontgen::Cp437Glyphs(font, glyphs, error)) << error;
  EXPECT_EQ(glyphs[size_t(0xDB) * 16], 255 - 0xDB);
}

TEST(ConsoleFont, EveryCutOrDamagedFileIsRefused) {
  const std::vector<uint8_t> whole = Psf2(ReversedCp437Table());
  fontgen::PsfFont font;
  std::string error;
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(fontgen::ParsePsf(cut, font, error)) << "cut at " << n;
  }
  struct Damage {
    size_t at;
    uint8_t value;
    const char* what;
  };
  const Damage damages[] = {
      {8, 0xFF, "header size past the end"},
      {17, 0x00, "no glyphs"},
      {18, 0x10, "a million glyphs"},
      {20, 17, "glyph size not width x height"},
      {24, 0, "height 0"},
      {28, 200, "width 200"},
      {32 + 256 * 16, 0xE2, "a malformed UTF-8 sequence in the table"},
  };
  for (const Damage& dmg : damages) {
    std::vector<uint8_t> d = whole;
    d[dmg.at] = dmg.value;
    EXPECT_FALSE(fontgen::ParsePsf(d, font, error)) << dmg.what;
  }
  EXPECT_FALSE(fontgen::ParsePsf({0x36, 0x04, 0x02, 0}, font, error)) << "PSF1 of height 0";
  EXPECT_FALSE(fontgen::ParsePsf({'P', 'K', 3, 4}, font, error));

  // A font of another size gives no code page 437 table.
  std::array<uint8_t, 256 * 16> glyphs{};
  fontgen::PsfFont small;
  small.width = 8;
  small.height = 8;
  small.unicode[U'A'] = 0;
  EXPECT_FALSE(fontgen::Cp437Glyphs(small, glyphs, error));
  EXPECT_NE(error.find("8 x 8"), std::string::npos) << error;
}

// ---- cells, colours, blinking, cursor -----------------------------------

TEST(TextRender, TheDefaultPaletteIsTheBiosTextColours) {
  const host::TextPalette p = host::DefaultTextPalette();
  const Rgb expected[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Colour(p, i), expected[i]) << i;
}

TEST(TextRender, APictureOf720By400ShownAt4By3) {
  const std::vector<uint8_t> rgb = Render(BlankScreen());
  EXPECT_EQ(rgb.size(), size_t(720 * 400 * 3));
  int w = 0, h = 0;
  host::DisplaySize(host::kTextWidth, host::kTextHeight, w, h);
  EXPECT_EQ(w, host::kTextDisplayWidth);
  EXPECT_EQ(h, host::kTextDisplayHeight);
  EXPECT_EQ(w * 3, h * 4);
  // In a window of 1440 x 1080 the picture is scaled twice, filling it.
  EXPECT_EQ(host::FitPicture(720, 400, 1440, 1080), (host::Rect{0, 0, 1440, 1080}));
}

TEST(TextRender, TheNinthColumnRepeatsTheEighthOnlyForC0ToDF) {
  TextScreen s = BlankScreen();
  Put(s, 0, 0, 'A', 0x1E);   // yellow on blue
  Put(s, 0, 1, 0xC4, 0x07);  // horizontal line
  Put(s, 0, 2, 0xDB, 0x07);  // full block
  Put(s, 0, 3, 0xB2, 0x07);  // dark shade, outside C0h..DFh: its lit 8th column stays single
  Put(s, 0, 4, 0xBF, 0x07);  // corner, just below C0h
  Put(s, 0, 5, 0xDF, 0x07);  // upper half block, the last of the range
  Put(s, 0, 6, 0xE0, 0x07);  // alpha, just above it
  const std::vector<uint8_t> rgb = Render(s);

  const std::vector<std::string> a = {
      ".........", ".........", "...#.....", "..###....", ".##.##...", "##...##..",
      "##...##..", "#######..", "##...##..", "##...##..", "##...##..", "##...##..",
      ".........", ".........", ".........", ".........",
  };
  EXPECT_EQ(CellPicture(rgb, 0, 0, kYellow, kBlue), a);

  const std::vector<std::string> line = CellPicture(rgb, 0, 1, kGrey, kBlack);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(line[size_t(y)], y == 7 ? "#########" : ".........") << y;
  for (const std::string& l : CellPicture(rgb, 0, 2, kGrey, kBlack)) EXPECT_EQ(l, "#########");
  for (const std::string& l : CellPicture(rgb, 0, 3, kGrey, kBlack)) EXPECT_EQ(l.back(), '.');
  for (const std::string& l : CellPicture(rgb, 0, 6, kGrey, kBlack)) EXPECT_EQ(l.back(), '.');
  const std::vector<std::string> half = CellPicture(rgb, 0, 5, kGrey, kBlack);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(half[size_t(y)], y < 7 ? "#########" : ".........") << y;
  // The corner (BFh) reaches its 8th column on its line; the 9th stays dark.
  const std::vector<std::string> corner = CellPicture(rgb, 0, 4, kGrey, kBlack);
  EXPECT_EQ(corner[7].substr(0, 8).find('.'), 5u) << corner[7];
  for (const std::string& l : corner) EXPECT_EQ(l.back(), '.');

  // With line graphics off the block's ninth column is background too.
  s.line_graphics = false;
  for (const std::string& l : CellPicture(Render(s), 0, 2, kGrey, kBlack)) EXPECT_EQ(l, "########.");
}

TEST(TextRender, AttributesChooseForegroundAndBackground) {
  struct Case {
    uint8_t attr;
    Rgb fg, bg;
  };
  const Case cases[] = {
      {0x07, kGrey, kBlack},       {0x1E, kYellow, kBlue},  {0x06, kBrown, kBlack},
      {0x78, kDarkGrey, kGrey},    {0x4F, kWhite, kRed},    {0x3B, kLightCyan, {0x00, 0xAA, 0xAA}},
      {0x0F, kWhite, kBlack},
  };
  TextScreen s = BlankScreen();
  for (size_t i = 0; i < std::size(cases); ++i) Put(s, 3, int(i), 0xDC, cases[i].attr);  // lower half block
  const std::vector<uint8_t> rgb = Render(s);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = int(i) * 9 + 4, y = 3 * 16;
    EXPECT_EQ(Pixel(rgb, x, y + 2), cases[i].bg) << std::hex << int(cases[i].attr);
    EXPECT_EQ(Pixel(rgb, x, y + 12), cases[i].fg) << std::hex << int(cases[i].attr);
  }
}

TEST(TextRender, Bit7BlinksTheForegroundAndLimitsTheBackgroundToEight) {
  TextScreen s = BlankScreen();
  Put(s, 0, 0, 0xDC, 0x9E);  // blinking yellow on blue
  Put(s, 0, 1, 0xDC, 0xF0);  // blinking black on "white": background grey
  Put(s, 0, 2, 0xDC, 0x1E);  // not blinking
  const int top = 2, bottom = 12;
  const std::vector<uint8_t> on = Render(s, {true, true});
  const std::vector<uint8_t> off = Render(s, {true, false});
  EXPECT_EQ(Pixel(on, 4, bottom), kYellow);
  EXPECT_EQ(Pixel(off, 4, bottom), kBlue) << "hidden in the off phase";
  EXPECT_EQ(Pixel(off, 4, top), kBlue);
  EXPECT_EQ(Pixel(on, 13, top), kGrey) << "background F limited to 7";
  EXPECT_EQ(Pixel(off, 13, bottom), kGrey);
  EXPECT_EQ(Pixel(off, 22, bottom), kYellow) << "no blink bit: shown in both phases";

  // Blinking off: bit 7 is the background's intensity and nothing blinks.
  s.blink_enabled = false;
  const std::vector<uint8_t> bright = Render(s, {true, false});
  EXPECT_EQ(Pixel(bright, 4, bottom), kYellow);
  EXPECT_EQ(Pixel(bright, 4, top), (Rgb{0x55, 0x55, 0xFF}));
  EXPECT_EQ(Pixel(bright, 13, top), kWhite);
  EXPECT_EQ(Pixel(bright, 13, bottom), kBlack);
}

TEST(TextRender, BlinkPhasesFollowTheVgaFrameCounter) {
  struct Case {
    uint64_t frame;
    bool cursor, chars;
  };
  const Case cases[] = {
      {0, true, true},    {7, true, true},   {8, false, true},   {15, false, true}, {16, true, false},
      {24, false, false}, {31, false, false}, {32, true, true},  {70, true, true}, {80, true, false},
      {(1ull << 40) + 8, false, true},
  };
  for (const Case& c : cases) {
    const BlinkPhase p = host::BlinkPhaseAt(c.frame);
    EXPECT_EQ(p.cursor_on, c.cursor) << c.frame;
    EXPECT_EQ(p.chars_on, c.chars) << c.frame;
  }
}

TEST(TextRender, TheCursorCoversTheScanLinesOfItsShape) {
  struct Case {
    uint8_t start, end;
    int first, last;  // lines drawn, first > last for none
    const char* what;
  };
  const Case cases[] = {
      {0x0D, 0x0E, 13, 14, "mode 03h default"},
      {0x05, 0x06, 5, 6, "lines 5 to 6"},
      {0x00, 0x0F, 0, 15, "a full block"},
      {0x0E, 0x1F, 14, 15, "an end past the cell stops at its last line"},
      {0x07, 0x07, 7, 7, "one line"},
      {0x09, 0x04, 1, 0, "start after end: none"},
      {0x2D, 0x0E, 1, 0, "bit 5 of the start: invisible"},
      {0x26, 0x07, 1, 0, "the program's hidden shape 2607h"},
  };
  for (const Case& c : cases) {
    TextScreen s = BlankScreen();
    Put(s, 4, 10, 'A', 0x1E);
    s.cursor_row = 4;
    s.cursor_col = 10;
    s.cursor_start = c.start;
    s.cursor_end = c.end;
    const std::vector<uint8_t> rgb = Render(s);
    const std::vector<std::string> cell = CellPicture(rgb, 4, 10, kYellow, kBlue);
    const std::vector<std::string> plain = CellPicture(Render(s, {false, true}), 4, 10, kYellow, kBlue);
    for (int y = 0; y < 16; ++y) {
      const bool cursor_line = y >= c.first && y <= c.last;
      EXPECT_EQ(cell[size_t(y)], cursor_line ? "#########" : plain[size_t(y)]) << c.what << ", line " << y;
    }
  }
}

TEST(TextRender, TheCursorBlinksTakesTheForegroundAndStaysInItsCell) {
  TextScreen s = BlankScreen();
  Put(s, 24, 79, 0x20, 0x9C);  // blinking light red on blue, hidden in the off phase
  s.cursor_row = 24;
  s.cursor_col = 79;
  const std::vector<uint8_t> hidden_chars = Render(s, {true, false});
  EXPECT_EQ(Pixel(hidden_chars, 79 * 9, 24 * 16 + 13), (Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(Pixel(hidden_chars, 79 * 9 + 8, 24 * 16 + 14), (Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(Pixel(hidden_chars, 79 * 9, 24 * 16 + 12), kBlue);
  const std::vector<uint8_t> off = Render(s, {false, true});
  EXPECT_EQ(Pixel(off, 79 * 9, 24 * 16 + 13), kBlue);
  EXPECT_EQ(Pixel(off, 79 * 9, 23 * 16 + 13), kBlack) << "the row above is untouched";

  // A cursor outside the screen draws nothing at all.
  for (auto [row, col] : {std::pair{25, 0}, std::pair{0, 80}, std::pair{-1, 0}}) {
    TextScreen t = BlankScreen();
    t.cursor_row = row;
    t.cursor_col = col;
    EXPECT_EQ(Render(t), Render(BlankScreen())) << row << "," << col;
  }
}

TEST(TextRender, AScreenTurnedOffIsBlack) {
  TextScreen s = BlankScreen();
  Put(s, 0, 0, 0xDB, 0x0F);
  s.screen_off = true;
  const std::vector<uint8_t> rgb = Render(s);
  EXPECT_EQ(rgb, std::vector<uint8_t>(rgb.size(), 0));
}

// ---- the screen read from the emulated VGA -------------------------------

pc::Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::Intr(0x10, r);
  return r;
}

void Poke(int row, int col, uint8_t ch, uint8_t attr) {
  pc::PokeB(0xB800, uint16_t((row * 80 + col) * 2), ch);
  pc::PokeB(0xB800, uint16_t((row * 80 + col) * 2 + 1), attr);
}

TEST(TextFromVga, CellsCursorShapeAndPaletteComeFromTheCard) {
  testsupport::Run run;
  TextScreen after_mode_set, after_changes;
  run.Go([&] {
    Int10(0x0003);
    after_mode_set = host::ReadTextScreen(pc::M().vga);
    Poke(0, 0, 'H', 0x1E);
    Poke(24, 79, 0xDB, 0x4F);
    Int10(0x0200, 0, 0, 0x0C22);  // cursor to row 12, column 34
    Int10(0x0100, 0, 0x0506);
    after_changes = host::ReadTextScreen(pc::M().vga);
  });
  EXPECT_EQ(after_mode_set.palette, host::DefaultTextPalette());
  EXPECT_TRUE(after_mode_set.blink_enabled);
  EXPECT_TRUE(after_mode_set.line_graphics);
  EXPECT_FALSE(after_mode_set.screen_off);
  EXPECT_EQ(after_mode_set.cursor_row, 0);
  EXPECT_EQ(after_mode_set.cursor_col, 0);
  EXPECT_EQ(after_mode_set.cursor_start, 0x0D);
  EXPECT_EQ(after_mode_set.cursor_end, 0x0E);
  for (size_t i = 0; i < after_mode_set.cells.size(); i += 2) {
    ASSERT_EQ(after_mode_set.cells[i], 0x20) << i;
    ASSERT_EQ(after_mode_set.cells[i + 1], 0x07) << i;
  }
  EXPECT_EQ(after_changes.cells[0], 'H');
  EXPECT_EQ(after_changes.cells[1], 0x1E);
  EXPECT_EQ(after_changes.cells[3998], 0xDB);
  EXPECT_EQ(after_changes.cells[3999], 0x4F);
  EXPECT_EQ(after_changes.cursor_row, 12);
  EXPECT_EQ(after_changes.cursor_col, 34);
  // 0506h counts lines of an 8-line cell: the video BIOS moves it to the
  // same place in the 16-line cell.
  EXPECT_EQ(after_changes.cursor_start, 0x0D);
  EXPECT_EQ(after_changes.cursor_end, 0x0E);
}

TEST(TextFromVga, StartAddressAttributePaletteAndDacAreFollowed) {
  testsupport::Run run;
  TextScreen s;
  run.Go([&] {
    Int10(0x0003);
    Poke(1, 0, 'X', 0x01);  // character position 80
    Int10(0x0200, 0, 0, 0x0105);  // cursor to row 1, column 5
    // Start the picture one row down.
    pc::outp(0x3D4, 0x0C);
    pc::outp(0x3D5, 0x00);
    pc::outp(0x3D4, 0x0D);
    pc::outp(0x3D5, 80);
    // Attribute register 1 (blue) shows DAC entry 3Ch, which is made orange.
    pc::inp(0x3DA);
    pc::outp(0x3C0, 0x01);
    pc::outp(0x3C0, 0x3C);
    pc::outp(0x3C0, 0x20);  // palette address source: the display on again
    pc::outp(0x3C8, 0x3C);
    pc::outp(0x3C9, 63);
    pc::outp(0x3C9, 32);
    pc::outp(0x3C9, 0);
    s = host::ReadTextScreen(pc::M().vga);
  });
  EXPECT_EQ(s.cells[0], 'X');
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_col, 5);
  EXPECT_EQ(Colour(s.palette, 1), (Rgb{0xFF, 0x82, 0x00}));
  EXPECT_EQ(Colour(s.palette, 12), (Rgb{0xFF, 0x82, 0x00})) << "light red is entry 3Ch too";
  EXPECT_EQ(Colour(s.palette, 2), (Rgb{0x00, 0xAA, 0x00}));
}

// ---- the real program's text screens, read back from the picture ---------

// Checks that every cell of the rendered screen shows exactly the glyph of
// the character in video memory and of the character the terminal shows
// there, in the cell's attribute colours.
void ExpectPictureShows(const TextScreen& s, const std::array<std::string, 25>& terminal, const char* when) {
  const std::vector<uint8_t> rgb = Render(s, {false, true});
  int lit_cells = 0;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const size_t at = (size_t(row) * 80 + size_t(col)) * 2;
      const uint8_t ch = s.cells[at], attr = s.cells[at + 1];
      const Rgb fg = Colour(s.palette, attr & 15), bg = Colour(s.palette, (attr >> 4) & 7);
      ASSERT_NE(fg, bg) << when;
      const std::vector<std::string> cell = CellPicture(rgb, row, col, fg, bg);
      std::array<uint8_t, 16> seen{};
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          ASSERT_NE(cell[size_t(y)][size_t(x)], '?') << when << " " << row << "," << col;
          if (cell[size_t(y)][size_t(x)] == '#') seen[size_t(y)] |= uint8_t(0x80 >> x);
        }
      }
      const auto glyph = [](uint8_t c) {
        std::array<uint8_t, 16> g{};
        for (int y = 0; y < 16; ++y) g[size_t(y)] = host::kCp437Font8x16[c][y];
        return g;
      };
      ASSERT_EQ(seen, glyph(ch)) << when << ": video memory at " << row << "," << col;
      ASSERT_EQ(seen, glyph(uint8_t(terminal[size_t(row)][size_t(col)])))
          << when << ": the terminal at " << row << "," << col << " shows '" << terminal[size_t(row)][size_t(col)]
          << "'";
      lit_cells += seen != glyph(' ');
    }
  }
  EXPECT_GT(lit_cells, 40) << when << ": the screen holds text";
}

TEST(TextScreensOfTheProgram, IntroDialogueLoadingAndFarewellReadBackAsTheTerminalShowsThem) {
  if (testsupport::BuiltDataFile().empty()) GTEST_SKIP() << "no PILEMAX.DAT in the build";
  testsupport::ScratchDir dir;
  std::error_code ec;
  std::filesystem::copy_file(testsupport::BuiltDataFile(), dir.path() / "PILEMAX.DAT", ec);
  ASSERT_FALSE(ec) << ec.message();
  testsupport::Run run(dir.Config());
  pc::Machine& m = run.machine();

  // The dialogue waits for its key; at 2 s the intro and the question show.
  TextScreen dialogue, loading;
  std::array<std::string, 25> dialogue_terminal, loading_terminal;
  int dialogue_row = -1, dialogue_col = -1;
  run.At(2 * pc::kSecond, [&](pc::Machine& mm) {
    dialogue = host::ReadTextScreen(mm.vga);
    dialogue_terminal = run.host.screen;
    dialogue_row = run.host.row;
    dialogue_col = run.host.col;
  });
  run.At(3 * pc::kSecond, [](pc::Machine& mm) { mm.bios.PushKey(0x1579); });  // Y
  // Half-way through the loading bar.
  int dots = 0;
  run.host.on_stdout = [&](const std::string& text) {
    for (char c : text) {
      if (uint8_t(c) == 0xF9 && ++dots == 10) {
        loading = host::ReadTextScreen(m.vga);
        loading_terminal = run.host.screen;
      }
    }
  };
  // Past the info sequence to the menu, then Esc to the farewell.
  run.At(5 * pc::kSecond, [](pc::Machine& mm) { mm.keyboard.KeyDown(pc::key::kEsc); });
  run.At(5 * pc::kSecond + 50 * pc::kMillisecond, [](pc::Machine& mm) { mm.keyboard.KeyUp(pc::key::kEsc); });
  run.At(8 * pc::kSecond, [](pc::Machine& mm) { mm.keyboard.KeyDown(pc::key::kEsc); });
  run.At(8 * pc::kSecond + 50 * pc::kMillisecond, [](pc::Machine& mm) { mm.keyboard.KeyUp(pc::key::kEsc); });
  m.PowerOffAt(60 * pc::kSecond);
  const pc::RunResult r = run.Go([] { shell::ProgramMain(); });
  ASSERT_EQ(r.end, pc::RunResult::End::kExit);

  ASSERT_NE(run.host.out.find("Is this correct? (Y/n)"), std::string::npos);
  ExpectPictureShows(dialogue, dialogue_terminal, "the dialogue");
  EXPECT_EQ(dialogue.cursor_row, dialogue_row);
  EXPECT_EQ(dialogue.cursor_col, dialogue_col);
  EXPECT_EQ(dialogue.cursor_start & 0x20, 0) << "the cursor shows while the dialogue waits";

  ASSERT_EQ(dots, 21);
  ExpectPictureShows(loading, loading_terminal, "the loading bar");
  EXPECT_NE(loading.cursor_start & 0x20, 0) << "the cursor is hidden while loading";

  const TextScreen farewell = host::ReadTextScreen(m.vga);
  ExpectPictureShows(farewell, run.host.screen, "the farewell");
  EXPECT_EQ(farewell.palette, host::DefaultTextPalette()) << "the fade-in has ended";
  EXPECT_EQ(farewell.cursor_row, run.host.row);
  EXPECT_EQ(farewell.cursor_col, run.host.col);
  EXPECT_EQ(farewell.cursor_start & 0x20, 0) << "the cursor shows again";
}

}  // namespace
