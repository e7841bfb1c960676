// The YM3812 (OPL2) FM synthesiser at ports 388h/389h: the device around
// the sound generator of pc/opl2_core.h. It has the index/status and data
// ports, the two timers on the virtual clock with their status flags, and
// the clock-driven rendering the mixer pulls from. Every port access first
// renders the chip up to the moment of the access, so a register write
// takes effect at its own time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/opl2_core.h"
#include "pc/scheduler.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Opl2 {
 public:
  static constexpr int64_t kRate = OplCore::kRate;
  static constexpr Time kTimer1Unit = 80 * kMicrosecond;
  static constexpr Time kTimer2Unit = 320 * kMicrosecond;

  void Attach(Machine& m);
  void Reset();
  bool Present() const { return present_; }

  // The chip's two ports: A0 low = index write / status read, A0 high =
  // data write. Reads of the data port are not driven by the chip.
  //
  // Programs read the status port dozens of times per register write (as a
  // delay), so a read is decided here inline: the status byte is kept with
  // the time of the next timer overflow that could change it.
  uint8_t In(uint16_t port) {
    if (present_ && (port & 1) == 0 && !(synth_ && core_.Csm()) && sched_->Now() < status_until_) return status_;
    return InSlow(port);
  }
  void Out(uint16_t port, uint8_t v);
  uint8_t Status();

  // ---- rendering, driven by the mixer ----------------------------------
  // With synthesis off (no audio wanted) nothing is rendered; registers,
  // timers and status behave the same.
  void SetSynthesis(bool on);
  bool Synthesis() const { return synth_; }
  void SyncTo(Time t);           // renders every sample that starts before t
  int64_t End() const { return base_ + int64_t(buf_.size()); }  // next sample
  int32_t Sample(int64_t n) const {
    return (n >= base_ && n < End()) ? buf_[size_t(n - base_)] : 0;
  }
  // The held samples: Rendered()[k] is sample Base() + k, up to End().
  const int32_t* Rendered() const { return buf_.data(); }
  int64_t Base() const { return base_; }
  void DiscardBefore(int64_t n);
  size_t Buffered() const { return buf_.size(); }
  static int64_t SampleIndex(Time t);  // first sample at or after t
  static Time SampleTime(int64_t n);

  const OplCore& Core() const { return core_; }

  // ---- deferred synthesis ----------------------------------------------
  // In deferred mode the device renders nothing: ports, timers, status and
  // the CSM key-ons run as always, and every change of the generator's
  // input is appended to a log with the chip sample index it takes effect
  // at. Replaying the log on a copy of the core taken when the mode began
  // gives the samples the direct mode renders, elsewhere (other threads).
  struct LogEntry {
    int64_t at = 0;     // applied after the samples before `at`
    uint16_t what = 0;  // a register (0..255) or kLogCsmKeyOn
    uint8_t v = 0;
  };
  static constexpr uint16_t kLogCsmKeyOn = 0x100;
  // On or off, the held samples and the log start empty at the current time.
  void SetDeferred(bool on);
  bool Deferred() const { return deferred_; }
  std::vector<LogEntry>& Log() { return log_; }
  // Renders samples [start, end) into out[0 .. end - start) on `core`,
  // applying the entries (in order, each with start <= at <= end) at their
  // places.
  static void Replay(OplCore& core, const LogEntry* log, size_t count, int64_t start, int64_t end, int32_t* out);

 private:
  struct Timer {
    uint8_t preset = 0;
    bool running = false;
    bool masked = false;
    bool flag = false;
    Time next = kNever;  // the next overflow
    Time unit = 0;
    Time Period() const { return Time(256 - preset) * unit; }
  };

  void AdvanceTimer(Timer& t, Time now);
  uint8_t InSlow(uint16_t port);
  void WriteRegister(uint8_t reg, uint8_t v);
  void RenderTo(int64_t end);
  int64_t SegmentEnd(int64_t end, bool& csm) const;

  Machine* m_ = nullptr;
  const Scheduler* sched_ = nullptr;  // the machine's
  // The last status byte and the time until which it holds: the next
  // overflow of a running timer that would raise its flag (0: read anew).
  uint8_t status_ = 0;
  Time status_until_ = 0;
  bool present_ = false;
  OplCore core_;
  uint8_t index_ = 0;
  Timer t1_, t2_;
  bool synth_ = false;
  bool deferred_ = false;
  std::vector<LogEntry> log_;
  int64_t rendered_ = 0;  // samples rendered (or skipped) so far
  int64_t base_ = 0;      // index of buf_[0]
  std::vector<int32_t> buf_;
};

}  // namespace pc
