// pilemax-headless: runs PILEMAX on the virtual clock, deterministically
// (see docs/hosts.md).
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  host::HeadlessOutput output;
  output.out = [](const uint8_t* data, size_t n) { std::fwrite(data, 1, n, stdout); };
  output.err = [](std::string_view line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  };
  const int status = host::HeadlessMain(args, std::string(), &shell::ProgramMain, output);
  std::fflush(stdout);
  return status;
}
