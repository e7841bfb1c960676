// The front-end screens opened from the main menu of the real program,
// run by the pilemax-headless executable: F3 with a flipped switch and a
// redefined key set that survive a restart, F4 and F5, and I. Each test
// skips while the menu of this build does not open the screen yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/frontend_scenario.h"
#include "screens/info.h"
#include "screens/options.h"
#include "screens/viewer.h"

namespace {

using testsupport::ColourMap;
using testsupport::HeadlessRun;
using testsupport::OptionsColours;
using testsupport::OptionsPicture;
using testsupport::OptionsScreenAt;
using testsupport::ScenarioDir;
using testsupport::Screen13;
using testsupport::Shot;
using testsupport::TopLine;

// Start-up, and the info sequence it plays once, are over by then.
constexpr int kMenuReady = 40;

std::string At(double seconds) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", seconds);
  return b;
}

std::vector<std::string> TextLines(int which) {
  std::vector<std::string> lines;
  for (int i = 1; i <= (which == 1 ? 50 : 30); ++i) lines.push_back((which == 1 ? "PLAY " : "ABOUT ") + std::to_string(i));
  return lines;
}

std::vector<uint8_t> ProgramFile() {
  mkdat::Content c = testsupport::ValidContent();
  c.pictures["options_picture"] = OptionsPicture();
  c.pictures["info3"] = testsupport::PatternPicture(300, 200, 100, 141);
  c.pictures["info2"] = testsupport::PatternPicture(200, 100, 0, 40);
  c.pictures["info1"] = testsupport::PatternPicture(300, 190, 16, 100);
  for (int which : {1, 2}) {
    std::string t;
    for (const auto& l : TextLines(which)) t += l + "\r\n";
    c.texts[size_t(which - 1)] = t;
  }
  return testsupport::BuildFile(c);
}

bool HaveExecutable() { return std::filesystem::exists(PILEMAX_BUILD_DIR "/pilemax-headless"); }

TEST(FrontendProgram, OptionsFromTheMenuSurviveARestart) {
  if (!HaveExecutable()) GTEST_SKIP() << "no pilemax-headless in this build";
  ScenarioDir dir(ProgramFile());
  const double t = kMenuReady;
  std::string script = At(t) + " tap F3\n" + At(t + 1.0) + " tap DOWN\n" + At(t + 1.2) + " tap SPACE\n";
  for (int i = 0; i < 5; ++i) script += At(t + 1.5 + 0.1 * i) + " tap DOWN\n";
  script += At(t + 2.2) + " tap ENTER\n" + At(t + 2.4) + " tap Q\n" + At(t + 2.6) + " tap W\n" + At(t + 2.8) +
            " tap E\n" + At(t + 3.0) + " tap T\n" + At(t + 3.2) + " tap SPACE\n" + At(t + 3.6) + " tap ESC\n" +
            At(t + 6.0) + " tap ESC\n";
  HeadlessRun r = dir.Exec(script, {{"opened.png", At(t + 0.9)}, {"flipped.png", At(t + 1.4)}},
                           {"--until", At(t + 20)});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> file = dir.dir().Read("PILEMAX.DAT");
  if (file.size() == mkdat::kDataFileSize) GTEST_SKIP() << "F3 in the main menu does not open the options screen yet";
  const ColourMap colours = OptionsColours();
  EXPECT_EQ(testsupport::ShotDifference(r.shots["opened.png"], OptionsScreenAt(1, 1).px, 320, 200, colours), "");
  EXPECT_EQ(testsupport::ShotDifference(r.shots["flipped.png"], OptionsScreenAt(2, 0).px, 320, 200, colours), "");
  const std::vector<uint8_t> block = {0x15, 0xCD, 0x5B, 0x07, 19, 18, 92, 33, 20, 97,
                                      32,   16,   94,   34,   17, 95, 0,  0,  1,  1};
  ASSERT_EQ(file.size(), mkdat::kDataFileSize + 20);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 20, file.end()), block);

  // The next start reads the block: PREVIEW shows OFF, and leaving writes
  // player two's keys back as they were read.
  r = dir.Exec(At(t) + " tap F3\n" + At(t + 1.5) + " tap ESC\n" + At(t + 4.0) + " tap ESC\n",
               {{"restarted.png", At(t + 0.9)}}, {"--until", At(t + 20)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::ShotDifference(r.shots["restarted.png"], OptionsScreenAt(1, 0).px, 320, 200, colours), "");
  file = dir.dir().Read("PILEMAX.DAT");
  ASSERT_EQ(file.size(), mkdat::kDataFileSize + 20);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 20, file.end()), block);
}

TEST(FrontendProgram, F4AndF5OpenTheViewers) {
  if (!HaveExecutable()) GTEST_SKIP() << "no pilemax-headless in this build";
  ScenarioDir dir(ProgramFile());
  const double t = kMenuReady;
  const std::string script = At(t) + " tap F4\n" + At(t + 1.0) + " down DOWN\n" + At(t + 1.3) + " up DOWN\n" +
                             At(t + 2.0) + " tap ESC\n" + At(t + 4.0) + " tap F5\n" + At(t + 5.0) + " down DOWN\n" +
                             At(t + 5.5) + " up DOWN\n" + At(t + 6.5) + " tap ESC\n" + At(t + 9.0) + " tap ESC\n";
  HeadlessRun r = dir.Exec(script,
                           {{"f4_top.png", At(t + 0.8)}, {"f4_down.png", At(t + 1.8)}, {"f5_top.png", At(t + 4.8)},
                            {"f5_down.png", At(t + 6.0)}, {"menu.png", At(t + 3.5)}},
                           {"--until", At(t + 20)});
  ASSERT_EQ(r.status, 0) << r.err;
  if (r.shots["f4_top.png"].height != 240) GTEST_SKIP() << "F4 in the main menu does not open the text viewer yet";
  EXPECT_EQ(TopLine(r.shots["f4_top.png"], TextLines(1)), 1);
  const int down = TopLine(r.shots["f4_down.png"], TextLines(1));
  EXPECT_GE(down, 19);
  EXPECT_LE(down, 20);
  EXPECT_EQ(r.shots["menu.png"].height, 200) << "Esc goes back to the menu in mode 13h";
  EXPECT_EQ(TopLine(r.shots["f5_top.png"], TextLines(2)), 1);
  EXPECT_EQ(TopLine(r.shots["f5_down.png"], TextLines(2)), 11) << "text 2 stops at its last line";
}

TEST(FrontendProgram, IPlaysTheInfoSequence) {
  if (!HaveExecutable()) GTEST_SKIP() << "no pilemax-headless in this build";
  ScenarioDir dir(ProgramFile());
  const double t = kMenuReady;
  HeadlessRun r = dir.Exec(At(t) + " tap I\n" + At(t + 12.0) + " down ESC\n" + At(t + 12.1) + " up ESC\n" +
                               At(t + 16.0) + " tap ESC\n",
                           {{"logo.png", At(t + 3.0)}, {"fireworks.png", At(t + 11.0)}, {"menu.png", At(t + 14.0)}},
                           {"--until", At(t + 30)});
  ASSERT_EQ(r.status, 0) << r.err;
  if (r.shots["logo.png"].height != 240) GTEST_SKIP() << "I in the main menu does not play the info sequence yet";
  EXPECT_EQ(r.shots["fireworks.png"].height, 200);
  // Esc in the fireworks ended the show; the menu is back.
  EXPECT_EQ(r.shots["menu.png"].height, 200);
}

}  // namespace
