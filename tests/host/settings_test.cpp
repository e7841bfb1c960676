// The SDL host's settings file: the defaults it is written with, what a
// damaged or half-valid file still gives, and that it is never written over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

TEST(Settings, TheWrittenDefaultsReadBackAsTheDefaultsWithoutComplaint) {
  std::vector<std::string> ignored;
  const host::Settings s = host::ParseSettings(host::DefaultSettingsText(), ignored);
  EXPECT_TRUE(ignored.empty()) << ignored.front();
  const host::Settings d;
  EXPECT_EQ(s.window.fullscreen, d.window.fullscreen);
  EXPECT_EQ(s.window.scale, d.window.scale);
  EXPECT_EQ(s.window.scaling, d.window.scaling);
  EXPECT_EQ(s.window.vsync, d.window.vsync);
  EXPECT_EQ(s.window.renderer, "auto");
  EXPECT_EQ(s.sound.volume, 100);
  EXPECT_FALSE(s.sound.mute_unfocused);
  EXPECT_FALSE(s.window.pause_unfocused);
  EXPECT_FALSE(s.host.terminal);
  EXPECT_EQ(s.host.screenshots, "");
  // Every setting is in the file, with a comment above it.
  for (const char* key : {"fullscreen =", "scale =", "scaling =", "vsync =", "pause_unfocused =", "renderer =", "volume =",
                          "mute_unfocused =", "terminal =", "screenshots ="}) {
    const size_t at = host::DefaultSettingsText().find(std::string("\n") + key);
    ASSERT_NE(at, std::string::npos) << key;
    const size_t line_start = host::DefaultSettingsText().rfind('\n', at - 1);
    EXPECT_EQ(host::DefaultSettingsText()[line_start + 1], '#') << key << " has no comment";
  }
}

TEST(Settings, EveryValueIsRead) {
  std::vector<std::string> ignored;
  const host::Settings s = host::ParseSettings(
      "[window]\nfullscreen = true\nscale = 2\nscaling = \"fill\"\nvsync = false\npause_unfocused = true\n"
      "renderer = \"opengles2\"\n"
      "[sound]\nvolume = 35\nmute_unfocused = true\n[host]\nterminal = true\nscreenshots = \"~/shots\"\n",
      ignored);
  EXPECT_TRUE(ignored.empty());
  EXPECT_TRUE(s.window.fullscreen);
  EXPECT_EQ(s.window.scale, 2);
  EXPECT_EQ(s.window.scaling, host::Scaling::kFill);
  EXPECT_FALSE(s.window.vsync);
  EXPECT_TRUE(s.window.pause_unfocused);
  EXPECT_EQ(s.window.renderer, "opengles2");
  EXPECT_EQ(s.sound.volume, 35);
  EXPECT_TRUE(s.sound.mute_unfocused);
  EXPECT_TRUE(s.host.terminal);
  EXPECT_EQ(s.host.screenshots, "~/shots");
}

TEST(Settings, WhatCannotBeReadKeepsItsDefaultAndIsReportedByLine) {
  const struct {
    const char* text;
    const char* line;  // the message names this line
    const char* says;
  } cases[] = {
      {"[sound]\nvolume = 101\n", "line 2:", "0..100"},
      {"[sound]\nvolume = -1\n", "line 2:", "0..100"},
      {"[sound]\nvolume = \"loud\"\n", "line 2:", "whole number"},
      {"[sound]\nvolume = 50.5\n", "line 2:", "whole number"},
      {"[window]\nscale = 9\n", "line 2:", "0..8"},
      {"[window]\nscaling = \"stretch\"\n", "line 2:", "\"whole\" or \"fill\""},
      {"[window]\nfullscreen = 1\n", "line 2:", "true or false"},
      {"[window]\nrenderer = \"\"\n", "line 2:", "window.renderer must be \"auto\", \"software\" or"},
      {"[window]\nrenderer = \"open gl\"\n", "line 2:", "render drivers"},
      {"[window]\nrenderer = \"../x\"\n", "line 2:", "render drivers"},
      {"[window]\nrenderer = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n", "line 2:", "render drivers"},
      {"[window]\nrenderer = true\n", "line 2:", "render drivers"},
      {"[window]\n\nbogus = true\n", "line 3:", "unknown setting 'window.bogus'"},
      {"[joystick]\nx = 1\n", "line 1:", "unknown section [joystick]"},
      {"volume = 20\n", "line 1:", "unknown setting 'volume'"},
      {"sound = 20\n", "line 1:", "must be a section"},
      {"[host]\nscreenshots = 3\n", "line 2:", "string"},
      {"[sound]\nvolume = = 3\n", "line 2:", ""},
      {"[sound]\nthis is not toml\n", "line 2:", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ignored;
    const host::Settings s = host::ParseSettings(c.text, ignored);
    ASSERT_EQ(ignored.size(), 1u) << c.text;
    EXPECT_EQ(ignored[0].rfind(c.line, 0), 0u) << c.text << " -> " << ignored[0];
    EXPECT_NE(ignored[0].find(c.says), std::string::npos) << c.text << " -> " << ignored[0];
    EXPECT_EQ(s.sound.volume, 100) << c.text;
    EXPECT_EQ(s.window.scale, 0) << c.text;
    EXPECT_EQ(s.window.scaling, host::Scaling::kWhole) << c.text;
    EXPECT_FALSE(s.window.fullscreen) << c.text;
    EXPECT_EQ(s.window.renderer, "auto") << c.text;
  }
}

TEST(Settings, ABrokenLineCostsOnlyItself) {
  std::vector<std::string> ignored;
  const host::Settings s = host::ParseSettings(
      "[window]\nscale = 2\nfullscreen = yes please\n[sound]\nvolume = 40\n\"unclosed = 1\nmute_unfocused = true\n",
      ignored);
  EXPECT_EQ(s.window.scale, 2);
  EXPECT_FALSE(s.window.fullscreen);
  EXPECT_EQ(s.sound.volume, 40);
  EXPECT_TRUE(s.sound.mute_unfocused);
  ASSERT_EQ(ignored.size(), 2u);
  EXPECT_EQ(ignored[0].rfind("line 3:", 0), 0u) << ignored[0];
  EXPECT_EQ(ignored[1].rfind("line 6:", 0), 0u) << ignored[1];
}

TEST(Settings, GarbageGivesTheDefaults) {
  const std::string junk[] = {std::string("\0\xff\xfe[[[\n", 7), "\"\"\"never closed\n[window]\nscale = 2\n",
                              std::string(5000, '['), "[window]\nscale = [1, 2,\n"};
  for (const std::string& text : junk) {
    std::vector<std::string> ignored;
    const host::Settings s = host::ParseSettings(text, ignored);
    EXPECT_FALSE(ignored.empty());
    EXPECT_EQ(s.sound.volume, 100);
  }
}

class SettingsFile : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir;
  std::string path() const { return (dir.path() / "config" / "pilemax" / "pilemax.toml").string(); }
};

TEST_F(SettingsFile, TheFirstStartWritesTheDefaultsAndTheNextReadsThem) {
  host::LoadedSettings first = host::LoadSettingsFile(path());
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(first.messages.empty());
  EXPECT_EQ(testsupport::ReadText(path()), host::DefaultSettingsText());

  testsupport::WriteText(path(), "[sound]\nvolume = 7\n");
  host::LoadedSettings second = host::LoadSettingsFile(path());
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.settings.sound.volume, 7);
  EXPECT_EQ(testsupport::ReadText(path()), "[sound]\nvolume = 7\n") << "a user's file is never rewritten";
}

TEST_F(SettingsFile, ADamagedFileStartsWithDefaultsAMessageAndStaysAsItWas) {
  const std::string damaged = "[window]\nscale = 3\nvsync = maybe\n[sound]\nvolume = 500\n";
  std::filesystem::create_directories(dir.path() / "config" / "pilemax");
  testsupport::WriteText(path(), damaged);
  host::LoadedSettings loaded = host::LoadSettingsFile(path());
  EXPECT_FALSE(loaded.created);
  EXPECT_EQ(loaded.settings.window.scale, 3);
  EXPECT_TRUE(loaded.settings.window.vsync);
  EXPECT_EQ(loaded.settings.sound.volume, 100);
  ASSERT_EQ(loaded.messages.size(), 2u);
  EXPECT_NE(loaded.messages[0].find(path() + ": line 3:"), std::string::npos) << loaded.messages[0];
  EXPECT_NE(loaded.messages[1].find("line 5:"), std::string::npos) << loaded.messages[1];
  EXPECT_EQ(testsupport::ReadText(path()), damaged);
}

TEST_F(SettingsFile, AFolderInItsPlaceOrNoWayToWriteGivesDefaults) {
  std::filesystem::create_directories(path());
  host::LoadedSettings loaded = host::LoadSettingsFile(path());
  EXPECT_FALSE(loaded.created);
  ASSERT_EQ(loaded.messages.size(), 1u);
  EXPECT_EQ(loaded.settings.sound.volume, 100);

  // A path below a file cannot be made.
  testsupport::WriteText(dir.path() / "plain", "x");
  loaded = host::LoadSettingsFile((dir.path() / "plain" / "pilemax.toml").string());
  EXPECT_FALSE(loaded.created);
  ASSERT_EQ(loaded.messages.size(), 1u);
  EXPECT_NE(loaded.messages[0].find("using the defaults"), std::string::npos) << loaded.messages[0];
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(SettingsPaths, FollowTheXdgVariablesAndFallBackToHome) {
  EnvVar home("HOME", "/home/player");
  {
    EnvVar cfg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(host::SettingsPath(), "/cfg/pilemax/pilemax.toml");
  }
  {
    EnvVar cfg("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(host::SettingsPath(), "/home/player/.config/pilemax/pilemax.toml");
  }
  EnvVar cfg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(host::SettingsPath(), "/home/player/.config/pilemax/pilemax.toml");
  {
    EnvVar pics("XDG_PICTURES_DIR", nullptr);
    EnvVar data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(host::DefaultScreenshotDir(), "/home/player/.local/share/pilemax/screenshots");
    EnvVar data2("XDG_DATA_HOME", "/d");
    EXPECT_EQ(host::DefaultScreenshotDir(), "/d/pilemax/screenshots");
  }
  EXPECT_EQ(host::ExpandHome("~/shots"), "/home/player/shots");
  EXPECT_EQ(host::ExpandHome("a/~/b"), "a/~/b");
  EnvVar nohome("HOME", nullptr);
  EXPECT_EQ(host::SettingsPath(), "");
}

}  // namespace

namespace {

TEST(PlaySettingsSection, ThePauseKeyVolumesAndPadButtonsAreReadAndBadOnesKeepTheirDefaults) {
  std::vector<std::string> ignored;
  const host::Settings s = host::ParseSettings(
      "[play]\npause_key = \"P\"\nmusic_volume = 40\neffects_volume = 101\nvolume_step = 5\n"
      "[pads]\nenabled = false\nrotate = \"leftshoulder\"\nstick_dead_zone = 99999\n",
      ignored);
  EXPECT_EQ(s.play.pause_key, "P");
  EXPECT_EQ(s.play.music_volume, 40);
  EXPECT_EQ(s.play.effects_volume, 100);  // out of range: the default
  EXPECT_EQ(s.play.volume_step, 5);
  EXPECT_FALSE(s.play.pad.enabled);
  EXPECT_EQ(s.play.pad.rotate, "leftshoulder");
  EXPECT_EQ(s.play.pad.stick_dead_zone, 16000);
  ASSERT_EQ(ignored.size(), 2u);
  const std::string both = ignored[0] + "\n" + ignored[1];
  EXPECT_NE(both.find("line 4: play.effects_volume"), std::string::npos) << both;
  EXPECT_NE(both.find("line 9: pads.stick_dead_zone"), std::string::npos) << both;
  // A new file holds these defaults, which are the host's defaults.
  const host::Settings d = host::ParseSettings(host::DefaultSettingsText(), ignored);
  EXPECT_EQ(d.play.pause_key, host::PlaySettings{}.pause_key);
  EXPECT_EQ(d.play.music_down_key, "F6");
  EXPECT_EQ(d.play.pad.drop_alt, "x");
}

}  // namespace
