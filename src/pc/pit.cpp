#include "pc/pit.h"

#include "pc/ports.h"
#include "pc/machine.h"

namespace pc {

void Pit::Attach(Machine& m) {
  m_ = &m;
  timer_ = m.sched.Add("pit0", [this](Time due) { OnTick(due); });
  m.MapPorts(port::kPitCounter0, port::kPitControl, [this](uint16_t p) { return In(p); },
             [this](uint16_t p, uint8_t v) { Out(p, v); });
}

void Pit::Reset() {
  mode_ = 3;
  access_ = 3;
  write_high_ = read_high_ = latched_ = false;
  ticks_ = 0;
  Start(65536);
}

void Pit::Start(uint32_t divisor) {
  divisor_ = divisor;
  start_ = m_->sched.Now();
  n_ = 0;
  m_->sched.Set(timer_, start_ + NthEvent(1, kClockNum, kClockDen * divisor_));
}

void Pit::OnTick(Time) {
  ++n_;
  ++ticks_;
  m_->pic.Raise(0);
  m_->sched.Set(timer_, start_ + NthEvent(n_ + 1, kClockNum, kClockDen * divisor_));
}

uint16_t Pit::CurrentCount() const {
  // Counts down from the divisor once per input clock (mode 3 counts by two,
  // twice per period; the value read still falls through the whole range).
  const Time elapsed = m_->sched.Now() - (start_ + NthEvent(n_, kClockNum, kClockDen * divisor_));
  const int64_t clocks = static_cast<int64_t>(static_cast<Int128>(elapsed) * kClockNum / (kClockDen * kSecond));
  const int64_t left = static_cast<int64_t>(divisor_) - clocks;
  return static_cast<uint16_t>(left <= 0 ? 1 : left);
}

uint8_t Pit::In(uint16_t port) {
  if (port != 0x40) return 0xFF;
  const uint16_t value = latched_ ? latch_ : CurrentCount();
  uint8_t out;
  if (access_ == 1) {
    out = uint8_t(value);
    latched_ = false;
  } else if (access_ == 2) {
    out = uint8_t(value >> 8);
    latched_ = false;
  } else {
    out = read_high_ ? uint8_t(value >> 8) : uint8_t(value);
    if (read_high_) latched_ = false;
    read_high_ = !read_high_;
  }
  return out;
}

void Pit::Out(uint16_t port, uint8_t v) {
  if (port == 0x43) {
    if ((v >> 6) != 0) return;  // only channel 0 is modelled
    const uint8_t access = (v >> 4) & 3;
    if (access == 0) {  // counter latch command
      latch_ = CurrentCount();
      latched_ = true;
      read_high_ = false;
      return;
    }
    access_ = access;
    mode_ = (v >> 1) & 7;
    write_high_ = false;
    read_high_ = false;
    return;
  }
  if (port != 0x40) return;
  if (access_ == 1) {
    Start(v == 0 ? 256 : v);
  } else if (access_ == 2) {
    Start(v == 0 ? 65536 : uint32_t(v) << 8);
  } else if (!write_high_) {
    pending_ = v;
    write_high_ = true;
  } else {
    const uint16_t d = uint16_t(pending_ | (uint16_t(v) << 8));
    write_high_ = false;
    Start(d == 0 ? 65536 : d);
  }
}

}  // namespace pc
