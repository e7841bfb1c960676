// The font block loader, the glyph blit, the two mappings and DrawText.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "screens/font.h"
#include "screens/text.h"
#include "support/support.h"
#include "video/vga13.h"

namespace {

using screens::FontRecord;

struct FontSpec {
  std::vector<uint8_t> widths, heights;  // four classes
  std::vector<uint8_t> classes;          // one per glyph
};

// A font block: every pixel of glyph g has the colour (g % 15) + 1, except
// that the last pixel pair of each glyph is (1, 2) so nibble order shows.
std::vector<uint8_t> FontBlock(const FontSpec& spec) {
  std::vector<uint8_t> b;
  const uint16_t n = uint16_t(spec.classes.size());
  b.push_back(uint8_t(n));
  b.push_back(uint8_t(n >> 8));
  b.insert(b.end(), 8, 0xAA);
  b.insert(b.end(), spec.widths.begin(), spec.widths.end());
  b.insert(b.end(), spec.heights.begin(), spec.heights.end());
  for (int i = 0; i < 48; ++i) b.push_back(uint8_t(i));
  for (size_t g = 0; g < spec.classes.size(); ++g) {
    const uint8_t c = spec.classes[g];
    b.push_back(c);
    if (c < 1 || c > 4) continue;
    const int bytes = spec.widths[c - 1] * spec.heights[c - 1] / 2;
    const uint8_t colour = uint8_t(g % 15 + 1);
    for (int i = 0; i < bytes; ++i) b.push_back(i == bytes - 1 ? 0x12 : uint8_t(colour << 4 | colour));
  }
  return b;
}

// 56 glyphs of class 1 (8 x 8): wide enough to show the overlap rule.
FontSpec WideFont() { return {{8, 8, 2, 6}, {8, 8, 8, 10}, std::vector<uint8_t>(56, 1)}; }

struct Loaded {
  bool ok = false;
  FontRecord font;
  pc::RunResult result;
  uint16_t exit_code = 0;
  std::vector<uint8_t> screen;  // the A000h window after the body
};

// Writes `block` into a data file at `offset`, loads it, then runs `draw`.
Loaded LoadAndDraw(const std::vector<uint8_t>& block, uint32_t offset,
                   const std::function<void(FontRecord&)>& draw = nullptr) {
  testsupport::ScratchDir dir;
  std::vector<uint8_t> file(offset, 0x55);
  file.insert(file.end(), block.begin(), block.end());
  dir.Write("PILEMAX.DAT", file);
  static uint16_t exit_code;
  exit_code = 0;
  Loaded out;
  testsupport::Run run(dir.Config());
  out.result = run.Go([&] {
    pc::ExitProc() = [] {
      exit_code = pc::ErrorAddr().IsNull() ? 0 : pc::ExitCode();
      pc::ErrorAddr() = pc::Far{};
      pc::ExitCode() = 0;
    };
    pc::dos::ChDir("C:\\PILEMAX");
    video::InitVideo();
    video::SetVideoMode(0x13);
    out.ok = screens::LoadFont("PILEMAX.DAT", offset, out.font);
    if (draw) draw(out.font);
    out.screen.resize(0x10000);
    pc::MemRead(out.screen.data(), pc::Far{0xA000, 0}, 0x10000);
    screens::FreeFont(out.font);
  });
  out.exit_code = exit_code;
  return out;
}

TEST(LoadFont, StrideAndSlotsFollowTheLargestClass) {
  // Classes 6 x 8, 8 x 8, 2 x 8 and 6 x 10: maxW 8, maxH 10, stride 82.
  const FontSpec spec{{6, 8, 2, 6}, {8, 8, 8, 10}, {1, 2, 3, 4, 1}};
  std::vector<uint8_t> slot1, slot4;
  uint16_t stride = 0, size = 0, count = 0;
  uint8_t advance7 = 0;
  const Loaded l = LoadAndDraw(FontBlock(spec), 54038, [&](FontRecord& f) {
    stride = f.GlyphStride;
    size = f.DataSize;
    count = f.GlyphCount;
    advance7 = f.AdvanceWidths[7];
    slot1.assign(f.GlyphData + 82, f.GlyphData + 82 + 2 + 64);
    slot4.assign(f.GlyphData + 4 * 82, f.GlyphData + 4 * 82 + 2 + 48);
  });
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(stride, 82);
  EXPECT_EQ(size, 5 * 82);
  EXPECT_EQ(advance7, 7);
  EXPECT_EQ(slot1[0], 8);
  EXPECT_EQ(slot1[1], 8);
  EXPECT_EQ(slot1[2], 2);                  // glyph 1's colour
  EXPECT_EQ(slot1[2 + 62], 1);             // high nibble first
  EXPECT_EQ(slot1[2 + 63], 2);
  EXPECT_EQ(slot4[0], 6);                  // glyph 4 is class 1 again: 6 x 8
  EXPECT_EQ(slot4[1], 8);
  EXPECT_EQ(slot4[2 + 47], 2);
  EXPECT_EQ(l.exit_code, 0);
}

TEST(LoadFont, AMissingFileIsFalseAndAllocatesNothing) {
  testsupport::ScratchDir dir;
  testsupport::Run run(dir.Config());
  bool ok = true;
  uint32_t heap = 1;
  FontRecord font;
  run.Go([&] {
    pc::dos::ChDir("C:\\PILEMAX");
    ok = screens::LoadFont("PILEMAX.DAT", 54038, font);
    heap = pc::HeapInUse();
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(heap, 0u);
  EXPECT_EQ(font.GlyphData, nullptr);
}

TEST(LoadFont, DamagedBlocksEndThroughTheRunTimeError) {
  FontSpec bad_class = WideFont();
  bad_class.classes[3] = 5;
  FontSpec zero_class = WideFont();
  zero_class.classes[0] = 0;
  auto short_block = FontBlock(WideFont());
  short_block.resize(short_block.size() - 10);
  auto huge = FontBlock({{255, 255, 255, 255}, {255, 255, 255, 255}, {}});
  huge[0] = 2;  // two glyphs of 65,027 bytes each cannot be held
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"class byte 5", FontBlock(bad_class)},
      {"class byte 0", FontBlock(zero_class)},
      {"block cut short", short_block},
      {"header cut short", std::vector<uint8_t>(30, 1)},
      {"glyph data past 64 KB", huge},
  };
  for (const auto& [what, block] : cases) {
    const Loaded l = LoadAndDraw(block, 54038);
    EXPECT_EQ(l.exit_code, 100) << what;
    EXPECT_FALSE(l.ok) << what;
  }
}

TEST(DrawText, WidthsAndAlignment) {
  struct Case {
    std::string text;
    uint16_t x;
    uint8_t align;
    uint16_t first_x;  // where the first glyph lands
    uint16_t width;
  };
  const Case cases[] = {
      {"HI", 100, screens::AlignLeft, 100, 10},
      {"HI", 160, screens::AlignCentre, 155, 10},
      {"HI", 260, screens::AlignRight, 250, 10},
      {"HI", 100, 0, 100, 10},   // an unknown alignment draws left-aligned
      {"HI", 100, 7, 100, 10},
      {"MW", 50, screens::AlignLeft, 50, 18},
      {"A+", 50, screens::AlignLeft, 50, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screens::TextWidth(c.text), c.width) << c.text;
    const Loaded l = LoadAndDraw(FontBlock(WideFont()), 54038, [&](FontRecord& f) {
      screens::DrawText(c.x, 40, c.text, c.align, f);  // a font of the caller's
    });
    const int g0 = screens::TextGlyph(c.text[0]);
    const int g1 = screens::TextGlyph(c.text[1]);
    EXPECT_EQ(l.screen[40 * 320 + c.first_x - 1], 0) << c.text;
    EXPECT_EQ(l.screen[40 * 320 + c.first_x], g0 % 15 + 1) << c.text;
    // The second glyph starts at the first one's advance + 1 and overwrites
    // what the first drew past it; an advance of 8 leaves a gap column.
    const uint16_t second = uint16_t(c.first_x + screens::GlyphAdvance[g0] + 1);
    EXPECT_EQ(l.screen[40 * 320 + second - 1], screens::GlyphAdvance[g0] < 8 ? g0 % 15 + 1 : 0) << c.text;
    EXPECT_EQ(l.screen[40 * 320 + second], g1 % 15 + 1) << c.text;
    // Only the last glyph shows its whole 8-pixel cell.
    EXPECT_EQ(l.screen[47 * 320 + second + 7], 2) << c.text;
    EXPECT_EQ(l.screen[47 * 320 + second + 8], 0) << c.text;
  }
}

TEST(DrawText, BlanksAdvanceEightAndDrawNothing) {
  EXPECT_EQ(screens::TextWidth(""), 0);
  EXPECT_EQ(screens::TextWidth("   "), 24);
  EXPECT_EQ(screens::TextWidth("a"), 8);
  EXPECT_EQ(screens::TextWidth("@"), 8);
  EXPECT_EQ(screens::TextWidth(std::string(300, ' ')), 255 * 8);  // a ShortString's 255 characters
  for (const std::string text : {"", "   ", "a@~t"}) {
    const Loaded l = LoadAndDraw(FontBlock(WideFont()), 54038, [&](FontRecord& f) {
      screens::GameFont = f;
      screens::DrawText(100, 40, text, screens::AlignLeft);
      screens::GameFont = FontRecord{};
    });
    int drawn = 0;
    for (uint8_t v : l.screen) drawn += v != 0;
    EXPECT_EQ(drawn, 0) << text;
  }
}

TEST(DrawText, GlyphsTheFontDoesNotHoldDrawNothing) {
  // A font of three glyphs: "Z" (glyph 25) has no slot.
  const FontSpec spec{{8, 8, 8, 8}, {8, 8, 8, 8}, {1, 1, 1}};
  const Loaded l = LoadAndDraw(FontBlock(spec), 54038, [&](FontRecord& f) {
    screens::GameFont = f;
    screens::DrawText(0, 0, "ZZZ?", screens::AlignLeft);
    screens::DrawGlyph(0, 0, 255, f);
    screens::GameFont = FontRecord{};
  });
  int drawn = 0;
  for (uint8_t v : l.screen) drawn += v != 0;
  EXPECT_EQ(drawn, 0);
}

TEST(GlyphMappings, TextAndViewerTables) {
  struct Case {
    char c;
    int text, viewer;
  };
  const Case cases[] = {
      {'A', 0, 0},   {'Z', 25, 25},  {'1', 26, 26}, {'9', 34, 34},  {'0', 35, 35}, {'!', 36, 36},
      {'?', 37, 37}, {'/', 38, 38},  {'[', 39, 39}, {']', 40, 40},  {',', 41, 41}, {':', 42, 42},
      {'-', 43, 43}, {')', 44, 44},  {'.', 45, 45}, {'(', 46, 46},  {'=', 47, 47}, {'+', 48, -1},
      {'@', -1, 48}, {'~', -1, 49},  {'t', -1, 50}, {'m', -1, 51},  {'*', -1, 52}, {'|', -1, 53},
      {'#', -1, 54}, {'%', -1, 55},  {' ', -1, -1}, {'a', -1, -1},  {'T', 19, 19}, {'\xF9', -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screens::TextGlyph(c.c), c.text) << c.c;
    EXPECT_EQ(screens::ViewerGlyph(c.c), c.viewer) << c.c;
  }
  for (int g : {8, 36, 41, 42, 45, 55}) EXPECT_EQ(screens::GlyphAdvance[g], 2) << g;
  for (int g : {12, 22, 48, 49}) EXPECT_EQ(screens::GlyphAdvance[g], 8) << g;
  EXPECT_EQ(screens::GlyphAdvance[51], 7);
  EXPECT_EQ(screens::GlyphAdvance[53], 5);
  EXPECT_EQ(screens::GlyphAdvance[0], 6);
}

}  // namespace
