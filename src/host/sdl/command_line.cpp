#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "host/paths.h"
#include "host/pilemax_machine.h"
#include "host/sdl/sdl_host.h"

namespace host {

bool ParseSdlArgs(int argc, char** argv, std::string& dir, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir") {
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
  std::string dir, error;
  if (!ParseSdlArgs(argc, argv, dir, error)) {
    std::fprintf(stderr, "pilemax: %s\nusage: pilemax [--dir DIR]\n", error.c_str());
    return 2;
  }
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
  const pc::MachineConfig config = PilemaxMachineConfig(dir);
  SdlHost host;
  return host.Run(config, program);
}

}  // namespace host
