#include "support/run_headless.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string_view>

#include "host/headless/headless_host.h"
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

Headless RunHeadlessHere(const std::vector<std::string>& args, const std::filesystem::path& default_dir,
                         void (*program)()) {
  Headless h;
  host::HeadlessOutput o;
  o.out = [&](const uint8_t* d, size_t n) { h.out.append(reinterpret_cast<const char*>(d), n); };
  o.err = [&](std::string_view line) {
    h.err += line;
    h.err += '\n';
  };
  h.status = host::HeadlessMain(args, default_dir.string(), program, o);
  return h;
}

std::filesystem::path BuiltDataFile() {
  const std::filesystem::path p = std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT";
  return std::filesystem::exists(p) ? p : std::filesystem::path();
}

}  // namespace testsupport
