// Holds each key down for at least one frame of the machine's time. A
// program that looks at its table of held keys once a retrace (the info
// sequence's Esc, for one) misses a key pressed and released between two
// retraces. Quick taps from a tool, or a press and its release that reach
// the machine together after the interface thread was busy, are that
// short; a release then waits until the key has been down kMinHold.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "host/realtime.h"
#include "pc/types.h"

namespace host {

class KeyHold {
 public:
  // Longer than the slowest retrace period of the modes the program uses
  // (60 Hz, 16.7 ms).
  static constexpr pc::Time kMinHold = 20 * pc::kMillisecond;

  // Events to pass on, in the order they came.
  void Add(const std::vector<KeyEvent>& events) { queue_.insert(queue_.end(), events.begin(), events.end()); }

  // The events due at `now`, in order, into `out` (cleared first): all up to
  // the first release of a key pressed less than kMinHold ago; that one and
  // everything after it wait. Returns when the next waiting event is due,
  // or pc::kNever when none waits.
  pc::Time Take(pc::Time now, std::vector<KeyEvent>& out);

  bool Empty() const { return queue_.empty(); }

 private:
  std::deque<KeyEvent> queue_;
  std::array<pc::Time, 256> pressed_at_{};  // when each key went down; valid while down_
  std::array<bool, 256> down_{};
};

}  // namespace host
