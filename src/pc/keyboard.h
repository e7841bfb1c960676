// The keyboard controller (ports 60h/61h, status on 64h) and a 102-key
// keyboard that sends set-1 scan codes, one IRQ 1 per byte, with typematic
// repeat made by the keyboard itself and the commands of port 60h (LEDs,
// typematic rate, enable/disable, echo, identify, reset) answered with
// bytes that arrive like scan codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "pc/keycodes.h"
#include "pc/scheduler.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Keyboard {
 public:
  // One byte on the keyboard's serial line (11 bits at 10..16 kHz).
  static constexpr Time kByteTime = 1 * kMillisecond;
  // Bytes the keyboard holds while the controller's buffer is not read.
  // Larger than a real keyboard's 16 so that scripted bursts of keys are
  // not lost; it only has to bound memory while nobody reads port 60h.
  static constexpr size_t kQueueCapacity = 64;
  // The typematic byte at power-on and after F6h/FFh: 500 ms delay,
  // 10.9 repeats a second.
  static constexpr uint8_t kDefaultTypematic = 0x2B;

  void Attach(Machine& m);
  void Reset();

  // Host side: a key went down or up. A KeyDown of a key already down does
  // nothing (host auto-repeat is ignored: the keyboard repeats by itself);
  // keys outside 1..102 are ignored. `at` is the moment on the virtual clock
  // (a real-time host passes the time its clock has reached; never earlier
  // than the machine's clock); the one-argument forms mean "now".
  void KeyDown(int key);
  void KeyUp(int key);
  void KeyDown(int key, Time at);
  void KeyUp(int key, Time at);
  void ReleaseAll();  // e.g. the host window lost the keyboard focus
  bool IsDown(int key) const;

  uint8_t Leds() const { return leds_; }  // bit 0 Scroll, 1 Num, 2 Caps
  bool ScanningEnabled() const { return enabled_; }
  Time TypematicDelay() const;   // from the press to the first repeat
  Time TypematicPeriod() const;  // nominal time between two repeats
  size_t QueuedBytes() const { return queue_.size(); }
  bool OutputFull() const { return output_full_; }  // port 60h not read yet

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

 private:
  enum class Kind : uint8_t { kFirst, kMore, kAnswer };
  struct Entry {
    uint8_t byte;
    Kind kind;
  };

  Time Clamp(Time at) const;
  size_t MakeBytes(int key, uint8_t* out) const;  // not for Pause
  size_t BreakBytes(int key, uint8_t* out) const;
  void SendKey(const uint8_t* bytes, size_t n, Time at);
  void Answer(uint8_t byte, Time at);
  void Command(uint8_t v, Time at);
  void ClearOutput();
  void ArmByte(Time from);
  void DeliverByte();
  void StartTypematic(int key, Time at);
  void StopTypematic();
  void OnTypematic();
  void ReleaseFreedBuffer(Time at);

  Machine* m_ = nullptr;
  Scheduler::Id byte_timer_ = -1;
  Scheduler::Id repeat_timer_ = -1;

  std::array<bool, kKeyCount> down_{};
  // How each held key was sent: Print Screen with Alt held is SysRq (54h),
  // Pause with Ctrl held is Break (E0 46h); its release follows suit.
  bool sysreq_ = false;

  std::deque<Entry> queue_;
  bool overrun_queued_ = false;
  bool output_full_ = false;
  uint8_t port60_ = 0;
  uint8_t port61_ = 0;
  uint8_t last_sent_ = 0;

  uint8_t leds_ = 0x02;
  bool enabled_ = true;
  uint8_t typematic_ = kDefaultTypematic;
  uint8_t awaiting_ = 0;  // command whose argument byte comes next (EDh, F3h)

  int repeat_key_ = 0;
  Time repeat_start_ = 0;  // time of the first repeat
  int64_t repeat_n_ = 0;   // repeats sent since repeat_start_
};

}  // namespace pc
