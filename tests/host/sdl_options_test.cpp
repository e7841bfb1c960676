// The SDL host's command line, its screenshots' size and pixels, the
// fill-the-window layout and the silent-sound check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/display_layout.h"
#include "host/sdl/sdl_host.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

struct Parsed {
  int status = -1;
  host::SdlOptions opt;
  std::string out, err;
};

Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "pilemax");
  Parsed p;
  p.status = host::ParseSdlArgs(int(args.size()), args.data(), p.opt, p.out, p.err);
  return p;
}

TEST(SdlArgs, EachFlagSetsWhatItSays) {
  Parsed p = Parse({});
  EXPECT_EQ(p.status, -1);
  host::Settings s;
  s.window.fullscreen = true;
  s.sound.volume = 30;
  host::ApplySdlOptions(p.opt, s);
  EXPECT_TRUE(s.window.fullscreen) << "no flag: the file's value stays";
  EXPECT_EQ(s.sound.volume, 30);

  p = Parse({"--window", "--scale", "2", "--volume", "0", "--dir", "d", "--terminal", "--setup-sound"});
  ASSERT_EQ(p.status, -1) << p.err;
  host::ApplySdlOptions(p.opt, s);
  EXPECT_FALSE(s.window.fullscreen);
  EXPECT_EQ(s.window.scale, 2);
  EXPECT_EQ(s.sound.volume, 0);
  EXPECT_TRUE(s.host.terminal);
  EXPECT_EQ(p.opt.dir, "d");
  EXPECT_TRUE(p.opt.setup_sound);

  p = Parse({"--fullscreen"});
  host::Settings d;
  host::ApplySdlOptions(p.opt, d);
  EXPECT_TRUE(d.window.fullscreen);
}

TEST(SdlArgs, HelpAndVersionEndAtOnceWithStatus0) {
  Parsed p = Parse({"--help"});
  EXPECT_EQ(p.status, 0);
  for (const char* flag : {"--fullscreen", "--window", "--scale", "--volume", "--dir", "--terminal", "--setup-sound",
                           "--version", "Ctrl+F5", "pilemax.toml"}) {
    EXPECT_NE(p.out.find(flag), std::string::npos) << flag;
  }
  p = Parse({"--version"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out.rfind("pilemax ", 0), 0u) << p.out;
}

TEST(SdlArgs, BadCommandLinesGiveAClearMessageAndStatus2) {
  const struct {
    std::vector<const char*> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"extra"}, "extra"},
      {{"--scale"}, "--scale"},
      {{"--scale", "9"}, "--scale"},
      {{"--scale", "two"}, "--scale"},
      {{"--volume", "101"}, "--volume"},
      {{"--volume", "-5"}, "--volume"},
      {{"--fullscreen", "--window"}, "excludes"},
      {{"--dir"}, "--dir"},
      {{"--dir", ""}, "--dir"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.status, 2) << c.args[0];
    EXPECT_EQ(p.err.rfind("pilemax: ", 0), 0u) << p.err;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << c.args[0] << ": " << p.err;
    EXPECT_NE(p.err.find("--help"), std::string::npos);
  }
}

TEST(Screenshot, IsTakenAtFourToThreeWithWholeFactorsWherePossible) {
  const struct {
    int w, h, out_w, out_h;
  } cases[] = {
      {320, 200, 1600, 1200},
      {320, 240, 1600, 1200},
      {640, 480, 1280, 960},
      {720, 400, 1440, 1080},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    host::ScreenshotSize(c.w, c.h, w, h);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(Screenshot, EveryPixelIsAPixelOfTheFrame) {
  for (const auto& [w, h] : {std::pair{320, 200}, std::pair{720, 400}}) {
    std::vector<uint8_t> frame(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + i / 3);
    int ow = 0, oh = 0;
    host::ScreenshotSize(w, h, ow, oh);
    std::vector<uint8_t> out;
    host::ScaleForScreenshot(frame, w, h, out, ow, oh);
    ASSERT_EQ(out.size(), size_t(ow) * size_t(oh) * 3);
    // Each source pixel covers a block: whole columns, and rows of the
    // nearest source line (320 x 200: exactly 5 x 6 each).
    int rows_of_line0 = 0;
    for (int y = 0; y < oh; ++y) {
      const int sy = y * h / oh;
      rows_of_line0 += sy == 0;
      for (int x = 0; x < ow; ++x) {
        const int sx = x * w / ow;
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(out[(size_t(y) * size_t(ow) + size_t(x)) * 3 + size_t(k)],
                    frame[(size_t(sy) * size_t(w) + size_t(sx)) * 3 + size_t(k)]);
        }
      }
    }
    if (h == 200) {
      EXPECT_EQ(rows_of_line0, 6);
    }
  }
}

TEST(Screenshot, NamesAreNumberedFromTheFirstFreeOne) {
  testsupport::ScratchDir dir;
  const std::string d = dir.path().string();
  EXPECT_EQ(host::NextScreenshotName(d), d + "/pilemax-0001.png");
  testsupport::WriteText(dir.path() / "pilemax-0001.png", "x");
  testsupport::WriteText(dir.path() / "pilemax-0003.png", "x");
  EXPECT_EQ(host::NextScreenshotName(d), d + "/pilemax-0002.png");
}

TEST(DisplayLayout, FillTakesTheLargest4To3RectangleAtAnyFactor) {
  EXPECT_EQ(host::FillPicture(320, 200, 1000, 750), (host::Rect{0, 0, 1000, 750}));
  EXPECT_EQ(host::FillPicture(720, 400, 960, 720), (host::Rect{0, 0, 960, 720}));
  EXPECT_EQ(host::FillPicture(320, 240, 1920, 1080), (host::Rect{240, 0, 1440, 1080}));
  EXPECT_EQ(host::FillPicture(640, 480, 800, 1000), (host::Rect{0, 200, 800, 600}));
  EXPECT_EQ(host::FillPicture(320, 200, 0, 100), host::Rect{});
}

TEST(SoundNotice, OnlyAStoredSettingWithBothPartsOffLeavesTheGameSilent) {
  testsupport::ScratchDir dir;
  const std::string cfg = (dir.path() / "pilemax.cfg").string();
  EXPECT_FALSE(host::SoundConfigLeavesSilent(cfg)) << "no file: the dialogue asks";
  dir.WriteSoundConfig(false, false);
  EXPECT_TRUE(host::SoundConfigLeavesSilent(cfg));
  dir.WriteSoundConfig(true, false);
  EXPECT_FALSE(host::SoundConfigLeavesSilent(cfg));
  dir.WriteSoundConfig(false, true);
  EXPECT_FALSE(host::SoundConfigLeavesSilent(cfg)) << "the music still plays";
  // A file of another size is not used by the game (it asks again).
  std::vector<uint8_t> bytes = dir.Read("pilemax.cfg");
  bytes.assign(bytes.size() + 1, 0);
  dir.Write("pilemax.cfg", bytes);
  EXPECT_FALSE(host::SoundConfigLeavesSilent(cfg));
}

}  // namespace
