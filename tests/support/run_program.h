// Runs a body as the program on a fresh emulated PC with the test host,
// with actions at chosen virtual times; and an exit procedure that records
// how a run ended.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "support/test_host.h"

namespace testsupport {

// One run of a body on a fresh machine, by default the machine PILEMAX
// runs on.
class Run {
 public:
  explicit Run(pc::MachineConfig config = host::PilemaxMachineConfig(), int audio_rate = 0);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // Something to do at virtual time t (scheduled on the machine's clock).
  Run& At(pc::Time t, std::function<void(pc::Machine&)> action);
  pc::RunResult Go(std::function<void()> body);
  pc::Machine& machine() { return machine_; }
  TestHost host;

 private:
  void Next();
  pc::Machine machine_;
  std::vector<std::pair<pc::Time, std::function<void(pc::Machine&)>>> actions_;
  size_t next_ = 0;
  pc::Scheduler::Id timer_ = -1;
};

// Runs `action` once when the machine's clock reaches t: a host event, as
// a key press or a device change would be.
void AtTime(pc::Machine& m, pc::Time t, std::function<void()> action);

// A fresh machine on the test host, for tests that drive its devices
// directly, act on it at chosen times or run several bodies on it.
struct TestMachine {
  explicit TestMachine(const pc::MachineConfig& config = {}, int audio_rate = 0)
      : host(audio_rate), m(config, host) {}
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;
  // Runs `action` once when the machine's clock reaches t.
  void At(pc::Time t, std::function<void()> action) { AtTime(m, t, std::move(action)); }
  TestHost host;
  pc::Machine m;
};

// Writes FM chip register `reg` through the ports at 388h/389h.
void OplOut(pc::Machine& m, uint8_t reg, uint8_t v);

// Starts the Sound Blaster at 220h (IRQ 5, DMA 1) playing a ring the way
// the program's sample player does: 2,048 bytes at 1F800h filled with
// `pattern` repeated, auto-initialised DMA on channel 1, 8,000 Hz, speaker
// on, a 65,536-byte block started.
void PlaySampleRing(pc::Machine& m, const std::vector<uint8_t>& pattern);

// How the program ended, as its exit procedure saw it.
struct RunEnd {
  bool exit_proc_ran = false;
  uint16_t code = 0;
  bool run_error = false;    // ended through the run-time error path
  uint32_t heap_in_use = 0;  // when the exit chain ran
};

// `body` with an exit procedure installed first that records the end into
// `end` and then ends quietly (code 0, no error line), as the program's own
// exit hook does. `end` must outlive the run.
std::function<void()> RecordingEnd(std::function<void()> body, RunEnd& end);

}  // namespace testsupport
