// The text viewer: line preparation and splitting, the bands it draws in
// the unchained screen, and the start-address walk of scrolling with its
// jumps at both ends of video memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/datafile.h"
#include "scenario/frontend_fixture.h"
#include "screens/font.h"
#include "screens/viewer.h"

namespace {

using testsupport::Frame;
using testsupport::ScreenRun;
using testsupport::StartRecorder;

constexpr int kDown = 97, kUp = 92, kEsc = 1, kPad8 = 72, kPad2 = 80;

std::vector<int> Glyphs(const screens::GlyphString& g) { return {g.Glyphs, g.Glyphs + g.Length}; }

TEST(PrepareViewerLine, MapsAndCentres) {
  struct Case {
    std::string line;
    std::vector<int> glyphs;
    int x;
  };
  const std::vector<Case> cases = {
      {"A", {0}, 157},                 // width 6 + 1
      {"", {}, 160},
      {"@+", {48, 56}, 152},           // 9, and "+" is a 7-pixel blank here
      {"tm~", {50, 51, 49}, 148},      // 7 + 8 + 9
      {"I I", {8, 56, 8}, 154},        // 3 + 7 + 3 = 13
      {"a{", {56, 56}, 153},           // no glyphs: blanks
      {std::string(35, 'W'), std::vector<int>(35, 22), 3},     // 315 pixels
      {std::string(46, 'W'), std::vector<int>(46, 22), 0},     // 414: wider than the screen
  };
  for (const Case& c : cases) {
    screens::GlyphString g;
    uint8_t x = 99;
    screens::PrepareViewerLine(c.line, g, x);
    EXPECT_EQ(Glyphs(g), c.glyphs) << c.line;
    EXPECT_EQ(x, c.x) << c.line;
  }
}

// The synthetic font (tests/mkdat/synthetic_content.h): glyph g has class
// g % 4 + 1 of 6x8, 8x8, 2x8, 6x10 pixels, byte k of its pixels is 24h or
// 42h by the parity of g + k, high nibble first.
uint8_t FontPixel(int g, int col, int row, int& w, int& h) {
  static const int kW[4] = {6, 8, 2, 6}, kH[4] = {8, 8, 8, 10};
  w = kW[g % 4];
  h = kH[g % 4];
  const int i = row * w + col;
  const uint8_t byte = (g + i / 2) % 2 ? 0x24 : 0x42;
  return i % 2 == 0 ? uint8_t(byte >> 4) : uint8_t(byte & 15);
}

// A text line as the viewer should show it: a 320 x 12 band, centred with
// the viewer's widths, glyphs opaque, nothing past x = 319.
std::vector<uint8_t> ExpectedBand(const std::string& line) {
  std::vector<uint8_t> band(320 * 12, 0);
  int width = 0;
  for (char c : line) {
    const int g = screens::ViewerGlyph(c);
    width += g < 0 ? 7 : screens::GlyphAdvance[g] + 1;
  }
  int x = width / 2 > 160 ? 0 : 160 - width / 2;
  for (char c : line) {
    const int g = screens::ViewerGlyph(c);
    if (g < 0) {
      x += 7;
      continue;
    }
    int w = 0, h = 0;
    FontPixel(g, 0, 0, w, h);
    for (int col = 0; col < w && x + col < 320; ++col)
      for (int row = 0; row < h && row < 12; ++row) band[size_t(row * 320 + x + col)] = FontPixel(g, col, row, w, h);
    x += screens::GlyphAdvance[g] + 1;
  }
  return band;
}

// The first band of the window that does not show its line of
// `lines[first - 1 ..]`, or -1.
int WrongBand(const Frame& f, const std::vector<std::string>& lines, int first) {
  if (f.width != 320 || f.height != 240) return 0;
  for (int b = 0; b < 20; ++b) {
    const int n = first + b;
    const std::vector<uint8_t> want = ExpectedBand(n <= int(lines.size()) ? lines[size_t(n - 1)] : "");
    if (!std::equal(want.begin(), want.end(), f.px.begin() + b * 12 * 320)) return b;
  }
  return -1;
}

// Whether the window shows `lines[first - 1 ..]` in its 20 bands.
void ExpectWindow(const Frame& f, const std::vector<std::string>& lines, int first, const std::string& what) {
  ASSERT_EQ(f.width, 320) << what;
  ASSERT_EQ(f.height, 240) << what;
  for (int b = 0; b < 20; ++b) {
    const int n = first + b;
    const std::vector<uint8_t> want = ExpectedBand(n <= int(lines.size()) ? lines[size_t(n - 1)] : "");
    int wrong = -1;
    for (int i = 0; i < 12 * 320 && wrong < 0; ++i)
      if (f.px[size_t(b * 12 * 320 + i)] != want[size_t(i)]) wrong = i;
    EXPECT_EQ(wrong, -1) << what << ": band " << b << " should show line " << n << "; first wrong pixel at ("
                         << wrong % 320 << ", " << wrong / 320 << ")";
  }
}

std::vector<std::string> NumberedLines(int n) {
  std::vector<std::string> lines;
  const char* words[] = {"PILES", "OF (BLOCKS)", "FALL", "DOWN!", "ROW + ROW", "@ 100%"};
  for (int i = 1; i <= n; ++i) lines.push_back("LINE " + std::to_string(i) + " " + words[i % 6]);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\r\n";
  return t;
}

std::vector<uint8_t> FileWithText1(const std::string& text) {
  std::vector<uint8_t> file = testsupport::ValidFile();
  testsupport::PlaceText(file, assets::kViewerTexts[1].offset, assets::kViewerTexts[1].size, text);
  return file;
}

std::vector<uint16_t> Range(int from, int to, int step) {
  std::vector<uint16_t> v;
  for (int a = from; step > 0 ? a <= to : a >= to; a += step) v.push_back(uint16_t(a));
  return v;
}

TEST(LoadViewerText, CutsLinesAtCrAndSkipsOneLf) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"CR LF, a lone CR, and a last line without CR", "FIRST\r\nSECOND\rTHIRD\r\nLAST", {"FIRST", "SECOND", "THIRD"}},
      {"only the LF right after a CR is skipped", "A\r\n\nB\r\n\r\n", {"A", "\nB", ""}},
      {"LF alone does not end a line", "A\nB\r", {"A\nB"}},
      {"no CR at all", "NOTHING ENDS", {}},
  };
  for (const Case& c : cases) {
    ScreenRun run(FileWithText1(c.text));
    uint8_t count = 0;
    std::vector<std::vector<int>> glyphs;
    std::vector<int> xs;
    ASSERT_TRUE(run.Go([&] {
      screens::LoadViewerText(1);
      count = screens::ViewerLineCount;
      for (int n = 1; n <= screens::kViewerSlots; ++n) {
        const auto& s = screens::ViewerSlots[n];
        glyphs.emplace_back(s.Glyphs, s.Glyphs + s.Length);
        xs.push_back(s.X);
      }
    })) << c.what;
    EXPECT_EQ(run.Leaked(), 0u) << c.what << ": the text is freed";
    ASSERT_EQ(count, c.lines.size()) << c.what;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      screens::GlyphString want;
      uint8_t x = 0;
      if (i < c.lines.size()) screens::PrepareViewerLine(c.lines[i], want, x);
      EXPECT_EQ(glyphs[i], Glyphs(want)) << c.what << ": slot " << i + 1;
      EXPECT_EQ(xs[i], x) << c.what << ": slot " << i + 1;
    }
  }
}

TEST(LoadViewerText, LongLinesAreCutAndExtraLinesDropped) {
  std::vector<std::string> lines = NumberedLines(250);
  lines[4] = std::string(150, 'B');
  ScreenRun run(FileWithText1(Join(lines)));
  uint8_t count = 0;
  screens::ViewerSlot fifth, last, after;
  ASSERT_TRUE(run.Go([&] {
    screens::LoadViewerText(1);
    count = screens::ViewerLineCount;
    fifth = screens::ViewerSlots[5];
    last = screens::ViewerSlots[199];
    after = screens::ViewerSlots[200];
  }));
  EXPECT_EQ(count, 199);
  EXPECT_EQ(fifth.Length, 100);
  EXPECT_EQ(fifth.Glyphs[99], 1);
  EXPECT_EQ(fifth.X, 0);
  screens::GlyphString want;
  uint8_t x = 0;
  screens::PrepareViewerLine(lines[198], want, x);
  EXPECT_EQ(std::vector<int>(last.Glyphs, last.Glyphs + last.Length), Glyphs(want));
  EXPECT_EQ(after.Length, 0);
}

TEST(TextViewer, ScrollsDownAndUpThroughBothJumps) {
  const std::vector<std::string> lines = NumberedLines(45);
  ScreenRun run(FileWithText1(Join(lines)));
  StartRecorder starts;
  starts.Attach(run.machine());
  screens::BottomLine = 0;
  // Every frame shown, also those of the jumps, shows twenty consecutive
  // lines ending with the bottom line.
  int frames_seen = 0, frames_wrong = 0;
  std::string first_wrong;
  run.EveryFrame([&](pc::Machine& m) {
    if (m.vga.Height() != 240 || screens::BottomLine < 20) return;
    ++frames_seen;
    const Frame f = testsupport::Grab(m);
    const int b = WrongBand(f, lines, screens::BottomLine - 19);
    if (b < 0) return;
    if (frames_wrong++ == 0) {
      first_wrong = "start " + std::to_string(f.start) + ", bottom line " + std::to_string(screens::BottomLine) +
                    ", band " + std::to_string(b);
    }
  });
  Frame top, after20, bottom, after_up_jump, back_at_top;
  std::vector<uint16_t> down_writes, up_writes;
  auto settled = [](uint8_t bottom_line, uint16_t start) {
    return [=](pc::Machine&) { return screens::BottomLine == bottom_line && screens::StartWritten == start; };
  };
  auto bottom_is = [](uint8_t n) { return [n](pc::Machine&) { return screens::BottomLine == n; }; };
  run.Capture(top, settled(20, 0))
      .Then([&](pc::Machine&) {
        starts.writes.clear();  // the mode set's own write of the start address
        return true;
      })
      .Hold(kDown, bottom_is(40))
      .Wait(2)
      .Capture(after20)
      .Then([&](pc::Machine&) {
        down_writes = starts.writes;
        return true;
      })
      .Hold(kDown, [](pc::Machine& m) { return screens::BottomLine == 45 && m.vga.Retraces() % 30 == 0; })
      .Wait(2)
      .Capture(bottom)
      .Then([&](pc::Machine&) {
        starts.writes.clear();
        return true;
      })
      .Hold(kUp, bottom_is(39))
      .Wait(2)
      .Capture(after_up_jump)
      .Hold(kUp, [](pc::Machine& m) { return screens::BottomLine == 20 && m.vga.Retraces() % 30 == 0; })
      .Wait(2)
      .Capture(back_at_top)
      .Then([&](pc::Machine&) {
        up_writes = starts.writes;
        return true;
      })
      .Down(kEsc);
  ASSERT_TRUE(run.Go([] { screens::TextViewer(1); }));
  ASSERT_TRUE(run.StepsDone());
  EXPECT_EQ(run.Leaked(), 0u);

  EXPECT_GT(frames_seen, 100);
  EXPECT_EQ(frames_wrong, 0) << "first at " << first_wrong;
  ExpectWindow(top, lines, 1, "top");
  EXPECT_EQ(top.start, 0);
  // The viewer's colours.
  const std::vector<std::vector<int>> colours = {{4, 27, 27, 45}, {2, 45, 45, 63}, {5, 28, 0, 0}, {6, 38, 0, 0},
                                                 {7, 63, 0, 0}};
  for (const auto& c : colours)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(top.dac[size_t(3 * c[0] + k)], c[1 + k]) << "colour " << c[0];

  // Twenty steps down: 960 a step up to 18240, then 19200 and at once 960.
  std::vector<uint16_t> want = Range(960, 18240, 960);
  want.push_back(19200);
  want.push_back(960);
  EXPECT_EQ(down_writes, want);
  ExpectWindow(after20, lines, 21, "after 20 steps down");
  EXPECT_EQ(after20.start, 960);

  // Down stops at the last line.
  ExpectWindow(bottom, lines, 26, "at the bottom");
  EXPECT_EQ(bottom.start, 960 * 6);

  // Up: back to 960, to 0 with the jump to 18240 (bottom line 39), down to
  // 960 again and then 0 with the bottom line 21 -> 20: the top, no jump.
  std::vector<uint16_t> up = Range(4800, 0, -960);
  up.push_back(18240);
  for (uint16_t a : Range(17280, 0, -960)) up.push_back(a);
  EXPECT_EQ(up_writes, up);
  ExpectWindow(after_up_jump, lines, 20, "after the jump up");
  EXPECT_EQ(after_up_jump.start, 18240);
  ExpectWindow(back_at_top, lines, 1, "back at the top");
  EXPECT_EQ(back_at_top.start, 0);

  // Esc leaves in mode 13h.
  EXPECT_EQ(run.machine().vga.Mode(), 0x13);
  EXPECT_EQ(run.machine().vga.Height(), 200);
}

TEST(TextViewer, OnlyTheCursorBlockScrollsAndShortTextsStay) {
  struct Case {
    const char* what;
    int lines;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"keypad 2 and 8", 45, {kPad2, kPad8}},
      {"Up at the top", 45, {kUp}},
      {"a text of 20 lines", 20, {kDown, kUp}},
      {"a text of 3 lines", 3, {kDown}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = NumberedLines(c.lines);
    ScreenRun run(FileWithText1(Join(lines)));
    StartRecorder starts;
    starts.Attach(run.machine());
    Frame shown;
    screens::BottomLine = 0;
    run.Then([&](pc::Machine&) {
      if (screens::BottomLine != 20) return false;
      starts.writes.clear();  // the mode set's own write of the start address
      return true;
    });
    for (int k : c.keys) run.Hold(k, [](pc::Machine& m) { return m.vga.Retraces() % 40 == 0; });
    run.Capture(shown).Down(kEsc);
    ASSERT_TRUE(run.Go([] { screens::TextViewer(1); })) << c.what;
    EXPECT_TRUE(starts.writes.empty()) << c.what;
    EXPECT_EQ(screens::BottomLine, 20) << c.what;
    ExpectWindow(shown, lines, 1, c.what);
  }
}

TEST(TextViewer, ScrollsToTheLastOf199Lines) {
  std::vector<std::string> lines = NumberedLines(230);
  lines[0] = std::string(100, 'B');  // cut at the right edge, no wrap into the rows below
  ScreenRun run(FileWithText1(Join(lines)));
  Frame top, bottom;
  run.Wait(3)
      .Capture(top)
      .Hold(kDown, [](pc::Machine& m) { return screens::BottomLine == 199 && m.vga.Retraces() % 20 == 0; })
      .Wait(2)
      .Capture(bottom)
      .Down(kEsc);
  ASSERT_TRUE(run.Go([] { screens::TextViewer(1); }));
  lines.resize(199);
  lines[0].resize(100);
  ExpectWindow(top, lines, 1, "top");
  ExpectWindow(bottom, lines, 180, "bottom");
}

TEST(DrawViewerLine, GlyphsTheFontDoesNotHoldDrawNothing) {
  // A font of 40 glyphs: "@" (48) and the digits above 5 have no slot.
  std::vector<uint8_t> file = testsupport::ValidFile();
  const std::vector<uint8_t> font = testsupport::FontBlock(40);
  std::copy(font.begin(), font.end(), file.begin() + assets::kFontBlock.offset);
  testsupport::PlaceText(file, assets::kViewerTexts[1].offset, assets::kViewerTexts[1].size, "A@B\r\n");
  ScreenRun run(file);
  Frame shown;
  run.Wait(3).Capture(shown).Down(kEsc);
  ASSERT_TRUE(run.Go([] { screens::TextViewer(1); }));
  // "A@B" is 7 + 9 + 7 = 23 wide from x = 149; "@" leaves its 9 columns clear.
  std::vector<uint8_t> want = ExpectedBand("A@B");
  for (int row = 0; row < 12; ++row)
    for (int x = 156; x < 165; ++x) want[size_t(row * 320 + x)] = 0;
  // "A" is 6 wide (class 1) and ends at 155; "B" starts at 165.
  const std::vector<uint8_t> got(shown.px.begin(), shown.px.begin() + 12 * 320);
  EXPECT_EQ(got, want);
}

}  // namespace

namespace {

TEST(TextViewer, AnyBytesAsTextStillShowAndScroll) {
  // Every byte value, lines of every length up to 300, CRs in odd places.
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 1800; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t b = uint8_t(seed >> 16);
    text += (b % 37 == 0) ? '\r' : char(b);
  }
  text += std::string(300, 'M') + "\r\n";
  ScreenRun run(FileWithText1(text));
  run.Hold(kDown, [](pc::Machine& m) { return m.vga.Retraces() > 200; })
      .Hold(kUp, [](pc::Machine& m) { return m.vga.Retraces() > 260; })
      .Down(kEsc);
  ASSERT_TRUE(run.Go([] { screens::TextViewer(1); }));
  EXPECT_EQ(run.Leaked(), 0u);
  EXPECT_GT(screens::ViewerLineCount, 20);
  EXPECT_LE(screens::ViewerLineCount, 199);
  for (int n = 1; n <= screens::ViewerLineCount; ++n) EXPECT_LE(screens::ViewerSlots[n].Length, 100);
}

}  // namespace
