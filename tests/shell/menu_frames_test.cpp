// Frames of the main menu and its title screen, taken while the whole
// program runs on the fixture data file: backdrop, logo fade, headings tile
// by tile, score and credits lines, wipes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "assets/catalog.h"
#include "shell/timer.h"
#include "video/tiles.h"
#include "pc/pc.h"
#include "screens/highscores.h"
#include "shell/fixture_data.h"
#include "support/support.h"
#include "shell/program.h"
#include "video/timer.h"

namespace {

using testsupport::FixtureMenuPalette;

struct Frame {
  std::vector<uint8_t> pixels;  // 64,000 palette indexes
  std::array<uint8_t, 768> dac;
  int Pixel(int x, int y) const { return pixels[y * 320 + x]; }
  std::array<uint8_t, 3> Colour(int index) const { return {dac[index * 3], dac[index * 3 + 1], dac[index * 3 + 2]}; }
};

// Runs the program into its title screen and keeps the first frame shown
// at each title tick in `ticks`.
class MenuFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::ScratchDir dir;
    dir.Write("PILEMAX.DAT", testsupport::FixtureDataFile());
    dir.WriteSilentSoundConfig();
    pc::MachineConfig config = dir.Config();
    testsupport::Run run(config);
    // A short Esc ends the info sequence that start-up plays before the
    // menu; its release is no menu key.
    run.At(1 * pc::kSecond, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kEsc); });
    run.At(1 * pc::kSecond + 50 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyUp(pc::key::kEsc); });
    const std::vector<int> wanted = {1, 16, 25, 26, 105, 106, 107, 117, 499, 500, 510, 600, 601, 610, 1000, 1010};
    bool title_running = false;
    run.host.on_frame = [&](pc::Machine& m) {
      if (!m.vga.Graphics() || shell::TimerInstalled == 0) return;
      // The title screen starts when the menu sets TickCount to 0 after its fade.
      if (!title_running && assets::MenuImages[3].Pixels != nullptr) title_running = true;
      if (!title_running) return;
      const int t = video::TickCount;
      for (int w : wanted)
        if (w == t && !frames_->count(w)) {
          Frame f;
          f.pixels.assign(m.vga.Vram(), m.vga.Vram() + 64000);
          f.dac = m.vga.Dac();
          (*frames_)[w] = f;
        }
      if (frames_->count(1010) && !esc_sent_) {
        esc_sent_ = true;
        m.keyboard.KeyDown(pc::key::kEsc);
      }
    };
    run.machine().PowerOffAt(120 * pc::kSecond);
    result_ = run.Go([] { shell::ProgramMain(); });
    run.host.on_frame = nullptr;
    tile_order_.assign(video::TileOrder, video::TileOrder + 81);
  }
  static void TearDownTestSuite() { frames_->clear(); }

  static const Frame& At(int tick) {
    EXPECT_TRUE(frames_->count(tick)) << "no frame at tick " << tick;
    Frame& f = (*frames_)[tick];
    if (f.pixels.empty()) f.pixels.assign(64000, 0);  // a missing frame fails the checks, never reads past the end
    return f;
  }
  static bool LineDrawn(const Frame& f, int line) {
    const int y = 63 + 12 * line;
    bool right = false;
    for (int x = 240; x < 253; ++x) right = right || f.Pixel(x, y) == testsupport::kFontColour;
    return f.Pixel(117, y) == testsupport::kFontColour && right;
  }
  static int HeadingTiles(const Frame& f, int left, int base) {
    int n = 0;
    for (int v = 0; v < 80; ++v) n += f.Pixel(left + (v % 16) * 11 + 5, 10 + (v / 16) * 11 + 5) == base + v;
    return n;
  }

  static inline std::map<int, Frame>* frames_ = new std::map<int, Frame>;
  static inline bool esc_sent_ = false;
  static inline pc::RunResult result_;
  static inline std::vector<uint8_t> tile_order_;
};

TEST_F(MenuFrames, TheProgramEndsNormallyAfterTheCycle) {
  EXPECT_EQ(result_.end, pc::RunResult::End::kExit);
  EXPECT_EQ(result_.exit_code, 0);
}

TEST_F(MenuFrames, BackdropAndMenuPaletteAfterTheFadeIn) {
  const Frame& f = At(25);
  const auto palette = FixtureMenuPalette();
  for (int y : {100, 199})
    for (int x = 0; x < 320; x += 7) EXPECT_EQ(f.Pixel(x, y), testsupport::kBackdropBase + x / 32) << x << "," << y;
  // Entries 0..63 come from the menu's 16-step fade, which lands exactly;
  // 64..255 from the logo's 20-step fade, which may end one below.
  for (int i = 0; i < 256; ++i) {
    if (i == 2 || i == 4) continue;
    for (int k = 0; k < 3; ++k) {
      const int want = palette[i * 3 + k], got = f.dac[i * 3 + k];
      if (i < 64) {
        EXPECT_EQ(got, want) << i << "/" << k;
      } else {
        EXPECT_TRUE(got == want || got == want - 1) << i << "/" << k << ": " << got << " for " << want;
      }
    }
  }
  EXPECT_EQ(f.Colour(4), (std::array<uint8_t, 3>{27, 27, 27}));
  EXPECT_EQ(f.Colour(2), (std::array<uint8_t, 3>{45, 45, 45}));
}

TEST_F(MenuFrames, TheLogoFadesInOverTheBackdrop) {
  const Frame& first = At(1);
  const Frame& middle = At(16);
  const Frame& done = At(25);
  EXPECT_EQ(first.Pixel(86, 0), testsupport::kLogoColour);
  EXPECT_EQ(first.Pixel(86 + testsupport::kLogoWidth - 1, testsupport::kLogoHeight - 1), testsupport::kLogoColour);
  EXPECT_EQ(first.Pixel(85, 0), testsupport::kBackdropBase + 85 / 32);
  EXPECT_EQ(first.Pixel(86, testsupport::kLogoHeight), testsupport::kBackdropBase + 86 / 32);
  const auto palette = FixtureMenuPalette();
  const int c = testsupport::kLogoColour;
  EXPECT_EQ(first.Colour(c), (std::array<uint8_t, 3>{0, 0, 0}));  // entries 64..255 start black
  const auto mid = middle.Colour(c);
  EXPECT_GT(int(mid[1]) + mid[2], 0);
  EXPECT_LT(mid[1], palette[c * 3 + 1]);
  for (int k = 0; k < 3; ++k) EXPECT_LE(palette[c * 3 + k] - done.dac[c * 3 + k], 1) << k;
  // Entries below 64 never take part in the logo's fade.
  EXPECT_EQ(first.Colour(20), (std::array<uint8_t, 3>{palette[60], palette[61], palette[62]}));
}

TEST_F(MenuFrames, HeadingOneComesTileByTileThenTheScoreLines) {
  EXPECT_EQ(HeadingTiles(At(25), 98, testsupport::kHeading1Base), 0);
  EXPECT_EQ(HeadingTiles(At(26), 98, testsupport::kHeading1Base), 1);
  const int v = tile_order_[1];
  EXPECT_EQ(At(26).Pixel(98 + (v % 16) * 11, 10 + (v / 16) * 11), testsupport::kHeading1Base + v);
  EXPECT_EQ(HeadingTiles(At(105), 98, testsupport::kHeading1Base), 80);
  EXPECT_EQ(At(105).Pixel(98 + 175, 64), testsupport::kHeading1Base + 79);
  EXPECT_FALSE(LineDrawn(At(106), 1));
  EXPECT_TRUE(LineDrawn(At(107), 1));
  for (int n = 1; n <= 10; ++n) EXPECT_TRUE(LineDrawn(At(117), n)) << n;
  EXPECT_TRUE(LineDrawn(At(499), 10));
}

TEST_F(MenuFrames, WipesBlankTheTextAreaLineByLine) {
  EXPECT_FALSE(LineDrawn(At(500), 1));
  EXPECT_TRUE(LineDrawn(At(500), 2));
  const Frame& wiped = At(510);
  for (int y = 75; y <= 194; ++y)
    for (int x = 117; x < 253; ++x) ASSERT_EQ(wiped.Pixel(x, y), 0) << x << "," << y;
  // Around the text area the backdrop stays.
  EXPECT_EQ(wiped.Pixel(116, 100), testsupport::kBackdropBase + 116 / 32);
  EXPECT_EQ(wiped.Pixel(253, 100), testsupport::kBackdropBase + 253 / 32);
  EXPECT_EQ(wiped.Pixel(200, 195), testsupport::kBackdropBase + 200 / 32);
}

TEST_F(MenuFrames, HeadingTwoAndTheCreditsThenTheCycleStartsAgain) {
  EXPECT_EQ(HeadingTiles(At(600), 97, testsupport::kHeading2Base), 80);  // the last tile at 600
  EXPECT_TRUE(LineDrawn(At(600), 1));
  EXPECT_FALSE(LineDrawn(At(600), 2));
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(LineDrawn(At(610), n)) << n;
  EXPECT_FALSE(LineDrawn(At(610), 6));
  EXPECT_TRUE(LineDrawn(At(1000), 2));
  EXPECT_FALSE(LineDrawn(At(1010), 5));
}

}  // namespace
