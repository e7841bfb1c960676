// The program from start-up to farewell through pilemax-headless, as a
// person running it sees it: standard output, pictures at chosen times,
// exit status and the files left behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "shell/fixture_data.h"
#include "support/support.h"

namespace {

using testsupport::ScratchDir;

using testsupport::Headless;
using testsupport::Picture;
using testsupport::RunHeadless;

Picture LoadShot(const ScratchDir& dir, const std::string& name) {
  const Picture p = testsupport::ReadPng(dir / name);
  EXPECT_TRUE(p.ok) << name;
  return p;
}

// The colour a palette index of the fixture shows at full brightness.
std::array<uint8_t, 3> FixtureColour(int index) {
  const auto p = testsupport::FixtureMenuPalette();
  auto scale = [](uint8_t v) { return uint8_t(v << 2 | v >> 4); };
  return {scale(p[index * 3]), scale(p[index * 3 + 1]), scale(p[index * 3 + 2])};
}
// Entries 64..255 reach the menu palette through a 20-step fade whose
// rounding may leave a component one DAC step below.
bool FadedTo(std::array<uint8_t, 3> shown, int index) {
  const auto p = testsupport::FixtureMenuPalette();
  for (int k = 0; k < 3; ++k) {
    const int v = p[index * 3 + k];
    const int lower = v > 0 ? v - 1 : 0;
    if (shown[k] != uint8_t(v << 2 | v >> 4) && shown[k] != uint8_t(lower << 2 | lower >> 4)) return false;
  }
  return true;
}
constexpr std::array<uint8_t, 3> kTextGrey = {109, 109, 109};  // colour 4 = (27, 27, 27)

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class SpineScenario : public ::testing::Test {
 protected:
  // Sound stored as off: no dialogue and no card tests on the text screen.
  void SetUp() override {
    dir_.Write("PILEMAX.DAT", testsupport::FixtureDataFile());
    dir_.WriteSilentSoundConfig();
  }
  ScratchDir dir_;
};

TEST_F(SpineScenario, TheThreeFailedChecks) {
  Headless h = RunHeadless(dir_, "--xms-kb 599");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out,
            "Error: You need at least 600 kB XMS memory to run this game!\r\n"
            "       Reboot your computer loading only HIMEM.SYS\r\n");
  h = RunHeadless(dir_, "--xms-kb 0");
  EXPECT_TRUE(Contains(h.out, "600 kB XMS"));
  h = RunHeadless(dir_, "--no-vga");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, "Error: You need a VGA-card to run this game!\r\n");
  ScratchDir empty;
  h = RunHeadless(empty, "");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out,
            "Error: Pilemax data file not found (PILEMAX.DAT)!\r\n"
            "       The file must be located in the same\r\n"
            "       directory as PILEMAX.EXE!\r\n");
  EXPECT_FALSE(dir_.Exists("pilemax.hsc"));
}

TEST_F(SpineScenario, IntroLoadingBarMenuAndFarewell) {
  // The Esc at 1 s ends the info sequence that follows loading; the menu
  // is up about 1.3 s in.
  const Headless h = RunHeadless(dir_, "--until 60 --shot 6=@/scores.png --shot 15=@/credits.png --shot 22.2=@/wiped.png",
                                 "1 tap ESC\n23 tap ESC\n");
  EXPECT_EQ(h.status, 0) << h.err;
  EXPECT_EQ(h.out.rfind("Norvalis presents PILEMAX - The Building of a Masterpiece.\r\n\r\n  \"", 0), 0u);
  // The caption, the closing bracket put 21 cells on, then the 21 dots that
  // fill those cells, and nothing else until the farewell.
  const std::string bar = "Loading n` decrunching data []" + std::string(21, '\xF9');
  const size_t at = h.out.find(bar);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(h.out.substr(at + bar.size()),
            "\"A masterpiece is only a pile that somebody refused to leave.\"\r\n\r\nBe well! / Norvalis 1995\r\n");
  EXPECT_EQ(dir_.Read("pilemax.hsc").size(), 147u);

  // Heading 1 with the ten score lines; heading 2 with five credits lines;
  // then the text area wiped while heading 1 comes again.
  const Picture scores = LoadShot(dir_, "scores.png");
  ASSERT_EQ(scores.width, 320);
  ASSERT_EQ(scores.height, 200);
  EXPECT_EQ(scores.At(10, 100), FixtureColour(testsupport::kBackdropBase));
  EXPECT_EQ(scores.At(300, 190), FixtureColour(testsupport::kBackdropBase + 9));
  EXPECT_TRUE(FadedTo(scores.At(100, 5), testsupport::kLogoColour));
  for (int v : {0, 17, 79}) EXPECT_TRUE(FadedTo(scores.At(98 + (v % 16) * 11 + 3, 10 + (v / 16) * 11 + 3), 80 + v)) << v;
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(scores.At(117, 63 + 12 * n), kTextGrey) << n;

  const Picture credits = LoadShot(dir_, "credits.png");
  for (int v : {0, 40, 79}) EXPECT_TRUE(FadedTo(credits.At(97 + (v % 16) * 11 + 3, 10 + (v / 16) * 11 + 3), 160 + v)) << v;
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(credits.At(117, 63 + 12 * n), kTextGrey) << n;
  EXPECT_EQ(credits.At(117, 63 + 12 * 6), FixtureColour(0));

  const Picture wiped = LoadShot(dir_, "wiped.png");
  for (int y = 75; y <= 194; y += 7)
    for (int x = 117; x < 253; x += 9) ASSERT_EQ(wiped.At(x, y), FixtureColour(0)) << x << "," << y;
  EXPECT_EQ(wiped.At(116, 100), FixtureColour(testsupport::kBackdropBase + 116 / 32));
}

TEST_F(SpineScenario, AGameLeftWithEscAndYRebuildsTheMenu) {
  // F1 starts a game; Esc asks, Y leaves it; the menu is rebuilt from black
  // and runs on until Esc.
  // The Esc at 1 s ends the info sequence first.
  const Headless h = RunHeadless(dir_, "--until 60 --shot 4.9=@/before.png --shot 6.5=@/game.png --shot 13=@/running.png",
                                 "1 tap ESC\n5 tap F1\n7 tap ESC\n8 tap Y\n15 tap ESC\n");
  EXPECT_EQ(h.status, 0) << h.err;
  EXPECT_TRUE(Contains(h.out, "Be well! / Norvalis 1995"));
  const auto full = FixtureColour(testsupport::kBackdropBase);
  EXPECT_EQ(LoadShot(dir_, "before.png").At(10, 100), full);
  EXPECT_NE(LoadShot(dir_, "game.png").At(10, 100), full);  // the game screen
  const Picture running = LoadShot(dir_, "running.png");
  EXPECT_EQ(running.At(10, 100), full);
  EXPECT_EQ(running.At(117, 75), kTextGrey);
}

TEST_F(SpineScenario, ADamagedDataFileEndsWithTheErrorLine) {
  // The game backdrop's chunk (dot 9) claims an unpacked length of 16 MB.
  std::vector<uint8_t> file = testsupport::FixtureDataFile();
  const size_t trailer = 9752 + 5007 - 4;
  file[trailer] = file[trailer + 1] = file[trailer + 2] = 0xFF;
  dir_.Write("PILEMAX.DAT", file);
  const std::vector<uint8_t> scores(147, 0x33);
  dir_.Write("pilemax.hsc", scores);
  const Headless h = RunHeadless(dir_, "--until 60");
  EXPECT_EQ(h.status, 0) << h.err;
  const std::string end = std::string(9, '\xF9') + "Abnormal termination! Error code #100\r\n";
  EXPECT_TRUE(h.out.size() > end.size() && h.out.substr(h.out.size() - end.size()) == end)
      << h.out.substr(h.out.size() > 80 ? h.out.size() - 80 : 0);
  EXPECT_FALSE(Contains(h.out, "Runtime error"));
  // The table was loaded before the failure: it is written at exit.
  EXPECT_EQ(dir_.Read("pilemax.hsc").size(), 147u);
}

TEST_F(SpineScenario, ADamagedHighScoreFileEndsWithTheErrorLineAndIsKept) {
  const std::vector<uint8_t> scores(100, 0x33);
  dir_.Write("pilemax.hsc", scores);
  const Headless h = RunHeadless(dir_, "--until 60");
  EXPECT_EQ(h.status, 0) << h.err;
  EXPECT_TRUE(Contains(h.out, "\xF9\xF9\xF9" "Abnormal termination! Error code #100\r\n"));
  EXPECT_EQ(dir_.Read("pilemax.hsc"), scores);
}

}  // namespace
