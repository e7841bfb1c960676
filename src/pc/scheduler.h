// The virtual clock and the timers that devices schedule on it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace pc {

// A fixed set of named timers, one per device activity (PIT tick, retrace
// edge, keyboard byte, DMA progress, audio block, script line...). Each timer
// is either idle or due at one moment. Ties run in registration order, so a
// run is deterministic. A linear scan beats a heap for the dozen timers a PC
// has.
class Scheduler {
 public:
  using Callback = std::function<void(Time due)>;
  using Id = int;

  Id Add(std::string name, Callback cb);
  void Set(Id id, Time due);  // (re)arms; due may be in the past: runs at once
  void Cancel(Id id);
  bool Armed(Id id) const { return timers_[id].due != kNever; }
  Time Due(Id id) const { return timers_[id].due; }

  Time Now() const { return now_; }
  Time Next() const;  // earliest due time, kNever when nothing is armed
  // The earliest due time of the timers other than `skip` (a real-time
  // host asks which event after one it may take late comes next).
  Time NextExcept(Id skip) const;
  // The timer added under `name`, or -1.
  Id Find(std::string_view name) const;

  // Runs every timer due at or before t in time order; the clock stands at
  // each timer's due time while it runs and at t afterwards (never goes back).
  void RunUntil(Time t);

 private:
  struct Timer {
    std::string name;
    Callback cb;
    Time due = kNever;
  };
  std::vector<Timer> timers_;
  Time now_ = 0;
};

}  // namespace pc
