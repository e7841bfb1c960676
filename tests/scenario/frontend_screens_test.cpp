// The front-end screens run by the headless runner with input scripts and
// pictures at chosen times, on a program that sets the machine up as the
// start-up does before the menu (options block, font, keyboard handler,
// timer, mode 13h) and then opens the screens of a plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/datafile.h"
#include "assets/reboot.h"
#include "scenario/frontend_scenario.h"
#include "pc/pc.h"
#include "screens/info.h"
#include "screens/options.h"
#include "screens/viewer.h"
#include "shell/timer.h"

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

// ---- the content ----------------------------------------------------------

const mkdat::Picture& LogoPicture() {
  static const mkdat::Picture p = testsupport::PatternPicture(300, 200, 100, 141);
  return p;
}
const mkdat::Picture& FireworksPicture() {
  static const mkdat::Picture p = testsupport::PatternPicture(200, 100, 0, 40);
  return p;
}
const mkdat::Picture& NamesPicture() {
  static const mkdat::Picture p = testsupport::PatternPicture(300, 190, 16, 100);
  return p;
}

std::vector<std::string> TextLines(int which) {
  std::vector<std::string> lines;
  const int n = which == 1 ? 60 : 32;
  for (int i = 1; i <= n; ++i) {
    std::string l = (which == 1 ? "HOW TO PLAY " : "ABOUT ") + std::to_string(i);
    if (i % 5 == 0) l = "";
    if (i % 7 == 0) l += " (@ ~ # %)";
    lines.push_back(l);
  }
  return lines;
}

std::string TextOf(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\r\n";
  return t;
}

std::vector<uint8_t> ScenarioFile() {
  mkdat::Content c = testsupport::ValidContent();
  c.pictures["options_picture"] = OptionsPicture();
  c.pictures["info3"] = LogoPicture();
  c.pictures["info2"] = FireworksPicture();
  c.pictures["info1"] = NamesPicture();
  c.texts[0] = TextOf(TextLines(1));
  c.texts[1] = TextOf(TextLines(2));
  return testsupport::BuildFile(c);
}

// ---- the program ------------------------------------------------------------

std::vector<std::string> g_plan;

std::string Ms(pc::Time t) { return std::to_string(t / pc::kMillisecond); }

void ScreensProgram() {
  pc::dos::ChDir("C:\\PILEMAX");
  assets::SetDefaultOptions();
  video::InitPalette();
  video::InitVideo();
  pc::RandSeed = 1995;
  assets::RebootTicks = 0;
  assets::RebootLimit = 65535;
  assets::ReadOptions();
  screens::GameFont = screens::FontRecord{};
  screens::LoadFont("PILEMAX.DAT", assets::kFontBlock.offset, screens::GameFont);
  input::ClearKeyStates();  // all 0 at a fresh start (the tests share one process)
  input::InstallKeyboard();
  input::SetKeyboardLeds(1, 0, 0);
  shell::InstallTimer();
  video::SetVideoMode(0x13);
  const uint32_t heap = pc::HeapInUse();
  for (const std::string& step : g_plan) {
    if (step == "options") screens::OptionsScreen();
    if (step == "viewer1") screens::TextViewer(1);
    if (step == "viewer2") screens::TextViewer(2);
    if (step == "info") screens::InfoSequence();
    pc::Registers r;
    r.ax = 0x0F00;  // video BIOS: current mode
    pc::Intr(0x10, r);
    pc::WriteLn(step + " ended at " + Ms(pc::M().Now()) + " in mode " + std::to_string(r.al()));
  }
  std::string keys = "keys";
  for (int s = 1; s <= 3; ++s) {
    for (const uint8_t* set : {assets::MoveLeftKeys, assets::MoveRightKeys, assets::RotateKeys, assets::DropKeys})
      keys += " " + std::to_string(set[s]);
    keys += s < 3 ? " |" : "";
  }
  pc::WriteLn(keys);
  pc::WriteLn("switches " + std::to_string(assets::TwoPlayerPenalty) + " " + std::to_string(assets::ShowPreview) +
              " " + std::to_string(assets::RandomRebootEnabled) + " " + std::to_string(assets::RepeatingKeys));
  pc::WriteLn("heap " + std::to_string(pc::HeapInUse() - heap));
  shell::RestoreTimer();
  input::RestoreKeyboard();
  screens::FreeFont(screens::GameFont);
  // The tests share one process: leave the tick counters as a fresh start
  // has them, for the tests that count ticks from there.
  video::TickCount = 0;
  video::PaceTicks = 0;
}

HeadlessRun RunPlan(const ScenarioDir& dir, std::vector<std::string> plan, const std::string& script,
                    const std::map<std::string, std::string>& shots) {
  g_plan = std::move(plan);
  HeadlessRun r = dir.Run(&ScreensProgram, script, shots, {"--until", "60"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("heap 0\r\n"), std::string::npos) << "nothing left allocated: " << r.out;
  return r;
}

// The time a step of the plan ended, from standard output.
pc::Time EndOf(const HeadlessRun& r, const std::string& step) {
  const std::string key = step + " ended at ";
  const size_t at = r.out.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(r.out.substr(at + key.size())) * pc::kMillisecond;
}

// ---- the options screen -------------------------------------------------------

TEST(FrontendScenario, OptionsChangesSurviveARestart) {
  ScenarioDir dir(ScenarioFile());
  const std::string first =
      "1.0 tap DOWN\n"
      "1.2 tap SPACE\n"   // PREVIEW off
      "1.6 tap DOWN\n1.7 tap DOWN\n1.8 tap DOWN\n1.9 tap DOWN\n2.0 tap DOWN\n"
      "2.2 tap ENTER\n"   // player two's keys
      "2.4 tap R\n"       // refused: player one rotates with R
      "2.5 tap Q\n2.7 tap W\n2.9 tap E\n3.1 tap T\n"
      "3.4 tap SPACE\n"
      "3.8 down ESC\n";
  HeadlessRun r = RunPlan(dir, {"options"}, first,
                          {{"opened.png", "0.9"}, {"flipped.png", "1.5"}, {"defined.png", "3.3"}, {"back.png", "3.6"}});
  const ColourMap colours = OptionsColours();
  EXPECT_EQ(testsupport::ShotDifference(r.shots["opened.png"], OptionsScreenAt(1, 1).px, 320, 200, colours), "");
  EXPECT_EQ(testsupport::ShotDifference(r.shots["flipped.png"], OptionsScreenAt(2, 0).px, 320, 200, colours), "");
  Screen13 defined;
  const char* actions[] = {"MOVE LEFT", "MOVE RIGHT", "ROTATE", "DROP"};
  const char* names[] = {"Q", "W", "E", "T"};
  for (int a = 1; a <= 4; ++a) {
    defined.Text(60, 12 * a + 12, actions[a - 1]);
    defined.Text(260, 12 * a + 12, names[a - 1]);
  }
  defined.Text(60, 84, "PRESS A KEY...");
  defined.Picture(20, 120, OptionsPicture());
  EXPECT_EQ(testsupport::ShotDifference(r.shots["defined.png"], defined.px, 320, 200, colours), "");
  EXPECT_EQ(testsupport::ShotDifference(r.shots["back.png"], OptionsScreenAt(7, 0).px, 320, 200, colours), "");
  EXPECT_NE(r.out.find("keys 32 34 19 33 | 16 17 18 20 | 94 95 92 97\r\n"), std::string::npos) << r.out;

  std::vector<uint8_t> file = dir.dir().Read("PILEMAX.DAT");
  ASSERT_EQ(file.size(), mkdat::kDataFileSize + 20);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 20, file.end()),
            (std::vector<uint8_t>{0x15, 0xCD, 0x5B, 0x07, 19, 18, 92, 33, 20, 97, 32, 16, 94, 34, 17, 95, 0, 0, 1, 1}));

  // A new start reads the block: PREVIEW is off and player two keeps Q W E T.
  r = RunPlan(dir, {"options"}, "1.2 down ESC\n", {{"restarted.png", "1.0"}});
  EXPECT_EQ(testsupport::ShotDifference(r.shots["restarted.png"], OptionsScreenAt(1, 0).px, 320, 200, colours), "");
  EXPECT_NE(r.out.find("keys 32 34 19 33 | 16 17 18 20 | 94 95 92 97\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("switches 1 0 0 1\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.dir().Read("PILEMAX.DAT").size(), mkdat::kDataFileSize + 20) << "the block is rewritten in place";
}

// ---- the text viewers -------------------------------------------------------

TEST(FrontendScenario, BothViewersShowTheirTextAtTheTopAndAfterScrolling) {
  ScenarioDir dir(ScenarioFile());
  for (int which : {1, 2}) {
    const std::vector<std::string> lines = TextLines(which);
    const std::string script =
        "1.0 down DOWN\n1.3 up DOWN\n"   // about 18 lines at one a frame
        "2.0 down UP\n2.1 up UP\n"       // about 6 back
        "2.6 down PAD_2\n2.9 up PAD_2\n"  // not a scrolling key
        "3.5 down ESC\n";
    HeadlessRun r = RunPlan(dir, {"viewer" + std::to_string(which)}, script,
                            {{"top.png", "0.8"}, {"down.png", "1.8"}, {"up.png", "2.5"}, {"pad.png", "3.2"}});
    std::string why;
    EXPECT_EQ(TopLine(r.shots["top.png"], lines, why), 1) << which << ": " << why;
    // Held for 0.3 s: a line a frame, 18 or 19 frames, but never past
    // the last line (text 2 has 32).
    const int down = TopLine(r.shots["down.png"], lines, why);
    if (lines.size() >= 40) {
      EXPECT_GE(down, 19) << which << ": " << why;
      EXPECT_LE(down, 20) << which;
    } else {
      EXPECT_EQ(down, int(lines.size()) - 19) << which << ": " << why;
    }
    // Up for 0.1 s: 6 or 7 lines.
    const int up = TopLine(r.shots["up.png"], lines, why);
    EXPECT_GE(up, down - 7) << which << ": " << why;
    EXPECT_LE(up, down - 6) << which;
    EXPECT_EQ(TopLine(r.shots["pad.png"], lines, why), up) << which;
    const pc::Time ended = EndOf(r, "viewer" + std::to_string(which));
    EXPECT_GE(ended, 3500 * pc::kMillisecond);
    EXPECT_LT(ended, 3600 * pc::kMillisecond);
  }
}

// ---- the info sequence --------------------------------------------------------

// The window start (a multiple of 80) at which the shot shows the logo
// drawn at (10, 240), or -1.
int LogoWindowRow(const Shot& shot) {
  const mkdat::Picture& logo = LogoPicture();
  const ColourMap colours = testsupport::PaletteColours(logo);
  for (int row = 0; row <= 466; ++row) {
    std::vector<uint8_t> want(320 * 240, 0);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const int py = row + y - 240, px = x - 10;
        if (py >= 0 && py < logo.height && px >= 0 && px < logo.width)
          want[size_t(y * 320 + x)] = logo.pixels[size_t(py * logo.width + px)];
      }
    if (testsupport::ShotDifference(shot, want, 320, 240, colours).empty()) return row;
  }
  return -1;
}

TEST(FrontendScenario, InfoSequenceScenes) {
  ScenarioDir dir(ScenarioFile());
  HeadlessRun r = RunPlan(dir, {"info"}, "",
                          {{"glide.png", "0.5"}, {"held.png", "3.0"}, {"burst.png", "12.0"}, {"names.png", "20.5"}});
  // The glide: 16 frames of 5 rows, then 13 more of 5 before it slows
  // down. The mode is set 0.13 s in (after the keyboard lights), so at 0.5 s
  // about 22 frames have passed.
  const int glide = LogoWindowRow(r.shots["glide.png"]);
  EXPECT_EQ(glide % 5, 0) << glide;
  EXPECT_GE(glide, 90) << "the logo glides up";
  EXPECT_LE(glide, 120);
  EXPECT_EQ(LogoWindowRow(r.shots["held.png"]), 226) << "and stops with its top at screen row 14";

  // A burst over the fireworks picture: its pixels stay as they are; where
  // it has 0, rockets paint in their colours.
  const Shot& burst = r.shots["burst.png"];
  ASSERT_TRUE(burst.ok);
  ASSERT_EQ(burst.height, 200);
  Screen13 picture;
  picture.Picture(13, 77, FireworksPicture());
  const ColourMap palette = testsupport::PaletteColours(FireworksPicture());
  int rocket_pixels = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const auto got = burst.At(x, y);
      const uint8_t want = picture.px[size_t(y * 320 + x)];
      if (want != 0) {
        const auto& c = palette.at(want);
        ASSERT_EQ(got, (std::array<uint8_t, 3>{testsupport::Scale(c[0]), testsupport::Scale(c[1]),
                                               testsupport::Scale(c[2])}))
            << x << "," << y;
      } else if (got != std::array<uint8_t, 3>{0, 0, 0}) {
        // A firework colour: every component 0 or one common value.
        const uint8_t m = std::max({got[0], got[1], got[2]});
        for (uint8_t v : got) ASSERT_TRUE(v == 0 || v == m) << x << "," << y;
        ++rocket_pixels;
      }
    }
  EXPECT_GT(rocket_pixels, 5);

  // The names with their text over the picture slid in.
  Screen13 names;
  names.Picture(0, 0, NamesPicture());
  for (int n = 0; n < screens::kNameRows; ++n) names.Text(110, screens::NameRowY[n], std::string(screens::NameRows[n]));
  ColourMap colours = testsupport::PaletteColours(NamesPicture());
  colours[2] = {45, 45, 63};
  colours[4] = {27, 27, 27};
  EXPECT_EQ(testsupport::ShotDifference(r.shots["names.png"], names.px, 320, 200, colours), "");
  const pc::Time ended = EndOf(r, "info");
  EXPECT_GT(ended, 20500 * pc::kMillisecond);
  EXPECT_LT(ended, 25 * pc::kSecond);
}

TEST(FrontendScenario, EscEndsTheInfoSequenceInEachScene) {
  ScenarioDir dir(ScenarioFile());
  struct Case {
    const char* at;
    pc::Time esc;
    pc::Time longest;  // from Esc to the end
  };
  // Scene 1's glide and its hold, scene 2's fireworks, scene 3's hold
  // (which fades out before it returns).
  const std::vector<Case> cases = {{"0.5", 500 * pc::kMillisecond, 40 * pc::kMillisecond},
                                   {"3.0", 3 * pc::kSecond, 40 * pc::kMillisecond},
                                   {"12.0", 12 * pc::kSecond, 40 * pc::kMillisecond},
                                   {"20.5", 20500 * pc::kMillisecond, 450 * pc::kMillisecond}};
  for (const Case& c : cases) {
    HeadlessRun r = RunPlan(dir, {"info"}, std::string(c.at) + " down ESC\n", {});
    const pc::Time ended = EndOf(r, "info");
    EXPECT_GE(ended, c.esc) << c.at;
    EXPECT_LT(ended - c.esc, c.longest) << c.at;
    EXPECT_NE(r.out.find(" in mode 19\r\n"), std::string::npos) << c.at << ": back in mode 13h: " << r.out;
  }
}

}  // namespace
