// The title screen's tile order and its tick table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "assets/catalog.h"
#include "video/tiles.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "support/support.h"
#include "shell/program.h"
#include "shell/title.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace {

TEST(TileOrder, IsAPermutationWhoseFirstTileIsNeverZero) {
  int zero_placed_after_a_wrap = 0;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    pc::RandSeed = seed * 2654435761u;
    video::PrepareTileOrder();
    std::vector<int> v(video::TileOrder + 1, video::TileOrder + 81);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 80; ++i) ASSERT_EQ(sorted[i], i) << "seed " << seed;
    EXPECT_NE(v[0], 0) << "seed " << seed;
    // Tile 0 is only reached by stepping past 79.
    const auto zero = std::find(v.begin(), v.end(), 0) - v.begin();
    const bool wrapped = std::any_of(v.begin(), v.begin() + zero, [](int t) { return t == 79; });
    zero_placed_after_a_wrap += wrapped;
    EXPECT_TRUE(wrapped) << "seed " << seed;
  }
  EXPECT_EQ(zero_placed_after_a_wrap, 300);
}

TEST(CopyTile11, CopiesOpaqueRowsAndStaysInsideItsSource) {
  testsupport::Run run;
  std::vector<uint8_t> screen(0x10000);
  run.Go([&] {
    video::InitVideo();
    video::SetVideoMode(0x13);
    pc::MemFill(pc::Far{0xA000, 0}, 0xEE, 0x10000);
    std::vector<uint8_t> source(20 * 11, 0);
    source[0] = 5;
    source[10 * 20 + 10] = 6;
    video::CopyTile11(100, 0, 20, source.data(), uint32_t(source.size()));
    // A source that ends after four rows of the tile: the rest stays.
    video::CopyTile11(50 * 320, 0, 20, source.data(), 3 * 20 + 5);
    pc::MemRead(screen.data(), pc::Far{0xA000, 0}, 0x10000);
  });
  int written = 0;
  for (uint8_t v : screen) written += v != 0xEE;
  EXPECT_EQ(written, 121 + 3 * 11 + 5);
  EXPECT_EQ(screen[100], 5);
  EXPECT_EQ(screen[100 + 10 * 320 + 10], 6);
  EXPECT_EQ(screen[100 + 11], 0xEE);
  EXPECT_EQ(screen[50 * 320 + 3 * 320 + 4], 0);
  EXPECT_EQ(screen[50 * 320 + 3 * 320 + 5], 0xEE);
}

// The title screen's pictures: headings of 176 x 55 whose pixels name their
// tile (tile number + 1 for heading 1, + 101 for heading 2), and a 2 x 2
// font of colour 4 so text lines show.
class TitleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    glyphs_.resize(49 * 6);
    for (int g = 0; g < 49; ++g) {
      glyphs_[g * 6] = 2;
      glyphs_[g * 6 + 1] = 2;
      std::fill(&glyphs_[g * 6 + 2], &glyphs_[g * 6 + 6], 4);
    }
    screens::GameFont.GlyphCount = 49;
    screens::GameFont.GlyphStride = 6;
    screens::GameFont.DataSize = uint16_t(glyphs_.size());
    screens::GameFont.GlyphData = glyphs_.data();
    screens::SetDefaultHighScores();
    for (auto& image : assets::MenuImages) image = {};
    pc::RandSeed = 12345;
    video::PrepareTileOrder();
  }
  void TearDown() override {
    screens::GameFont = {};
    for (auto& image : assets::MenuImages) image = {};
  }

  static void MakeHeading(assets::ImageRecord& image, int base) {
    image.Width = 176;
    image.Height = 55;
    image.Size = 176 * 55 + 5;
    image.Pixels = pc::GetMem(image.Size);
    for (int y = 0; y < 55; ++y)
      for (int x = 0; x < 176; ++x) image.Pixels[y * 176 + x] = uint8_t(base + (y / 11) * 16 + x / 11);
  }

  // Runs the title screen's steps for the ticks given, in order, and returns
  // the screen after each of the `snapshots` ticks.
  std::vector<std::vector<uint8_t>> Steps(const std::vector<int>& ticks, const std::set<int>& snapshots,
                                          const std::function<void()>& prepare = nullptr) {
    std::vector<std::vector<uint8_t>> shots;
    testsupport::Run run;
    run.Go([&] {
      memory::InitXms();
      video::InitVideo();
      video::SetVideoMode(0x13);
      memory::XmsHandle = memory::XmsAllocate(600);
      assets::ImageRecord& logo = assets::MenuImages[2];
      logo.Width = 148;
      logo.Height = 10;
      logo.Size = 148 * 10 + 5;
      logo.Pixels = pc::GetMem(logo.Size);
      std::fill(logo.Pixels, logo.Pixels + logo.Size, uint8_t(200));
      memory::ParkImage(logo, memory::XmsHandle);
      MakeHeading(assets::MenuImages[3], 1);
      MakeHeading(assets::MenuImages[4], 101);
      if (prepare) prepare();
      for (int t : ticks) {
        video::TickCount = uint16_t(t);
        video::PaletteStepFlag = 1;  // one call per tick
        shell::TitleStep();
        if (snapshots.count(t)) {
          std::vector<uint8_t> screen(64000);
          pc::MemRead(screen.data(), pc::Far{0xA000, 0}, 64000);
          shots.push_back(std::move(screen));
        }
      }
      after_ = video::TickCount;
    });
    return shots;
  }

  static int Pixel(const std::vector<uint8_t>& s, int x, int y) { return s[y * 320 + x]; }
  static bool TextRowsDrawn(const std::vector<uint8_t>& s, int line) {
    const int y = 63 + 12 * line;
    bool right = false;  // the right text ends at x = 253 minus its last gap
    for (int x = 240; x < 253; ++x) right = right || Pixel(s, x, y) == 4;
    return Pixel(s, 117, y) == 4 && right;
  }
  // Which tiles of a heading stand on the screen (from its top-left corner).
  static std::set<int> Tiles(const std::vector<uint8_t>& s, int left, int base) {
    std::set<int> tiles;
    for (int v = 0; v < 80; ++v)
      if (Pixel(s, left + (v % 16) * 11 + 5, 10 + (v / 16) * 11 + 5) == base + v) tiles.insert(v);
    return tiles;
  }

  std::vector<uint8_t> glyphs_;
  uint16_t after_ = 0;
};

TEST_F(TitleScreen, TheLogoIsDrawnDuringTheFirstTwoTicks) {
  const auto shots = Steps({0, 1, 2}, {1});
  EXPECT_EQ(Pixel(shots[0], 86, 0), 200);
  EXPECT_EQ(Pixel(shots[0], 86 + 147, 9), 200);
  EXPECT_EQ(Pixel(shots[0], 86 + 148, 9), 0);
  EXPECT_EQ(Pixel(shots[0], 85, 0), 0);
  EXPECT_EQ(video::FadeStepsLeft, 19);  // the fade's first step at tick 2
  EXPECT_EQ(video::FadeFirst, 64);
  EXPECT_EQ(video::FadeLast, 255);
}

TEST_F(TitleScreen, HeadingOneTileByTileThenTheScores) {
  std::vector<int> ticks;
  for (int t = 24; t <= 116; ++t) ticks.push_back(t);
  const auto shots = Steps(ticks, {25, 26, 105, 106, 107, 116});
  EXPECT_TRUE(Tiles(shots[0], 98, 1).empty());
  EXPECT_EQ(Tiles(shots[1], 98, 1), std::set<int>{video::TileOrder[1]});
  EXPECT_EQ(Tiles(shots[2], 98, 1).size(), 80u);
  // Each tile sits 11 pixels from the next: check one's corners exactly.
  const int v = video::TileOrder[1];
  EXPECT_EQ(Pixel(shots[2], 98 + (v % 16) * 11, 10 + (v / 16) * 11), 1 + v);
  EXPECT_EQ(Pixel(shots[2], 98 + 175, 10 + 54), 1 + 79);
  EXPECT_FALSE(TextRowsDrawn(shots[3], 1));
  EXPECT_TRUE(TextRowsDrawn(shots[4], 1));   // line 1 at tick 107
  EXPECT_FALSE(TextRowsDrawn(shots[4], 2));
  for (int n = 1; n <= 10; ++n) EXPECT_TRUE(TextRowsDrawn(shots[5], n)) << n;
}

TEST_F(TitleScreen, TheWipesBlankRows75To194LineByLine) {
  std::vector<int> ticks;
  for (int t = 500; t <= 509; ++t) ticks.push_back(t);
  const auto shots = Steps(ticks, {500, 509}, [] { video::FillRect(100, 60, 270, 200, 9); });
  auto row_blank = [](const std::vector<uint8_t>& s, int y) {
    for (int x = 117; x < 253; ++x)
      if (s[y * 320 + x] != 0) return false;
    return true;
  };
  // Tick 500 wipes line 1, rows 75..86.
  for (int y = 75; y <= 86; ++y) EXPECT_TRUE(row_blank(shots[0], y)) << y;
  EXPECT_FALSE(row_blank(shots[0], 87));
  // After tick 509 exactly rows 75..194 are blank, between x = 117 and 252.
  for (int y = 60; y < 200; ++y) EXPECT_EQ(row_blank(shots[1], y), y >= 75 && y <= 194) << y;
  for (int y = 75; y <= 194; ++y) {
    EXPECT_EQ(Pixel(shots[1], 116, y), 9) << y;
    EXPECT_EQ(Pixel(shots[1], 253, y), 9) << y;
  }
}

TEST_F(TitleScreen, AtTick600TheLastTileAndTheFirstCreditsLine) {
  std::vector<int> ticks;
  for (int t = 520; t <= 610; ++t) ticks.push_back(t);
  const auto shots = Steps(ticks, {599, 600, 609});
  EXPECT_EQ(Tiles(shots[0], 97, 101).size(), 79u);
  EXPECT_EQ(Tiles(shots[1], 97, 101).size(), 80u);
  EXPECT_FALSE(TextRowsDrawn(shots[0], 1));
  EXPECT_TRUE(TextRowsDrawn(shots[1], 1));
  EXPECT_FALSE(TextRowsDrawn(shots[1], 2));
  // Credits lines 6..10 are empty.
  EXPECT_TRUE(TextRowsDrawn(shots[2], 5));
  EXPECT_FALSE(TextRowsDrawn(shots[2], 6));
}

TEST_F(TitleScreen, ATickWithoutACallIsSkippedAndTheCycleRestartsAt24) {
  std::vector<int> ticks;
  for (int t = 24; t <= 105; ++t)
    if (t != 40) ticks.push_back(t);
  ticks.push_back(1011);
  const auto shots = Steps(ticks, {105});
  const auto placed = Tiles(shots[0], 98, 1);
  EXPECT_EQ(placed.size(), 79u);
  EXPECT_FALSE(placed.count(video::TileOrder[40 - 25]));
  EXPECT_EQ(after_, 24);
}

TEST(Credits, HandlesAndRolesFitBesideEachOther) {
  const char* roles[] = {"...CODING", "...CODING TOO", "...TUNES", "...GFX", "...GFX TOO"};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(shell::Credits[n].right, roles[n - 1]);
    EXPECT_FALSE(shell::Credits[n].left.empty());
    EXPECT_LE(shell::Credits[n].left.size(), 30u);
    for (char c : shell::Credits[n].left) EXPECT_NE(screens::TextGlyph(c), screens::kBlank) << n;
  }
  for (int n = 6; n <= 10; ++n) {
    EXPECT_TRUE(shell::Credits[n].left.empty());
    EXPECT_TRUE(shell::Credits[n].right.empty());
  }
}

}  // namespace
