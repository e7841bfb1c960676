#include "pc/bios.h"

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/ports.h"

namespace pc {

namespace {

// Data area offsets (segment 0040h, linear 400h + offset).
constexpr uint32_t kDataArea = 0x400;
constexpr uint32_t kEquipment = 0x410, kMemorySize = 0x413;
constexpr uint32_t kFlags1 = 0x417, kFlags2 = 0x418;
constexpr uint32_t kBufHead = 0x41A, kBufTail = 0x41C, kBufStart = 0x480, kBufEnd = 0x482;
constexpr uint16_t kDefaultBufStart = 0x1E, kDefaultBufEnd = 0x3E;
constexpr uint32_t kCrtc = 0x463, kTicks = 0x46C, kMidnight = 0x470, kBreakFlag = 0x471;
constexpr uint32_t kResetFlag = 0x472, kKbdStatus = 0x496, kLedState = 0x497;

// 0040:0017
constexpr uint8_t kRShift = 0x01, kLShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr uint8_t kScrollOn = 0x10, kNumOn = 0x20, kCapsOn = 0x40, kInsertOn = 0x80;
// 0040:0018
constexpr uint8_t kLCtrl = 0x01, kLAlt = 0x02, kSysReqHeld = 0x04, kPaused = 0x08;
constexpr uint8_t kScrollHeld = 0x10, kNumHeld = 0x20, kCapsHeld = 0x40, kInsertHeld = 0x80;
// 0040:0096
constexpr uint8_t kLastE1 = 0x01, kLastE0 = 0x02, kRCtrl = 0x04, kRAlt = 0x08, kEnhanced = 0x10;
// 0040:0097
constexpr uint8_t kAckReceived = 0x10, kResendReceived = 0x20;

// The US layout: what each plain scan code types, unshifted, with Shift,
// with Ctrl and with Alt (scan code << 8 | character; 0 = nothing).
struct Row {
  uint16_t normal, shift, ctrl, alt;
};

constexpr Row kRows[0x59] = {
    {0, 0, 0, 0},                               // 00
    {0x011B, 0x011B, 0x011B, 0x0100},           // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},                // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},           // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},                // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},                // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},                // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},           // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},                // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},                // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},                // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},                // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},           // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},                // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},           // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},           // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},           // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},           // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},           // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},           // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},           // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},           // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},           // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},           // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},           // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},           // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},           // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},           // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},           // 1C Enter
    {0, 0, 0, 0},                               // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},           // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},           // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},           // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},           // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},           // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},           // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},           // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},           // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},           // 26 l
    {0x273B, 0x273A, 0, 0x2700},                // 27 ; :
    {0x2827, 0x2822, 0, 0x2800},                // 28 ' "
    {0x2960, 0x297E, 0, 0x2900},                // 29 ` ~
    {0, 0, 0, 0},                               // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},           // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},           // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},           // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},           // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},           // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},           // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},           // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},           // 32 m
    {0x332C, 0x333C, 0, 0x3300},                // 33 , <
    {0x342E, 0x343E, 0, 0x3400},                // 34 . >
    {0x352F, 0x353F, 0, 0x3500},                // 35 / ?
    {0, 0, 0, 0},                               // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},           // 37 keypad *
    {0, 0, 0, 0},                               // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},           // 39 Space
    {0, 0, 0, 0},                               // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},           // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},           // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},           // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},           // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},           // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},           // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},           // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},           // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},           // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},           // 44 F10
    {0, 0, 0, 0},                               // 45 Num Lock
    {0, 0, 0, 0},                               // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},                // 47 keypad 7 Home
    {0x4800, 0x4838, 0x8D00, 0},                // 48 keypad 8 Up
    {0x4900, 0x4939, 0x8400, 0},                // 49 keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},           // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},                // 4B keypad 4 Left
    {0x4C00, 0x4C35, 0x8F00, 0},                // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},                // 4D keypad 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},           // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},                // 4F keypad 1 End
    {0x5000, 0x5032, 0x9100, 0},                // 50 keypad 2 Down
    {0x5100, 0x5133, 0x7600, 0},                // 51 keypad 3 PgDn
    {0x5200, 0x5230, 0x9200, 0},                // 52 keypad 0 Ins
    {0x5300, 0x532E, 0x9300, 0},                // 53 keypad . Del
    {0, 0, 0, 0},                               // 54 SysRq
    {0, 0, 0, 0},                               // 55
    {0x565C, 0x567C, 0, 0},                     // 56 the 102nd key (\ | on a US layout)
    {0x8500, 0x8700, 0x8900, 0x8B00},           // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},           // 58 F12
};

// The E0-prefixed keys that type something: normal, Ctrl, Alt.
struct ExtRow {
  uint8_t code;
  uint16_t normal, ctrl, alt;
};
constexpr ExtRow kExtRows[] = {
    {0x1C, 0xE00D, 0xE00A, 0xA600},  // keypad Enter
    {0x35, 0xE02F, 0x9500, 0xA400},  // keypad /
    {0x47, 0x47E0, 0x77E0, 0x9700},  // Home
    {0x48, 0x48E0, 0x8DE0, 0x9800},  // Up
    {0x49, 0x49E0, 0x84E0, 0x9900},  // Page Up
    {0x4B, 0x4BE0, 0x73E0, 0x9B00},  // Left
    {0x4D, 0x4DE0, 0x74E0, 0x9D00},  // Right
    {0x4F, 0x4FE0, 0x75E0, 0x9F00},  // End
    {0x50, 0x50E0, 0x91E0, 0xA000},  // Down
    {0x51, 0x51E0, 0x76E0, 0xA100},  // Page Down
    {0x52, 0x52E0, 0x92E0, 0xA200},  // Insert
    {0x53, 0x53E0, 0x93E0, 0xA300},  // Delete
};

bool IsLetter(uint8_t code) {
  return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) || (code >= 0x2C && code <= 0x32);
}

// The digit of a keypad key for Alt + keypad entry, or -1.
int PadDigit(uint8_t code) {
  switch (code) {
    case 0x47: return 7;
    case 0x48: return 8;
    case 0x49: return 9;
    case 0x4B: return 4;
    case 0x4C: return 5;
    case 0x4D: return 6;
    case 0x4F: return 1;
    case 0x50: return 2;
    case 0x51: return 3;
    case 0x52: return 0;
    default: return -1;
  }
}

// Sets or clears bits of a data-area byte.
void Set(Memory& mem, uint32_t at, uint8_t bits, bool on) {
  const uint8_t v = mem.ReadB(at);
  mem.WriteB(at, on ? uint8_t(v | bits) : uint8_t(v & ~bits));
}

// Interrupts are enabled while a BIOS service waits (it executes STI); the
// caller's interrupt flag comes back with its flags on return.
class InterruptsOn {
 public:
  explicit InterruptsOn(Machine& m) : m_(m), saved_(m.interrupt_flag) { m.interrupt_flag = true; }
  ~InterruptsOn() { m_.interrupt_flag = saved_; }
  InterruptsOn(const InterruptsOn&) = delete;
  InterruptsOn& operator=(const InterruptsOn&) = delete;

 private:
  Machine& m_;
  bool saved_;
};

}  // namespace

void Bios::Attach(Machine& m) {
  m_ = &m;
  wait_timer_ = m.sched.Add("bios-wait", [this](Time) { wait_over_ = true; });
}

void Bios::Reset() {
  keys_.clear();
  keys_exhausted = false;
  ended_enter_read = false;
  m_->sched.Cancel(wait_timer_);
  waiting_ = wait_over_ = false;
  e1_remaining_ = 0;
  pause_requested_ = false;
  alt_number_ = 0;
  alt_digits_ = false;

  Memory& mem = m_->mem;
  mem.WriteW(kEquipment, 0x0021);  // a diskette drive, 80 x 25 colour display
  mem.WriteW(kMemorySize, 640);
  mem.WriteB(kFlags1, kNumOn);     // Num Lock on at power-on
  mem.WriteB(kFlags2, 0);
  mem.WriteW(kBufStart, kDefaultBufStart);
  mem.WriteW(kBufEnd, kDefaultBufEnd);
  mem.WriteW(kBufHead, kDefaultBufStart);
  mem.WriteW(kBufTail, kDefaultBufStart);
  mem.WriteW(kCrtc, 0x3D4);        // CRT controller base port
  // The time of day as ticks since midnight at the PIT's 18.2065 Hz.
  const Int128 ticks = Int128(m_->config.clock_seconds % 86400) * Pit::kClockNum / (Pit::kClockDen * 65536);
  const uint32_t t = ticks >= kTicksPerDay ? kTicksPerDay - 1 : uint32_t(ticks);
  mem.WriteW(kTicks, uint16_t(t));
  mem.WriteW(kTicks + 2, uint16_t(t >> 16));
  mem.WriteB(kMidnight, 0);
  mem.WriteB(kBreakFlag, 0);
  mem.WriteW(kResetFlag, 0);       // a cold start
  mem.WriteB(kKbdStatus, kEnhanced);
  mem.WriteB(kLedState, 0x02);     // the keyboard shows Num Lock
  m_->vectors[0x08] = &Bios::TimerHandler;
  m_->vectors[0x09] = &Bios::KeyboardHandler;
  m_->vectors[0x0A] = &Bios::Irq2Handler;
  for (int v = 0x70; v <= 0x77; ++v) m_->vectors[size_t(v)] = &Bios::SlaveLineHandler;
  m_->vectors[0x71] = &Bios::Irq9Redirect;
}

uint32_t Bios::Ticks() const { return m_->mem.ReadW(kTicks) | (uint32_t(m_->mem.ReadW(kTicks + 2)) << 16); }
uint8_t Bios::ShiftFlags() const { return m_->mem.ReadB(kFlags1); }
uint16_t Bios::ResetFlag() const { return m_->mem.ReadW(kResetFlag); }

// ---- INT 08h -------------------------------------------------------------

void Bios::TimerHandler() {
  Machine& m = M();
  uint32_t ticks = m.bios.Ticks() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.mem.WriteB(kMidnight, 1);
  }
  m.mem.WriteW(kTicks, uint16_t(ticks));
  m.mem.WriteW(kTicks + 2, uint16_t(ticks >> 16));
  if (const Isr user = m.vectors[0x1C]) user();  // the user timer tick
  outp(port::kPicCommand, port::kPicEndOfInterrupt);
}

// ---- IRQ 2 and the slave's lines -------------------------------------------

void Bios::Irq2Handler() { outp(port::kPicCommand, port::kPicEndOfInterrupt); }

void Bios::Irq9Redirect() {
  outp(port::kPic2Command, port::kPicEndOfInterrupt);
  CallIsr(M().vectors[0x0A]);  // INT 0Ah, which ends the master's cascade line
}

void Bios::SlaveLineHandler() {
  outp(port::kPic2Command, port::kPicEndOfInterrupt);
  outp(port::kPicCommand, port::kPicEndOfInterrupt);
}

// ---- INT 09h -------------------------------------------------------------

void Bios::KeyboardHandler() {
  Machine& m = M();
  const uint8_t b = inp(0x60);
  m.bios.HandleByte(b);
  outp(port::kPicCommand, port::kPicEndOfInterrupt);
  if (m.bios.pause_requested_) m.bios.PauseUntilKey();
}

void Bios::HandleByte(uint8_t b) {
  Memory& mem = m_->mem;
  switch (b) {
    case 0xFA: Set(mem, kLedState, kAckReceived, true); return;  // command acknowledged
    case 0xFE: Set(mem, kLedState, kResendReceived, true); return;
    case 0x00:
    case 0xFF: return;  // keyboard buffer overrun
    case 0xE0: Set(mem, kKbdStatus, kLastE0, true); return;
    case 0xE1:
      e1_remaining_ = 2;
      Set(mem, kKbdStatus, kLastE1, true);
      return;
    default: break;
  }
  const bool extended = (mem.ReadB(kKbdStatus) & kLastE0) != 0;
  Set(mem, kKbdStatus, kLastE0, false);
  if (e1_remaining_ > 0) {  // 1Dh then 45h of Pause, or their releases
    if (--e1_remaining_ == 0) {
      Set(mem, kKbdStatus, kLastE1, false);
      if (b == 0x45) pause_requested_ = true;
    }
    return;
  }
  const bool make = (b & 0x80) == 0;
  const uint8_t code = b & 0x7F;

  uint8_t f1 = mem.ReadB(kFlags1), f2 = mem.ReadB(kFlags2), f3 = mem.ReadB(kKbdStatus);
  auto store_flags = [&] {
    // Ctrl and Alt of 0040:0017 are either side's.
    f1 = uint8_t((f1 & ~(kCtrl | kAlt)) | (((f2 & kLCtrl) || (f3 & kRCtrl)) ? kCtrl : 0) |
                 (((f2 & kLAlt) || (f3 & kRAlt)) ? kAlt : 0));
    mem.WriteB(kFlags1, f1);
    mem.WriteB(kFlags2, f2);
    mem.WriteB(kKbdStatus, f3);
  };
  auto toggle = [&](uint8_t on_bit, uint8_t held_bit) {
    if (make) {
      if (!(f2 & held_bit)) f1 ^= on_bit;  // a typematic repeat does not toggle again
      f2 |= held_bit;
    } else {
      f2 = uint8_t(f2 & ~held_bit);
    }
  };

  // Shift-state keys. The E0 2Ah/E0 36h "fake shifts" around cursor keys
  // change nothing.
  switch (code) {
    case 0x2A:
    case 0x36:
      if (!extended) {
        const uint8_t bit = code == 0x2A ? kLShift : kRShift;
        f1 = make ? uint8_t(f1 | bit) : uint8_t(f1 & ~bit);
        store_flags();
      }
      return;
    case 0x1D:
      if (extended) {
        f3 = make ? uint8_t(f3 | kRCtrl) : uint8_t(f3 & ~kRCtrl);
      } else {
        f2 = make ? uint8_t(f2 | kLCtrl) : uint8_t(f2 & ~kLCtrl);
      }
      store_flags();
      return;
    case 0x38:
      if (extended) {
        f3 = make ? uint8_t(f3 | kRAlt) : uint8_t(f3 & ~kRAlt);
      } else {
        f2 = make ? uint8_t(f2 | kLAlt) : uint8_t(f2 & ~kLAlt);
      }
      store_flags();
      if (!make && !(f1 & kAlt)) {
        // Alt released: the character typed as a decimal number on the keypad.
        if (alt_digits_ && alt_number_ != 0) StoreKey(alt_number_);
        alt_number_ = 0;
        alt_digits_ = false;
      }
      return;
    case 0x3A:
      if (extended) return;
      toggle(kCapsOn, kCapsHeld);
      store_flags();
      SyncLeds();
      return;
    case 0x45:
      if (extended) return;
      toggle(kNumOn, kNumHeld);
      store_flags();
      SyncLeds();
      return;
    case 0x46:
      if (extended || (make && (f1 & kCtrl))) {  // E0 46h is Ctrl+Pause; Ctrl+Scroll Lock as on 84-key keyboards
        if (make) CtrlBreak();
        return;
      }
      toggle(kScrollOn, kScrollHeld);
      store_flags();
      SyncLeds();
      return;
    case 0x54:
      if (extended) return;
      f2 = make ? uint8_t(f2 | kSysReqHeld) : uint8_t(f2 & ~kSysReqHeld);
      store_flags();
      return;
    default: break;
  }

  if (!make) {
    if (code == 0x52) {
      f2 = uint8_t(f2 & ~kInsertHeld);
      store_flags();
    }
    return;
  }
  if (f2 & kPaused) {  // the key that ends a pause is not typed
    f2 = uint8_t(f2 & ~kPaused);
    store_flags();
    return;
  }
  if (code == 0x53 && (f1 & kCtrl) && (f1 & kAlt)) {
    mem.WriteW(kResetFlag, 0x1234);  // warm start: the BIOS skips its memory test
    JumpToReset();
  }
  Translate(code, extended);
}

void Bios::Translate(uint8_t code, bool extended) {
  Memory& mem = m_->mem;
  uint8_t f1 = mem.ReadB(kFlags1);
  const bool alt = f1 & kAlt, ctrl = f1 & kCtrl, shift = f1 & (kLShift | kRShift);

  // Insert toggles its state once per press (not on its repeats) and still
  // types its key.
  auto insert_pressed = [&]() -> bool {
    const uint8_t f2 = mem.ReadB(kFlags2);
    if (f2 & kInsertHeld) return false;
    mem.WriteB(kFlags2, uint8_t(f2 | kInsertHeld));
    mem.WriteB(kFlags1, uint8_t(f1 ^ kInsertOn));
    return true;
  };

  uint16_t key = 0;
  if (extended) {
    for (const ExtRow& e : kExtRows) {
      if (e.code != code) continue;
      if (alt) {
        key = e.alt;
      } else if (ctrl) {
        key = e.ctrl;
      } else {
        if (code == 0x52 && !insert_pressed()) return;
        key = e.normal;
      }
      break;
    }
  } else if (code < sizeof kRows / sizeof kRows[0]) {
    const Row& row = kRows[code];
    const int digit = PadDigit(code);
    if (alt) {
      if (digit >= 0) {
        if (!ctrl) {
          alt_number_ = uint8_t(alt_number_ * 10 + digit);
          alt_digits_ = true;
        }
        return;
      }
      key = row.alt;
    } else if (ctrl) {
      key = row.ctrl;
    } else if (digit >= 0 || code == 0x53) {
      // Keypad: digits when Num Lock and Shift disagree, else cursor keys.
      const bool digits = ((f1 & kNumOn) != 0) != shift;
      if (!digits && code == 0x52 && !insert_pressed()) return;
      key = digits ? row.shift : row.normal;
    } else if (IsLetter(code)) {
      key = (shift != ((f1 & kCapsOn) != 0)) ? row.shift : row.normal;
    } else {
      key = shift ? row.shift : row.normal;
    }
  }
  if (key != 0) StoreKey(key);
}

void Bios::CtrlBreak() {
  Memory& mem = m_->mem;
  uint16_t start, end;
  BufferBounds(start, end);
  mem.WriteW(kBufHead, start);  // the buffer is emptied
  mem.WriteW(kBufTail, start);
  mem.WriteB(kBreakFlag, 0x80);
  if (const Isr handler = m_->vectors[0x1B]) handler();
  StoreKey(0x0000);
}

// The BIOS keeps the LEDs equal to its lock states: when they differ from
// what it last sent, it sends the LED command again. The keyboard's FAh
// answers come back as interrupts and only set the acknowledge bit.
void Bios::SyncLeds() {
  Memory& mem = m_->mem;
  const uint8_t want = (mem.ReadB(kFlags1) >> 4) & 7;
  const uint8_t state = mem.ReadB(kLedState);
  if ((state & 7) == want) return;
  mem.WriteB(kLedState, uint8_t((state & ~7) | want));
  outp(port::kKeyboardData, 0xED);
  outp(port::kKeyboardData, want);
}

// Pause: the BIOS holds the program inside the keyboard interrupt, with
// interrupts enabled, until the next key is pressed.
void Bios::PauseUntilKey() {
  pause_requested_ = false;
  Set(m_->mem, kFlags2, kPaused, true);
  InterruptsOn on(*m_);
  while ((m_->mem.ReadB(kFlags2) & kPaused) && !m_->host.QuitRequested()) Idle();
  Set(m_->mem, kFlags2, kPaused, false);
}

// ---- the key buffer ------------------------------------------------------

void Bios::BufferBounds(uint16_t& start, uint16_t& end) const {
  start = m_->mem.ReadW(kBufStart);
  end = m_->mem.ReadW(kBufEnd);
  // A program may move the buffer inside segment 0040h; anything odd or
  // too small is ignored for the standard place.
  if ((start & 1) || (end & 1) || start < 0x1E || end > 0x100 || end < start + 4) {
    start = kDefaultBufStart;
    end = kDefaultBufEnd;
  }
}

bool Bios::StoreKey(uint16_t key) {
  Memory& mem = m_->mem;
  uint16_t start, end;
  BufferBounds(start, end);
  uint16_t head = mem.ReadW(kBufHead), tail = mem.ReadW(kBufTail);
  if (head < start || head >= end || tail < start || tail >= end || ((head ^ start) & 1) || ((tail ^ start) & 1)) {
    head = tail = start;  // damaged pointers: start over with an empty buffer
    mem.WriteW(kBufHead, head);
  }
  uint16_t next = uint16_t(tail + 2);
  if (next >= end) next = start;
  if (next == head) return false;  // full: the keystroke is lost (a real BIOS beeps)
  mem.WriteW(kDataArea + tail, key);
  mem.WriteW(kBufTail, next);
  return true;
}

int Bios::BufferedKeys() const {
  uint16_t start, end;
  BufferBounds(start, end);
  const int head = m_->mem.ReadW(kBufHead), tail = m_->mem.ReadW(kBufTail);
  if (head < start || head >= end || tail < start || tail >= end) return 0;
  const int n = (tail - head) / 2;
  return n >= 0 ? n : n + (end - start) / 2;
}

namespace {

// The 84-key form of an extended keystroke for INT 16h 00h/01h; false for
// keys an 84-key keyboard cannot type (F11, F12, most Ctrl and Alt
// combinations with the new keys), which those functions skip.
bool ToBasic(uint16_t& key) {
  uint8_t hi = uint8_t(key >> 8), lo = uint8_t(key);
  if (hi == 0xE0) {  // keypad Enter and keypad /
    hi = (lo == 0x2F) ? 0x35 : 0x1C;
  } else if (lo == 0xE0 && hi != 0) {
    lo = 0;
  }
  if (lo == 0 && hi > 0x84) return false;
  key = uint16_t(hi << 8 | lo);
  return true;
}

}  // namespace

bool Bios::NextKey(uint16_t& key, bool extended, bool remove) {
  Memory& mem = m_->mem;
  for (;;) {
    uint16_t start, end;
    BufferBounds(start, end);
    const uint16_t head = mem.ReadW(kBufHead), tail = mem.ReadW(kBufTail);
    const bool ring_ok = head >= start && head < end && tail >= start && tail < end;
    if (ring_ok && head != tail) {
      key = mem.ReadW(kDataArea + head);
      const bool usable = extended || ToBasic(key);
      if (remove || !usable) {
        uint16_t next = uint16_t(head + 2);
        if (next >= end) next = start;
        mem.WriteW(kBufHead, next);
      }
      if (usable) return true;
      continue;
    }
    if (!keys_.empty()) {
      key = keys_.front();
      const bool usable = extended || ToBasic(key);
      if (remove || !usable) keys_.pop_front();
      if (usable) return true;
      continue;
    }
    uint16_t typed = 0;
    if (m_->host.TextKey(*m_, typed)) {
      keys_.push_back(typed);
      continue;
    }
    return false;
  }
}

void Bios::ReadKey(Registers& r, bool extended) {
  uint16_t key = 0;
  bool ended = false;
  while (!NextKey(key, extended, true)) {
    if (keys_exhausted && !ended_enter_read) {
      key = 0x1C0D;
      ended = true;
      break;
    }
    Idle();
  }
  ended_enter_read = ended;
  r.ax = key;
}

void Bios::PeekKey(Registers& r, bool extended) {
  uint16_t key = 0;
  if (NextKey(key, extended, false)) {
    r.ax = key;
    r.flags &= uint16_t(~Registers::kZero);
  } else if (keys_exhausted && !ended_enter_read) {
    r.ax = 0x1C0D;
    r.flags &= uint16_t(~Registers::kZero);
  } else {
    r.flags |= Registers::kZero;
  }
}

void Bios::PushKey(uint16_t key) { keys_.push_back(key); }

// ---- INT 16h -------------------------------------------------------------

void Bios::Int16(Registers& r) {
  InterruptsOn on(*m_);
  m_->Poll();  // interrupts that were held off by the caller arrive now
  Memory& mem = m_->mem;
  switch (r.ah()) {
    case 0x00: ReadKey(r, false); break;
    case 0x10: ReadKey(r, true); break;
    case 0x01: PeekKey(r, false); break;
    case 0x11: PeekKey(r, true); break;
    case 0x02: r.al() = mem.ReadB(kFlags1); break;
    case 0x12: {
      const uint8_t f2 = mem.ReadB(kFlags2), f3 = mem.ReadB(kKbdStatus);
      r.al() = mem.ReadB(kFlags1);
      r.ah() = uint8_t((f2 & kLCtrl ? 0x01 : 0) | (f2 & kLAlt ? 0x02 : 0) | (f3 & kRCtrl ? 0x04 : 0) |
                       (f3 & kRAlt ? 0x08 : 0) | (f2 & kScrollHeld ? 0x10 : 0) | (f2 & kNumHeld ? 0x20 : 0) |
                       (f2 & kCapsHeld ? 0x40 : 0) | (f2 & kSysReqHeld ? 0x80 : 0));
      break;
    }
    case 0x03:
      if (r.al() == 0x05) {  // BH delay 0..3 (x 250 ms + 250), BL rate 0..1Fh
        outp(port::kKeyboardData, 0xF3);
        outp(port::kKeyboardData, uint8_t((r.bh() & 3) << 5 | (r.bl() & 0x1F)));
      }
      break;
    case 0x05: r.al() = StoreKey(r.cx) ? 0 : 1; break;
    default: break;
  }
}

// ---- INT 15h -------------------------------------------------------------

void Bios::Int15(Registers& r) {
  if (r.ah() != 0x86) {
    r.ah() = 0x86;  // function not supported
    r.SetCarry(true);
    return;
  }
  if (waiting_) {  // a wait is already running (called from an interrupt)
    r.ah() = 0x83;
    r.SetCarry(true);
    return;
  }
  const uint32_t us = uint32_t(r.cx) << 16 | r.dx;
  r.SetCarry(false);
  if (us == 0) return;
  InterruptsOn on(*m_);
  struct Waiting {
    Bios& b;
    ~Waiting() {
      b.waiting_ = false;
      b.m_->sched.Cancel(b.wait_timer_);
    }
  } guard{*this};
  waiting_ = true;
  wait_over_ = false;
  m_->sched.Set(wait_timer_, m_->sched.Now() + Time(us) * kMicrosecond);
  while (!wait_over_) Idle();
}

}  // namespace pc
