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
inline RunEnd RunInScratchDir(std::function<void()> body) {
  pc::MachineConfig cfg = host::PilemaxMachineConfig(FuzzDir());
  cfg.start_dir = "C:\\PILEMAX";
  TestHost host;
  pc::Machine m(cfg, host);
  RunEnd end;
  m.Run(RecordingEnd(std::move(body), end));
  return end;
}

}  // namespace testsupport
