// The pieces of a real-time host that need no window system: the mapping of
// the host's monotonic clock onto virtual time, and the mailbox through which
// the machine thread and the user-interface thread exchange frames, keys,
// mode changes and the quit request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "pc/types.h"

namespace host {

// Nanoseconds of the monotonic clock.
int64_t MonotonicNs();

// Virtual time = base + elapsed host time. Right after a sleep the clock
// stands still for kSlack of host time, as if the program ran on a machine
// infinitely fast: the program reacts to the event it woke for (a retrace
// pulse lasts only 64 us) at that event's time, whatever the host's wake-up
// latency. A host may let the machine run ahead of the clock by a little
// (SetRunAhead): an event due that soon is taken at once instead of slept
// for, so events close together (a retrace's edges, an audio block beside
// them) cost one wake-up; the program sees the same virtual times. When
// the machine falls more than
// kMaxLag behind (a stalled or suspended process, a host too slow for a
// moment), the lost time is dropped: the mapping moves so the virtual clock
// goes on from where the machine stands instead of racing to catch up.
class RealTimeClock {
 public:
  static constexpr pc::Time kMaxLag = 100 * pc::kMillisecond;
  static constexpr int64_t kSlack = 2'000'000;  // ns

  explicit RealTimeClock(std::function<int64_t()> mono = MonotonicNs) : mono_(std::move(mono)) {}

  void Start(pc::Time virtual_now);
  // The virtual time the host clock has reached while the machine stands at
  // `current` (it runs the events up to there).
  pc::Time Now(pc::Time current);
  // After a sleep towards `due`: the virtual time reached, at most `due`
  // (`due` itself once the host clock is within the run-ahead of it). An
  // oversleep of more than kMaxLag is dropped as in Now().
  pc::Time Reached(pc::Time due);
  // The monotonic time at which virtual time `t` is due.
  int64_t MonoFor(pc::Time t) const { return base_mono_ + (t - base_virtual_); }
  // The virtual time the host clock stands at now.
  pc::Time VirtualNow() const { return base_virtual_ + (mono_() - base_mono_); }
  // How far (ns of host time) the machine may run ahead of the clock; 0 by
  // default.
  void SetRunAhead(int64_t ns) { run_ahead_ = ns; }
  int64_t RunAhead() const { return run_ahead_; }
  // Whether the host should sleep before virtual time `due`: false when it
  // is due within the run-ahead.
  bool ShouldSleep(pc::Time due) const { return MonoFor(due) - mono_() > run_ahead_; }
  int64_t Skipped() const { return skipped_; }  // total time dropped

 private:
  std::function<int64_t()> mono_;
  int64_t base_mono_ = 0;
  pc::Time base_virtual_ = 0;
  int64_t awake_mono_ = 0;  // when the last sleep ended
  int64_t skipped_ = 0;
  int64_t run_ahead_ = 0;
};

// When a real-time host wakes for the event due at `due`. The mixer's audio
// block (due at `audio_due`) is the one event the program cannot observe:
// it only hands samples to the sound queue, which holds `queued` of sound
// when the host clock stands at `now`. Such a block may wait for the next
// event the program can observe (`next_other`), so both cost one wake-up,
// as long as the queue keeps `reserve` of sound until then, and at most
// kMaxAudioWait. Every other event is woken for at its own time. Virtual
// times throughout; the result is never before `due`.
constexpr pc::Time kMaxAudioWait = 20 * pc::kMillisecond;
pc::Time WakeTime(pc::Time due, pc::Time audio_due, pc::Time next_other, pc::Time now, pc::Time queued,
                  pc::Time reserve);

struct KeyEvent {
  int key = 0;
  bool down = false;
};

// Everything the two threads share, behind one mutex. The machine thread
// posts frames, mode changes and its end; the interface thread posts keys
// and the quit request, which wake the machine thread from its sleep.
class Mailbox {
 public:
  // Called (on the posting thread) after a frame, mode change or the end
  // was posted, so the interface thread can wake up.
  std::function<void()> wake_ui;

  // ---- machine thread ----
  // Hands over a completed frame; `rgb` gets the buffer back that the
  // interface thread last gave up (no allocation in the steady state).
  void PostFrame(std::vector<uint8_t>& rgb, int width, int height);
  void PostMode(bool graphics);
  void PostFinished(int status);
  bool KeysPending() const { return keys_pending_.load(std::memory_order_acquire); }
  void TakeKeys(std::vector<KeyEvent>& out);
  bool QuitRequested() const { return quit_.load(std::memory_order_acquire); }
  // Sleeps until `deadline` (monotonic ns) or until a key arrives, or the
  // quit request when `wake_on_quit`. Returns true when woken early.
  bool WaitUntil(int64_t deadline, bool wake_on_quit = true);

  // ---- interface thread ----
  void PostKey(int key, bool down);
  void RequestQuit();
  // The newest frame since the last call, swapped into `rgb`.
  bool TakeFrame(std::vector<uint8_t>& rgb, int& width, int& height);
  // The display state posted last, if it changed since the last call.
  std::optional<bool> TakeMode();
  std::optional<int> Finished();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uint8_t> frame_;
  int frame_w_ = 0, frame_h_ = 0;
  bool frame_new_ = false;
  std::optional<bool> mode_;
  std::optional<int> finished_;
  std::vector<KeyEvent> keys_;
  std::atomic<bool> keys_pending_{false};
  std::atomic<bool> quit_{false};
};

}  // namespace host
