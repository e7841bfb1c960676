#include "support/run_headless.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/files.h"

namespace testsupport {

Headless RunHeadless(const ScratchDir& dir, std::string args, const std::string& script) {
  const std::string d = dir.path().string();
  for (size_t at; (at = args.find("@/")) != std::string::npos;) args.replace(at, 2, d + "/");
  // The runner's own files lie beside the directory, out of the program's sight.
  const std::string base = d + ".run";
  std::string cmd = "'" + std::string(PILEMAX_BUILD_DIR) + "/pilemax-headless' --dir '" + d + "' " + args;
  if (!script.empty()) {
    WriteText(base + ".script", script);
    cmd += " --script '" + base + ".script'";
  }
  cmd += " < /dev/null > '" + base + ".out' 2> '" + base + ".err'";
  Headless h;
  const int rc = std::system(cmd.c_str());
  h.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  h.out = ReadText(base + ".out");
  h.err = ReadText(base + ".err");
  for (const char* ext : {".out", ".err", ".script"}) {
    std::error_code ec;
    std::filesystem::remove(base + ext, ec);
  }
  return h;
}

std::filesystem::path BuiltDataFile() {
  const std::filesystem::path p = std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT";
  return std::filesystem::exists(p) ? p : std::filesystem::path();
}

}  // namespace testsupport
