#include "pc/scheduler.h"

#include <utility>

namespace pc {

Scheduler::Id Scheduler::Add(std::string name, Callback cb) {
  timers_.push_back(Timer{std::move(name), std::move(cb), kNever});
  return static_cast<Id>(timers_.size() - 1);
}

void Scheduler::Set(Id id, Time due) { timers_[id].due = due < now_ ? now_ : due; }

void Scheduler::Cancel(Id id) { timers_[id].due = kNever; }

Time Scheduler::Next() const {
  Time best = kNever;
  for (const Timer& t : timers_) {
    if (t.due < best) best = t.due;
  }
  return best;
}

Time Scheduler::NextExcept(Id skip) const {
  Time best = kNever;
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (static_cast<Id>(i) != skip && timers_[i].due < best) best = timers_[i].due;
  }
  return best;
}

Scheduler::Id Scheduler::Find(std::string_view name) const {
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (timers_[i].name == name) return static_cast<Id>(i);
  }
  return -1;
}

void Scheduler::RunUntil(Time t) {
  for (;;) {
    int best = -1;
    Time best_due = kNever;
    for (size_t i = 0; i < timers_.size(); ++i) {
      if (timers_[i].due <= t && timers_[i].due < best_due) {
        best_due = timers_[i].due;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    if (best_due > now_) now_ = best_due;
    timers_[best].due = kNever;
    timers_[best].cb(best_due);
  }
  if (t > now_ && t != kNever) now_ = t;
}

}  // namespace pc
