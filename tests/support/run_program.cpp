#include "support/run_program.h"

#include <algorithm>

#include "pc/pc.h"

namespace testsupport {

Run::Run(pc::MachineConfig config, int audio_rate) : host(audio_rate), machine_(config, host) {
  timer_ = machine_.sched.Add("test-actions", [this](pc::Time) { Next(); });
}

Run& Run::At(pc::Time t, std::function<void(pc::Machine&)> action) {
  actions_.emplace_back(t, std::move(action));
  std::stable_sort(actions_.begin(), actions_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return *this;
}

void Run::Next() {
  const pc::Time now = machine_.Now();
  while (next_ < actions_.size() && actions_[next_].first <= now) actions_[next_++].second(machine_);
  if (next_ < actions_.size()) machine_.sched.Set(timer_, actions_[next_].first);
}

pc::RunResult Run::Go(std::function<void()> body) {
  next_ = 0;
  if (!actions_.empty()) machine_.sched.Set(timer_, actions_[0].first);
  return machine_.Run(std::move(body));
}

void AtTime(pc::Machine& m, pc::Time t, std::function<void()> action) {
  const pc::Scheduler::Id id = m.sched.Add("test", [action = std::move(action)](pc::Time) { action(); });
  m.sched.Set(id, t);
}

void OplOut(pc::Machine& m, uint8_t reg, uint8_t v) {
  m.Out(0x388, reg);
  m.Out(0x389, v);
}

void PlaySampleRing(pc::Machine& m, const std::vector<uint8_t>& pattern) {
  const uint32_t phys = 0x1F800;
  for (uint32_t i = 0; i < 2048; ++i) m.mem.Ram()[phys + i] = pattern[i % pattern.size()];
  m.Out(0x226, 1);
  m.Out(0x226, 0);
  (void)m.In(0x22A);
  m.Out(0x0A, 5);
  m.Out(0x0C, 0);
  m.Out(0x0B, 0x59);
  m.Out(0x02, uint8_t(phys));
  m.Out(0x02, uint8_t(phys >> 8));
  m.Out(0x03, 0xFF);
  m.Out(0x03, 0x07);
  m.Out(0x83, uint8_t(phys >> 16));
  m.Out(0x0A, 1);
  for (uint8_t v : {0x40, 131, 0xD1, 0x14, 0xFF, 0xFF}) m.Out(0x22C, v);
}

namespace {
// Exit procedures are plain functions: the run being recorded is found here.
RunEnd* g_recording = nullptr;

void RecordEnd() {
  RunEnd& end = *g_recording;
  end.exit_proc_ran = true;
  end.code = pc::ExitCode();
  end.run_error = !pc::ErrorAddr().IsNull();
  end.heap_in_use = pc::HeapInUse();
  pc::ErrorAddr() = pc::Far{};
  pc::ExitCode() = 0;
}
}  // namespace

std::function<void()> RecordingEnd(std::function<void()> body, RunEnd& end) {
  return [body = std::move(body), &end] {
    end = RunEnd{};
    g_recording = &end;
    pc::ExitProc() = &RecordEnd;
    body();
  };
}

}  // namespace testsupport
