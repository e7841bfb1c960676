// The SDL host's own settings, kept in pilemax.toml in the user's
// configuration directory ($XDG_CONFIG_HOME/pilemax, or ~/.config/pilemax).
//
// The file is written with every setting at its default, and a comment on
// each, on the first start; after that it is only read, never rewritten.
// What cannot be read (a line that is no TOML, a value of the wrong type
// or out of range, an unknown name) keeps its default and is reported by
// line, so a half-damaged file still gives everything it can.
//
// Adding a section: a struct with its defaults as member initialisers, a
// member of Settings, and one entry in the section list of settings.cpp
// (its name, the commented default text written on first start, and the
// function that reads its table).
#pragma once

#include <string>
#include <vector>

#include "host/play_settings.h"

namespace host {

enum class Scaling {
  kWhole,  // the largest whole factor of the 4:3 picture that fits, bars around it
  kFill,   // the largest 4:3 rectangle that fits the window
};

struct WindowSettings {
  bool fullscreen = false;
  int scale = 0;  // the window is scale x 320 x 240; 0: the largest (up to 3) that fits the desktop
  Scaling scaling = Scaling::kWhole;
  bool vsync = true;
  bool pause_unfocused = false;  // the machine stops while another window has the keyboard
  // "auto": the accelerated renderer unless it is a software OpenGL, then the
  // window's framebuffer; "software": that framebuffer; else the name of one
  // of SDL's render drivers ("opengl", "opengles2", ...). The environment
  // variable PILEMAX_RENDERER, when set, wins.
  std::string renderer = "auto";
};

struct SoundSettings {
  int volume = 100;  // 0..100, of the emulated sound card's output
  bool mute_unfocused = false;
};

struct HostSettings {
  // Text mode on the terminal (standard output and input) instead of in the window.
  bool terminal = false;
  // Where Ctrl+F5 puts its pictures; empty: the default folder (ScreenshotDir).
  std::string screenshots;
};

struct Settings {
  WindowSettings window;
  SoundSettings sound;
  HostSettings host;
  PlaySettings play;  // sections [play] (pause key, music and effects volumes) and [pads]
};

inline constexpr int kMaxWindowScale = 8;

// The text written into a new settings file: every setting at its default,
// each with a comment.
std::string DefaultSettingsText();

// Reads settings from the text of a settings file. Starts from the
// defaults; every line that could not be used is added to `ignored` as
// "line N: why".
Settings ParseSettings(const std::string& text, std::vector<std::string>& ignored);

// The settings file's path: $XDG_CONFIG_HOME/pilemax/pilemax.toml when that
// variable holds an absolute path, else $HOME/.config/pilemax/pilemax.toml.
// Empty when neither can be found.
std::string SettingsPath();

// The default screenshot folder: $XDG_PICTURES_DIR/pilemax when set,
// else $XDG_DATA_HOME/pilemax/screenshots (~/.local/share/pilemax/screenshots).
std::string DefaultScreenshotDir();

// `~/` at the start of a path is the home directory.
std::string ExpandHome(const std::string& path);

struct LoadedSettings {
  Settings settings;
  std::string path;                  // the file read or written ("" when there is none)
  bool created = false;              // written now with the defaults
  std::vector<std::string> messages; // for the person starting the program
};

// Reads the settings file at `path`; a missing file is created (with its
// directory) holding DefaultSettingsText(). An unreadable or damaged file
// gives the defaults for what it lacks and messages naming the lines
// ignored; it is never written over.
LoadedSettings LoadSettingsFile(const std::string& path);

}  // namespace host
