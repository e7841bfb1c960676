#include "host/key_hold.h"

namespace host {

pc::Time KeyHold::Take(pc::Time now, std::vector<KeyEvent>& out) {
  out.clear();
  while (!queue_.empty()) {
    const KeyEvent k = queue_.front();
    const bool known = k.key >= 0 && size_t(k.key) < down_.size();
    if (known && !k.down && down_[size_t(k.key)]) {
      const pc::Time due = pressed_at_[size_t(k.key)] + kMinHold;
      if (now < due) return due;
    }
    queue_.pop_front();
    if (known && k.down != down_[size_t(k.key)]) {
      down_[size_t(k.key)] = k.down;
      if (k.down) pressed_at_[size_t(k.key)] = now;
    }
    out.push_back(k);
  }
  return pc::kNever;
}

}  // namespace host
