#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/pilemax_machine.h"
#include "host/sdl/sdl_host.h"

namespace host {

bool ParseSdlArgs(int argc, char** argv, std::string& dir, std::string& error, std::string* replay) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--replay" && replay != nullptr) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = "--replay needs a file";
        return false;
      }
      if (!replay->empty()) {
        error = "--replay is given twice";
        return false;
      }
      *replay = argv[++i];
    } else if (a == "--dir") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = "--dir needs a directory";
        return false;
      }
      if (!dir.empty()) {
        error = "--dir is given twice";
        return false;
      }
      dir = argv[++i];
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  return true;
}

int SdlMain(int argc, char** argv, const std::string& default_dir, std::function<void()> program) {
  std::string dir, error, replay_file;
  if (!ParseSdlArgs(argc, argv, dir, error, &replay_file)) {
    std::fprintf(stderr, "pilemax: %s\nusage: pilemax [--dir DIR] [--replay FILE]\n", error.c_str());
    return 2;
  }
  if (dir.empty()) dir = default_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "pilemax: directory '%s' does not exist\n", dir.c_str());
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) dir = resolved;
  SdlHost host;
  host.SetPlaySettings(PlaySettings{});
  if (replay_file.empty()) {
    host.RecordReplaysIn(dir + "/replays");
    return host.Run(PilemaxMachineConfig(dir), program);
  }
  // A replay runs in a private copy of the files it had at power-on; the
  // user's own files are not touched.
  std::ifstream in(replay_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  Replay r;
  if (!in || !ParseReplay(text.str(), replay_file, r, error)) {
    std::fprintf(stderr, "pilemax: %s\n", in ? error.c_str() : ("cannot read '" + replay_file + "'").c_str());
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
