// What the fuzz targets that run the program on the emulated PC share: the
// test host, and one scratch directory per process to mount as the
// program's directory.
#pragma once

#include <functional>
#include <string>

#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace testsupport {

// The process's scratch directory, removed when the process ends.
inline const std::string& FuzzDir() {
  static const ScratchDir dir;
  static const std::string name = dir.path().string();
  return name;
}

// Runs `body` as the program, with the scratch directory mounted as its
// directory (and current directory), and returns how it ended; the error is
// cleared so the run-time prints nothing.
//
// One machine serves every input: each run powers it on afresh (every
// device, the memory, the DOS and the run-time reset), so the inputs do not
// meet, and the cost of building a PC is paid once per process.
inline RunEnd RunInScratchDir(std::function<void()> body) {
  struct Shared {
    Shared() : m(Config(), host) {}
    static pc::MachineConfig Config() {
      pc::MachineConfig cfg = host::PilemaxMachineConfig(FuzzDir());
      cfg.start_dir = "C:\\PILEMAX";
      return cfg;
    }
    TestHost host;
    pc::Machine m;
  };
  static Shared shared;
  // What the host kept of the last run goes, so memory stays flat.
  shared.host.out.clear();
  shared.host.events.clear();
  shared.host.frame_times.clear();
  shared.host.mode_changes.clear();
  RunEnd end;
  shared.m.Run(RecordingEnd(std::move(body), end));
  return end;
}

}  // namespace testsupport
