// What the fuzz targets that run the program on the emulated PC share: a
// host that answers at once and shows nothing, and one scratch directory per
// process to mount as the program's directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/pilemax_machine.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace fuzzing {

class NullHost : public pc::Host {
 public:
  pc::Time WaitUntil(pc::Machine&, pc::Time due) override { return due; }
  void Stdout(const uint8_t*, size_t) override {}
};

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pilemax_fuzz_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

// How a run of the program ended: its exit code, whether it was a run-time
// error, and the heap still in use when the exit chain ran.
struct RunEnd {
  uint16_t code = 0;
  bool error = false;
  uint32_t heap = 0;
};

inline RunEnd& LastRunEnd() {
  static RunEnd end;
  return end;
}

// Runs `body` as the program, with the scratch directory mounted as its
// directory (and current directory), and records how it ended; the error is
// cleared so the run-time prints nothing.
inline RunEnd RunInScratchDir(void (*body)()) {
  static void (*g_body)() = nullptr;
  g_body = body;
  pc::MachineConfig cfg = host::PilemaxMachineConfig();
  cfg.mount_dir = ScratchDir();
  cfg.start_dir = "C:\\PILEMAX";
  NullHost host;
  pc::Machine m(cfg, host);
  LastRunEnd() = RunEnd{};
  m.Run(+[] {
    pc::ExitProc() = [] {
      LastRunEnd() = RunEnd{pc::ExitCode(), !pc::ErrorAddr().IsNull(), pc::HeapInUse()};
      pc::ErrorAddr() = pc::Far{};
      pc::ExitCode() = 0;
    };
    g_body();
  });
  return LastRunEnd();
}

}  // namespace fuzzing
