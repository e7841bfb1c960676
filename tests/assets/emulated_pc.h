// Runs a piece of program code on the emulated PC with a scratch program
// directory, and reports how the run ended: exit code, whether it was a
// run-time error, and the heap still in use when the exit chain ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace testsupport {

class EmulatedPc {
 public:
  EmulatedPc() : cfg_(dir_.Config("C:\\PILEMAX")) {}

  // A file in the program's directory.
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const { dir_.Write(name, bytes); }
  const std::filesystem::path& Dir() const { return dir_.path(); }
  pc::MachineConfig& Config() { return cfg_; }

  // Runs `body` as the program; the end is recorded by an exit procedure.
  RunEnd Run(std::function<void()> body) {
    RunEnd end;
    TestHost host;
    pc::Machine m(cfg_, host);
    const pc::RunResult r = m.Run(RecordingEnd(std::move(body), end));
    EXPECT_EQ(r.end, pc::RunResult::End::kExit);
    return end;
  }

 private:
  ScratchDir dir_;
  pc::MachineConfig cfg_;
};

}  // namespace testsupport
