// pilemax's command line, and its start: the settings file, the flags over
// it, the program's directory, then the SDL host.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/paths.h"
#include "host/pilemax_machine.h"
#include "host/sdl/sdl_host.h"

#ifndef PILEMAX_VERSION
#define PILEMAX_VERSION "(development build)"
#endif

namespace host {

int ParseSdlArgs(int argc, const char* const* argv, SdlOptions& opt, std::string& out, std::string& err) {
  opt = SdlOptions{};
  CLI::App app("PILEMAX, the falling-block game, in a window.", "pilemax");
  app.set_version_flag("--version", std::string("pilemax ") + PILEMAX_VERSION);
  app.footer(
      "Settings: $XDG_CONFIG_HOME/pilemax/pilemax.toml (~/.config/pilemax/pilemax.toml), written with its "
      "defaults on the first start; these flags override it for one start.\n"
      "Keys: Alt+Enter full screen, Ctrl+F5 screenshot.");
  bool fullscreen = false, window = false, terminal = false;
  int scale = 0, volume = 0;
  auto* fs = app.add_flag("--fullscreen", fullscreen, "start in full screen");
  auto* win = app.add_flag("--window", window, "start in a window");
  fs->excludes(win);
  auto* sc = app.add_option("--scale", scale, "window size as a multiple of 320 x 240 (0: fit the desktop)")
                 ->check(CLI::Range(0, kMaxWindowScale));
  auto* vol = app.add_option("--volume", volume, "loudness 0..100")->check(CLI::Range(0, 100));
  app.add_option("--dir", opt.dir, "the game's directory (PILEMAX.DAT, pilemax.cfg, pilemax.hsc)")
      ->check([](const std::string& d) { return d.empty() ? std::string("needs a directory") : std::string(); });
  app.add_flag("--terminal", terminal, "text screens in this terminal instead of the window");
  app.add_option("--replay", opt.replay, "play a replay back in the window (Esc ends it)")
      ->check([](const std::string& f) { return f.empty() ? std::string("needs a file") : std::string(); });
  app.add_flag("--setup-sound", opt.setup_sound, "ask the sound card questions again (removes pilemax.cfg)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out = app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out = app.version() + "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    err = std::string("pilemax: ") + e.what() + "\nRun 'pilemax --help' for the options.\n";
    return 2;
  }
  if (fs->count() > 0) opt.fullscreen = true;
  if (win->count() > 0) opt.fullscreen = false;
  if (sc->count() > 0) opt.scale = scale;
  if (vol->count() > 0) opt.volume = volume;
  if (terminal) opt.terminal = true;
  return -1;
}

void ApplySdlOptions(const SdlOptions& opt, Settings& s) {
  if (opt.fullscreen) s.window.fullscreen = *opt.fullscreen;
  if (opt.scale) s.window.scale = *opt.scale;
  if (opt.volume) s.sound.volume = *opt.volume;
  if (opt.terminal) s.host.terminal = *opt.terminal;
}

namespace {

// The program's sound settings file in `dir`, found as DOS finds it
// (without regard to case); empty when there is none.
std::string FindSoundConfig(const std::string& dir) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, "pilemax.cfg") == 0) found = dir + "/" + e->d_name;
    }
    closedir(d);
  }
  return found;
}

}  // namespace

bool SoundConfigLeavesSilent(const std::string& cfg_path) {
  std::ifstream in(cfg_path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program uses the file only at its exact size (25 bytes), and then
  // plays nothing when both the card's and the FM music's switch are off.
  return bytes.size() == 25 && bytes[17] == 0 && bytes[18] == 0;
}

int SdlMain(int argc, char** argv, const std::string& default_dir, std::function<void()> program) {
  SdlOptions opt;
  std::string out, err;
  const int early = ParseSdlArgs(argc, argv, opt, out, err);
  if (early >= 0) {
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return early;
  }
  LoadedSettings loaded = LoadSettingsFile(SettingsPath());
  for (const std::string& m : loaded.messages) std::fprintf(stderr, "pilemax: %s\n", m.c_str());
  if (loaded.created) std::fprintf(stderr, "pilemax: wrote the default settings to %s\n", loaded.path.c_str());
  ApplySdlOptions(opt, loaded.settings);

  std::string dir = opt.dir;
  if (dir.empty() && default_dir.empty()) {
    // Installed or portable: the program directory rule finds (and fills) it.
    const ProgramDir where = ResolveProgramDir(std::nullopt);
    for (const std::string& note : where.notes) std::fprintf(stderr, "pilemax: %s\n", note.c_str());
    if (where.path.empty()) {
      std::fprintf(stderr, "pilemax: %s\n", where.error.c_str());
      return 1;
    }
    dir = where.path;
  }
  if (dir.empty()) dir = default_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "pilemax: directory '%s' does not exist\n", dir.c_str());
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) dir = resolved;

  SdlHostOptions host_opt;
  host_opt.settings = loaded.settings;
  const std::string cfg = FindSoundConfig(dir);
  if (opt.setup_sound && !cfg.empty()) {
    if (std::remove(cfg.c_str()) != 0) {
      std::fprintf(stderr, "pilemax: cannot remove %s; the sound questions are not asked again\n", cfg.c_str());
    } else {
      std::fprintf(stderr, "pilemax: removed %s: the game asks about the sound card again\n", cfg.c_str());
    }
  } else if (!cfg.empty() && SoundConfigLeavesSilent(cfg)) {
    host_opt.silent_notice = true;
    std::fprintf(stderr,
                 "pilemax: the stored sound settings (%s) leave the game silent although a Sound Blaster is "
                 "fitted; run 'pilemax --setup-sound' to answer the sound card questions again\n",
                 cfg.c_str());
  }
  SdlHost host(host_opt);
  host.SetPlaySettings(loaded.settings.play);
  if (opt.replay.empty()) {
    host.RecordReplaysIn(dir + "/replays");
    return host.Run(PilemaxMachineConfig(dir), program);
  }
  // A replay runs in a private copy of the files it had at power-on; the
  // user's own files are not touched.
  std::ifstream replay_in(opt.replay, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(replay_in)), std::istreambuf_iterator<char>());
  Replay r;
  std::string error;
  if (!replay_in || !ParseReplay(text, opt.replay, r, error)) {
    std::fprintf(stderr, "pilemax: %s\n", replay_in ? error.c_str() : ("cannot read '" + opt.replay + "'").c_str());
    return 2;
  }
  ReplayDir scratch;
  if (!scratch.Create() || !PreparePowerOn(r, dir, scratch.path(), error)) {
    std::fprintf(stderr, "pilemax: %s\n", error.empty() ? "cannot create a directory for the replay" : error.c_str());
    return 2;
  }
  pc::MachineConfig config = PilemaxMachineConfig(scratch.path());
  config.env = r.env;
  config.clock_seconds = r.clock_seconds;
  host.PlayBack(std::move(r));
  return host.Run(config, program);
}

}  // namespace host
