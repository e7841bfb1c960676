#include "host/settings.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>

#include "host/paths.h"

namespace host {

namespace {

// Collects the lines that could not be used.
class Problems {
 public:
  explicit Problems(std::vector<std::string>& out) : out_(out) {}
  void At(const toml::node& node, const std::string& why) { Line(int(node.source().begin.line), why); }
  void Line(int line, const std::string& why) { out_.push_back("line " + std::to_string(line) + ": " + why); }

 private:
  std::vector<std::string>& out_;
};

// The keys of one section and how each is read.
class SectionReader {
 public:
  SectionReader(const toml::table& table, std::string section, Problems& problems)
      : table_(table), section_(std::move(section)), problems_(problems) {}

  void Bool(const char* key, bool& out) {
    Read(key, [&](const toml::node& n) {
      if (auto v = n.value_exact<bool>()) {
        out = *v;
        return true;
      }
      problems_.At(n, Name(key) + " must be true or false");
      return false;
    });
  }
  void Int(const char* key, int lo, int hi, int& out) {
    Read(key, [&](const toml::node& n) {
      if (auto v = n.value_exact<int64_t>(); v && *v >= lo && *v <= hi) {
        out = int(*v);
        return true;
      }
      problems_.At(n, Name(key) + " must be a whole number " + std::to_string(lo) + ".." + std::to_string(hi));
      return false;
    });
  }
  void String(const char* key, std::string& out) {
    Read(key, [&](const toml::node& n) {
      if (auto v = n.value_exact<std::string>()) {
        out = *v;
        return true;
      }
      problems_.At(n, Name(key) + " must be a string in quotes");
      return false;
    });
  }
  // A name: letters, digits, '_' and '-', 1 to 32 of them.
  void Identifier(const char* key, const char* what, std::string& out) {
    Read(key, [&](const toml::node& n) {
      if (auto v = n.value_exact<std::string>(); v && !v->empty() && v->size() <= 32) {
        bool plain = true;
        for (const char c : *v) {
          plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-');
        }
        if (plain) {
          out = *v;
          return true;
        }
      }
      problems_.At(n, Name(key) + " must be " + what);
      return false;
    });
  }
  template <typename E>
  void Choice(const char* key, std::initializer_list<std::pair<std::string_view, E>> choices, E& out) {
    Read(key, [&](const toml::node& n) {
      if (auto v = n.value_exact<std::string>()) {
        for (const auto& [name, value] : choices) {
          if (*v == name) {
            out = value;
            return true;
          }
        }
      }
      std::string names;
      for (const auto& c : choices) names += (names.empty() ? "\"" : " or \"") + std::string(c.first) + "\"";
      problems_.At(n, Name(key) + " must be " + names);
      return false;
    });
  }
  // Every key of the table that no reader asked for.
  void ReportUnknown() {
    for (const auto& [key, node] : table_) {
      bool known = false;
      for (const std::string& k : known_) known = known || k == key.str();
      if (!known) problems_.At(node, "unknown setting '" + Name(std::string(key.str())) + "'");
    }
  }

 private:
  void Read(const char* key, const std::function<bool(const toml::node&)>& read) {
    known_.emplace_back(key);
    if (const toml::node* n = table_.get(key)) read(*n);
  }
  std::string Name(const std::string& key) const { return section_ + "." + key; }

  const toml::table& table_;
  std::string section_;
  Problems& problems_;
  std::vector<std::string> known_;
};

struct Section {
  const char* name;
  const char* defaults;  // the section as a new file holds it, with comments
  void (*read)(SectionReader& r, Settings& s);
};

const Section kSections[] = {
    {"window",
     "[window]\n"
     "# Start in full screen (Alt+Enter switches while playing).\n"
     "fullscreen = false\n"
     "# The window's size as a multiple of 320 x 240; 0 picks the largest (up to 3)\n"
     "# that fits the desktop.\n"
     "scale = 0\n"
     "# \"whole\": the picture grows by whole factors only, with black bars around it;\n"
     "# \"fill\": it fills the window as far as 4:3 allows.\n"
     "scaling = \"whole\"\n"
     "# Wait for the display's refresh before showing a frame.\n"
     "vsync = true\n"
     "# Stop the game while another window has the keyboard.\n"
     "pause_unfocused = false\n"
     "# How the picture is drawn: \"auto\" takes the graphics card's renderer, or the\n"
     "# window's framebuffer when OpenGL is only emulated on the processor;\n"
     "# \"software\" always that framebuffer; or one of SDL's render drivers by name\n"
     "# (\"opengl\", \"opengles2\", ...). PILEMAX_RENDERER in the environment wins.\n"
     "renderer = \"auto\"\n",
     [](SectionReader& r, Settings& s) {
       r.Bool("fullscreen", s.window.fullscreen);
       r.Int("scale", 0, kMaxWindowScale, s.window.scale);
       r.Choice<Scaling>("scaling", {{"whole", Scaling::kWhole}, {"fill", Scaling::kFill}}, s.window.scaling);
       r.Bool("vsync", s.window.vsync);
       r.Bool("pause_unfocused", s.window.pause_unfocused);
       r.Identifier("renderer", "\"auto\", \"software\" or the name of one of SDL's render drivers", s.window.renderer);
     }},
    {"sound",
     "[sound]\n"
     "# Loudness of the sound card, 0..100.\n"
     "volume = 100\n"
     "# Silence while another window has the keyboard.\n"
     "mute_unfocused = false\n",
     [](SectionReader& r, Settings& s) {
       r.Int("volume", 0, 100, s.sound.volume);
       r.Bool("mute_unfocused", s.sound.mute_unfocused);
     }},
    {"host",
     "[host]\n"
     "# Show the text screens (intro, questions, farewell) in the terminal that\n"
     "# started the game instead of the window, and read their keys from it.\n"
     "terminal = false\n"
     "# Folder for the pictures Ctrl+F5 takes; \"\" is ~/.local/share/pilemax/screenshots\n"
     "# (or $XDG_PICTURES_DIR/pilemax). \"~/\" at the start is your home folder.\n"
     "screenshots = \"\"\n",
     [](SectionReader& r, Settings& s) {
       r.Bool("terminal", s.host.terminal);
       r.String("screenshots", s.host.screenshots);
     }},
    {"play",
     "[play]\n"
     "# The key that presses the game's Pause key (its screen saver), for keyboards\n"
     "# without one; keys are named as SDL names them (\"F10\", \"Keypad +\", \"P\").\n"
     "# The host keys are not passed to the game.\n"
     "pause_key = \"F10\"\n"
     "# Music (FM) and effects (the DSP) volumes, 0..100 each, on top of the mix.\n"
     "music_volume = 100\n"
     "effects_volume = 100\n"
     "# Keys that turn them down and up, and by how much.\n"
     "music_down_key = \"F6\"\n"
     "music_up_key = \"F7\"\n"
     "effects_down_key = \"F8\"\n"
     "effects_up_key = \"F9\"\n"
     "volume_step = 10\n",
     [](SectionReader& r, Settings& s) {
       r.String("pause_key", s.play.pause_key);
       r.Int("music_volume", 0, 100, s.play.music_volume);
       r.Int("effects_volume", 0, 100, s.play.effects_volume);
       r.String("music_down_key", s.play.music_down_key);
       r.String("music_up_key", s.play.music_up_key);
       r.String("effects_down_key", s.play.effects_down_key);
       r.String("effects_up_key", s.play.effects_up_key);
       r.Int("volume_step", 1, 100, s.play.volume_step);
     }},
    {"pads",
     "[pads]\n"
     "# Game pads press the keys of the key set their game reads (see docs/hosts.md).\n"
     "enabled = true\n"
     "# Buttons by SDL's names (\"a\", \"b\", \"x\", \"y\", \"leftshoulder\", ...): two that\n"
     "# turn the piece and two that drop it.\n"
     "rotate = \"a\"\n"
     "rotate_alt = \"y\"\n"
     "drop = \"b\"\n"
     "drop_alt = \"x\"\n"
     "# How far (of 32767) a stick must be pushed to count as a direction.\n"
     "stick_dead_zone = 16000\n",
     [](SectionReader& r, Settings& s) {
       r.Bool("enabled", s.play.pad.enabled);
       r.String("rotate", s.play.pad.rotate);
       r.String("rotate_alt", s.play.pad.rotate_alt);
       r.String("drop", s.play.pad.drop);
       r.String("drop_alt", s.play.pad.drop_alt);
       r.Int("stick_dead_zone", 1000, 32000, s.play.pad.stick_dead_zone);
     }},
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// An XDG base directory variable: used only when it holds an absolute path.
std::string XdgDir(const char* var, const char* home_fallback) {
  const std::string v = Env(var);
  if (!v.empty() && v[0] == '/') return v;
  const std::string home = Env("HOME");
  if (home.empty()) return "";
  return home + "/" + home_fallback;
}

}  // namespace

std::string DefaultSettingsText() {
  std::string text =
      "# PILEMAX's own settings (the game's sound card settings are in pilemax.cfg\n"
      "# in the game's directory). Command-line flags override these for one start;\n"
      "# pilemax --help lists them. A line that cannot be read keeps its default.\n";
  for (const Section& s : kSections) {
    text += "\n";
    text += s.defaults;
  }
  return text;
}

Settings ParseSettings(const std::string& text, std::vector<std::string>& ignored) {
  Settings settings;
  Problems problems(ignored);
  // A line that is no TOML is left out and the rest read again, so one bad
  // line costs only itself.
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  toml::table root;
  for (;;) {
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    try {
      root = toml::parse(joined);
      break;
    } catch (const toml::parse_error& e) {
      const size_t line = e.source().begin.line;
      if (line >= 1 && line <= lines.size() && !lines[line - 1].empty()) {
        problems.Line(int(line), std::string(e.description()));
        lines[line - 1].clear();
        continue;
      }
      // Nothing on that line to leave out (a string or array left open
      // until the end): what follows the last good line is not used.
      problems.Line(int(line), std::string(e.description()) + "; the rest of the file is ignored");
      size_t keep = line >= 1 ? line - 1 : 0;
      while (keep > 0 && lines[keep - 1].empty()) --keep;
      if (keep == 0 || keep >= lines.size()) break;
      lines.resize(keep - 1);
    }
  }
  for (const auto& [key, node] : root) {
    const Section* section = nullptr;
    for (const Section& s : kSections) {
      if (key.str() == s.name) section = &s;
    }
    if (section == nullptr) {
      problems.At(node, node.is_table() ? "unknown section [" + std::string(key.str()) + "]"
                                        : "unknown setting '" + std::string(key.str()) + "'");
      continue;
    }
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      problems.At(node, "'" + std::string(key.str()) + "' must be a section [" + std::string(key.str()) + "]");
      continue;
    }
    SectionReader reader(*table, section->name, problems);
    section->read(reader, settings);
    reader.ReportUnknown();
  }
  return settings;
}

std::string SettingsPath() {
  const std::string dir = XdgDir("XDG_CONFIG_HOME", ".config");
  return dir.empty() ? "" : dir + "/pilemax/pilemax.toml";
}

std::string DefaultScreenshotDir() {
  const std::string pictures = Env("XDG_PICTURES_DIR");
  if (!pictures.empty() && pictures[0] == '/') return pictures + "/pilemax";
  const std::string data = XdgDir("XDG_DATA_HOME", ".local/share");
  return data.empty() ? "screenshots" : data + "/pilemax/screenshots";
}

std::string ExpandHome(const std::string& path) {
  if (path == "~" || path.rfind("~/", 0) == 0) {
    const std::string home = Env("HOME");
    if (!home.empty()) return home + path.substr(1);
  }
  return path;
}

LoadedSettings LoadSettingsFile(const std::string& path) {
  LoadedSettings out;
  out.path = path;
  if (path.empty()) {
    out.messages.push_back("no home directory: the settings are the defaults");
    return out;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      out.messages.push_back("cannot read the settings file " + path + "; using the defaults");
      return out;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // "x": never over a file that appeared meanwhile.
    std::string why;
    FILE* f = MakeDirectories(dir, 0755, why) ? std::fopen(path.c_str(), "wx") : nullptr;
    bool ok = f != nullptr;
    if (f != nullptr) {
      const std::string text = DefaultSettingsText();
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      ok = std::fclose(f) == 0 && ok;
      if (!ok) std::remove(path.c_str());  // our own half-written file
    }
    if (!ok) {
      out.messages.push_back("cannot write the settings file " + path + "; using the defaults");
    } else {
      out.created = true;
    }
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.messages.push_back(path + " is not a file; using the default settings");
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in) {
    out.messages.push_back("cannot read " + path + "; using the default settings");
    return out;
  }
  std::vector<std::string> ignored;
  out.settings = ParseSettings(text.str(), ignored);
  for (const std::string& why : ignored) out.messages.push_back(path + ": " + why + " (ignored)");
  return out;
}

}  // namespace host
