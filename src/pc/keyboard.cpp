#include "pc/keyboard.h"

#include <algorithm>

#include "pc/ports.h"
#include "pc/machine.h"

namespace pc {

namespace {

// The E0-prefixed keys in key-number order from 84 (0 = a plain key).
constexpr uint8_t kExtendedCode[kKeyCount] = {
    // 0..83 are plain keys
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x1C, 0x1D,        // 84 keypad Enter, 85 right Ctrl
    0, 0, 0,           // 86 the 102nd key, 87 F11, 88 F12: plain 56h..58h
    0x35, 0x38,        // 89 keypad /, 90 right Alt
    0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53,  // 91..100 the cursor block
    0, 0,              // 101 Print Screen, 102 Pause: sequences of their own
};

// Plain keys 86..88 send 56h..58h; 1..83 send their own number.
constexpr uint8_t PlainCode(int key) { return key >= 86 ? uint8_t(0x56 + (key - 86)) : uint8_t(key); }

bool Valid(int key) { return key >= 1 && key < kKeyCount; }

}  // namespace

void Keyboard::Attach(Machine& m) {
  m_ = &m;
  byte_timer_ = m.sched.Add("kbd-byte", [this](Time) { DeliverByte(); });
  repeat_timer_ = m.sched.Add("kbd-repeat", [this](Time) { OnTypematic(); });
  auto in = [this](uint16_t p) { return In(p); };
  auto out = [this](uint16_t p, uint8_t v) { Out(p, v); };
  m.MapPorts(port::kKeyboardData, port::kSystemControl, in, out);
  m.MapPorts(port::kKeyboardStatus, port::kKeyboardStatus, in, out);
}

void Keyboard::Reset() {
  m_->sched.Cancel(byte_timer_);
  m_->sched.Cancel(repeat_timer_);
  down_.fill(false);
  sysreq_ = false;
  queue_.clear();
  overrun_queued_ = false;
  output_full_ = false;
  port60_ = 0;
  port61_ = 0;
  last_sent_ = 0;
  leds_ = 0x02;  // Num Lock on, as the BIOS leaves it at power-on
  enabled_ = true;
  typematic_ = kDefaultTypematic;
  awaiting_ = 0;
  repeat_key_ = 0;
  repeat_start_ = 0;
  repeat_n_ = 0;
}

Time Keyboard::Clamp(Time at) const { return std::max(at, m_->sched.Now()); }

bool Keyboard::IsDown(int key) const { return Valid(key) && down_[size_t(key)]; }

// Delay: bits 5-6, (n + 1) x 250 ms. Period: (8 + bits 0-2) x 2^(bits 3-4)
// x 1/240 s, from 33.3 ms (30 a second) to 500 ms (2 a second).
Time Keyboard::TypematicDelay() const { return ((typematic_ >> 5 & 3) + 1) * 250 * kMillisecond; }

namespace {
int64_t PeriodUnits(uint8_t typematic) { return int64_t(8 + (typematic & 7)) << (typematic >> 3 & 3); }
}  // namespace

Time Keyboard::TypematicPeriod() const { return NthEvent(1, 240, PeriodUnits(typematic_)); }

// ---- host side --------------------------------------------------------

void Keyboard::KeyDown(int key) { KeyDown(key, m_->sched.Now()); }
void Keyboard::KeyUp(int key) { KeyUp(key, m_->sched.Now()); }

size_t Keyboard::MakeBytes(int key, uint8_t* out) const {
  if (key == key::kPrintScreen) {
    if (sysreq_) {
      out[0] = 0x54;
      return 1;
    }
    out[0] = 0xE0, out[1] = 0x2A, out[2] = 0xE0, out[3] = 0x37;
    return 4;
  }
  if (kExtendedCode[key] != 0) {
    out[0] = 0xE0, out[1] = kExtendedCode[key];
    return 2;
  }
  out[0] = PlainCode(key);
  return 1;
}

size_t Keyboard::BreakBytes(int key, uint8_t* out) const {
  if (key == key::kPrintScreen) {
    if (sysreq_) {
      out[0] = 0xD4;
      return 1;
    }
    out[0] = 0xE0, out[1] = 0xB7, out[2] = 0xE0, out[3] = 0xAA;
    return 4;
  }
  if (kExtendedCode[key] != 0) {
    out[0] = 0xE0, out[1] = uint8_t(kExtendedCode[key] | 0x80);
    return 2;
  }
  out[0] = uint8_t(PlainCode(key) | 0x80);
  return 1;
}

void Keyboard::KeyDown(int key, Time at) {
  if (!Valid(key) || down_[size_t(key)]) return;
  at = Clamp(at);
  down_[size_t(key)] = true;
  StopTypematic();  // a new key ends the repeat of the previous one
  if (!enabled_) return;

  const bool alt = down_[key::kLeftAlt] || down_[key::kRightAlt];
  const bool ctrl = down_[key::kLeftCtrl] || down_[key::kRightCtrl];
  if (key == key::kPause) {
    // Pause has no release and does not repeat. With Ctrl held the keyboard
    // sends Break, make and release at once.
    static constexpr uint8_t kPause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    static constexpr uint8_t kBreak[] = {0xE0, 0x46, 0xE0, 0xC6};
    if (ctrl) {
      SendKey(kBreak, sizeof kBreak, at);
    } else {
      SendKey(kPause, sizeof kPause, at);
    }
    return;
  }
  if (key == key::kPrintScreen) sysreq_ = alt;  // Alt+Print Screen is SysRq
  uint8_t bytes[4];
  SendKey(bytes, MakeBytes(key, bytes), at);
  StartTypematic(key, at);
}

void Keyboard::KeyUp(int key, Time at) {
  if (!Valid(key) || !down_[size_t(key)]) return;
  at = Clamp(at);
  down_[size_t(key)] = false;
  if (repeat_key_ == key) StopTypematic();
  if (!enabled_ || key == key::kPause) return;
  uint8_t bytes[4];
  SendKey(bytes, BreakBytes(key, bytes), at);
}

void Keyboard::ReleaseAll() {
  for (int k = 1; k < kKeyCount; ++k) KeyUp(k);
}

// ---- typematic repeat ---------------------------------------------------

void Keyboard::StartTypematic(int key, Time at) {
  repeat_key_ = key;
  repeat_start_ = at + TypematicDelay();
  repeat_n_ = 0;
  m_->sched.Set(repeat_timer_, repeat_start_);
}

void Keyboard::StopTypematic() {
  repeat_key_ = 0;
  m_->sched.Cancel(repeat_timer_);
}

void Keyboard::OnTypematic() {
  if (repeat_key_ == 0 || !enabled_) return;
  // A repeat is the make bytes again, with no release in between.
  uint8_t bytes[4];
  SendKey(bytes, MakeBytes(repeat_key_, bytes), m_->sched.Now());
  ++repeat_n_;
  m_->sched.Set(repeat_timer_, repeat_start_ + NthEvent(repeat_n_, 240, PeriodUnits(typematic_)));
}

// ---- the byte queue and the controller ---------------------------------

void Keyboard::SendKey(const uint8_t* bytes, size_t n, Time at) {
  if (queue_.size() + n > kQueueCapacity) {
    // Buffer overrun: the keyboard drops the key and reports it once.
    if (!overrun_queued_) {
      queue_.push_back(Entry{0xFF, Kind::kFirst});
      overrun_queued_ = true;
    }
  } else {
    for (size_t i = 0; i < n; ++i) queue_.push_back(Entry{bytes[i], i == 0 ? Kind::kFirst : Kind::kMore});
  }
  ArmByte(at);
}

// Answers to commands go ahead of the scan codes still waiting, but never
// between the bytes of a key's sequence that has begun to arrive.
void Keyboard::Answer(uint8_t byte, Time at) {
  if (queue_.size() >= kQueueCapacity + 16) return;
  auto pos = queue_.begin();
  while (pos != queue_.end() && pos->kind != Kind::kFirst) ++pos;
  queue_.insert(pos, Entry{byte, Kind::kAnswer});
  ArmByte(at);
}

// Drops the keys still waiting. Answers to earlier commands and the rest of
// a sequence that has begun to arrive stay.
void Keyboard::ClearOutput() {
  auto first = queue_.begin();
  while (first != queue_.end() && first->kind != Kind::kFirst) ++first;
  queue_.erase(first, queue_.end());
  overrun_queued_ = false;
}

void Keyboard::ArmByte(Time from) {
  if (output_full_ || queue_.empty() || m_->sched.Armed(byte_timer_)) return;
  m_->sched.Set(byte_timer_, Clamp(from) + kByteTime);
}

void Keyboard::DeliverByte() {
  if (output_full_ || queue_.empty()) return;
  const Entry e = queue_.front();
  queue_.pop_front();
  if (e.byte == 0xFF && e.kind == Kind::kFirst) overrun_queued_ = false;
  port60_ = e.byte;
  last_sent_ = e.byte;
  output_full_ = true;
  m_->pic.Raise(1);
}

void Keyboard::ReleaseFreedBuffer(Time at) {
  if (!output_full_) return;
  output_full_ = false;
  ArmByte(at);
}

void Keyboard::Command(uint8_t v, Time at) {
  // The argument of EDh or F3h; a byte with bit 7 set is a new command.
  if (awaiting_ != 0 && (v & 0x80) == 0) {
    if (awaiting_ == 0xED) {
      leds_ = v & 7;
    } else {
      typematic_ = v & 0x7F;
      if (repeat_key_ != 0 && repeat_n_ > 0) {
        repeat_start_ = m_->sched.Due(repeat_timer_);  // the new rate counts from the next repeat
        repeat_n_ = 0;
      }
    }
    awaiting_ = 0;
    Answer(0xFA, at);
    return;
  }
  awaiting_ = 0;
  switch (v) {
    case 0xED:  // set LEDs, argument follows
    case 0xF3:  // set typematic rate and delay, argument follows
      awaiting_ = v;
      Answer(0xFA, at);
      break;
    case 0xEE:  // echo
      Answer(0xEE, at);
      break;
    case 0xF2:  // identify: a 102-key keyboard, as translated by the controller
      Answer(0xFA, at);
      Answer(0xAB, at);
      Answer(0x41, at);
      break;
    case 0xF4:  // enable scanning
      ClearOutput();
      enabled_ = true;
      Answer(0xFA, at);
      break;
    case 0xF5:  // default parameters, scanning off
    case 0xF6:  // default parameters, scanning on
      ClearOutput();
      StopTypematic();
      typematic_ = kDefaultTypematic;
      enabled_ = (v == 0xF6);
      Answer(0xFA, at);
      break;
    case 0xF7: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD:
      Answer(0xFA, at);  // scan-code-set-3 key types: accepted, no effect in set 1
      break;
    case 0xFE:  // resend the last byte
      Answer(last_sent_, at);
      break;
    case 0xFF:  // reset: acknowledge, self test passed, LEDs off, defaults
      ClearOutput();
      StopTypematic();
      typematic_ = kDefaultTypematic;
      enabled_ = true;
      leds_ = 0;
      Answer(0xFA, at);
      Answer(0xAA, at);
      break;
    default:
      Answer(0xFE, at);  // not a command: ask for it again
      break;
  }
}

uint8_t Keyboard::In(uint16_t port) {
  switch (port) {
    case port::kKeyboardData: {
      // Reading takes the byte out of the controller's buffer; the port
      // keeps showing it until the next one arrives.
      ReleaseFreedBuffer(m_->sched.Now());
      return port60_;
    }
    case port::kSystemControl: return port61_;
    default:  // 64h: status. Bit 0 output buffer full, 2 self test passed, 4 not inhibited.
      return uint8_t(0x14 | (output_full_ ? 0x01 : 0x00));
  }
}

void Keyboard::Out(uint16_t port, uint8_t v) {
  if (port == port::kKeyboardData) {
    Command(v, m_->sched.Now());
  } else if (port == port::kSystemControl) {
    // A rising bit 7 is the PC/XT acknowledge: it clears the keyboard data
    // register. AT machines free it by the read of 60h alone.
    if ((v & 0x80) && !(port61_ & 0x80)) ReleaseFreedBuffer(m_->sched.Now());
    port61_ = v;
  }
  // 64h: controller commands are not modelled.
}

}  // namespace pc
