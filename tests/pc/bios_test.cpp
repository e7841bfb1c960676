// The BIOS as a program meets it: the data area at power-on, the timer tick,
// the keyboard interrupt's translation into the key buffer, INT 16h reads
// and INT 15h 86h waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Time;
namespace key = pc::key;

void IdleUntil(Time t) {
  while (pc::M().Now() < t) pc::Idle();
}

uint16_t Int16(uint8_t fn, uint16_t* flags = nullptr) {
  pc::Registers r;
  r.ah() = fn;
  pc::Intr(0x16, r);
  if (flags) *flags = r.flags;
  return r.ax;
}

uint32_t Ticks() { return pc::PeekW(0x40, 0x6C) | uint32_t(pc::PeekW(0x40, 0x6E)) << 16; }

class BiosTest : public ::testing::Test, protected testsupport::TestMachine {
 protected:
  pc::RunResult Run(std::function<void()> f) {
    return m.Run(std::move(f));
  }
  // Presses `key` with `mods` held, at t, and lets everything go 30 ms later.
  void Type(Time t, std::vector<int> mods, int k) {
    At(t, [this, mods, k] {
      for (int mod : mods) m.keyboard.KeyDown(mod);
    });
    At(t + 10 * kMillisecond, [this, k] { m.keyboard.KeyDown(k); });
    At(t + 20 * kMillisecond, [this, k] { m.keyboard.KeyUp(k); });
    At(t + 30 * kMillisecond, [this, mods] {
      for (int mod : mods) m.keyboard.KeyUp(mod);
    });
  }
};

TEST_F(BiosTest, DataAreaAtPowerOn) {
  uint16_t crtc = 0, reset = 1, head = 0, tail = 1, start = 0, end = 0;
  uint8_t flags = 0;
  uint32_t ticks = 0;
  Run([&] {
    crtc = pc::PeekW(0x40, 0x63);
    reset = pc::PeekW(0x40, 0x72);
    head = pc::PeekW(0x40, 0x1A);
    tail = pc::PeekW(0x40, 0x1C);
    start = pc::PeekW(0x40, 0x80);
    end = pc::PeekW(0x40, 0x82);
    flags = pc::PeekB(0x40, 0x17);
    ticks = Ticks();
  });
  EXPECT_EQ(crtc, 0x3D4);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(head, tail);
  EXPECT_EQ(start, 0x1E);
  EXPECT_EQ(end, 0x3E);
  EXPECT_EQ(flags, 0x20);         // Num Lock on
  EXPECT_EQ(ticks, 786'521u);     // 12:00:00 at 18.2065 ticks a second
  EXPECT_EQ(m.keyboard.Leds(), 0x02);
}

TEST_F(BiosTest, TimerTickAdvancesAt18_2065Hz) {
  uint32_t before = 0, after = 0;
  uint64_t pit_ticks = 0;
  At(100 * kSecond, [&] {
    after = m.bios.Ticks();
    pit_ticks = m.pit.Ticks();
  });
  Run([&] {
    before = Ticks();
    IdleUntil(101 * kSecond);
  });
  EXPECT_EQ(after - before, 1820u);  // 100 s x 18.20651
  EXPECT_EQ(pit_ticks, 1820u);
}

TEST_F(BiosTest, TimerTickWrapsAtMidnightAndCallsTheUserTick) {
  static int user_ticks;
  user_ticks = 0;
  uint32_t ticks = 1;
  uint8_t midnight = 0;
  Run([&] {
    pc::SetIntVec(0x1C, [] { ++user_ticks; });
    pc::PokeW(0x40, 0x6C, uint16_t(pc::Bios::kTicksPerDay - 1));
    pc::PokeW(0x40, 0x6E, uint16_t((pc::Bios::kTicksPerDay - 1) >> 16));
    const uint64_t start = pc::M().pit.Ticks();
    while (pc::M().pit.Ticks() == start) pc::Idle();
    ticks = Ticks();
    midnight = pc::PeekB(0x40, 0x70);
  });
  EXPECT_EQ(ticks, 0u);
  EXPECT_EQ(midnight, 1);
  EXPECT_EQ(user_ticks, 1);
}

struct TranslationCase {
  std::vector<int> mods;
  int key;
  uint16_t extended;  // INT 16h 10h
  uint16_t basic;     // INT 16h 00h; 0 = skipped by it
};

const std::vector<TranslationCase> kTranslation = {
    {{}, 30, 0x1E61, 0x1E61},
    {{key::kLeftShift}, 30, 0x1E41, 0x1E41},
    {{key::kLeftCtrl}, 30, 0x1E01, 0x1E01},
    {{key::kLeftAlt}, 30, 0x1E00, 0x1E00},
    {{key::kRightCtrl}, 46, 0x2E03, 0x2E03},
    {{key::kRightAlt}, 2, 0x7800, 0x7800},
    {{}, 2, 0x0231, 0x0231},
    {{key::kRightShift}, 2, 0x0221, 0x0221},
    {{key::kLeftCtrl}, 3, 0x0300, 0x0300},
    {{}, 1, 0x011B, 0x011B},
    {{}, 14, 0x0E08, 0x0E08},
    {{key::kLeftShift}, 15, 0x0F00, 0x0F00},
    {{}, key::kEnter, 0x1C0D, 0x1C0D},
    {{key::kLeftCtrl}, key::kEnter, 0x1C0A, 0x1C0A},
    {{}, key::kPadEnter, 0xE00D, 0x1C0D},
    {{}, key::kPadSlash, 0xE02F, 0x352F},
    {{}, 55, 0x372A, 0x372A},
    {{}, 57, 0x3920, 0x3920},
    {{}, 86, 0x565C, 0x565C},
    {{}, key::kUp, 0x48E0, 0x4800},
    {{}, key::kDelete, 0x53E0, 0x5300},
    {{key::kLeftCtrl}, key::kUp, 0x8DE0, 0},
    {{key::kLeftAlt}, key::kUp, 0x9800, 0},
    {{}, 72, 0x4838, 0x4838},                    // keypad 8 with Num Lock on
    {{key::kLeftShift}, 72, 0x4800, 0x4800},     // Shift undoes Num Lock
    {{}, 83, 0x532E, 0x532E},
    {{}, 59, 0x3B00, 0x3B00},
    {{key::kLeftShift}, 59, 0x5400, 0x5400},
    {{key::kLeftAlt}, 59, 0x6800, 0x6800},
    {{}, 87, 0x8500, 0},                          // F11: no 84-key code
    {{key::kLeftCtrl}, 88, 0x8A00, 0},
};

TEST_F(BiosTest, KeyboardInterruptTranslatesKeysForBothReadFunctions) {
  for (const uint8_t fn : {0x10, 0x00}) {
    SCOPED_TRACE(int(fn));
    Time t = m.sched.Now() + 10 * kMillisecond;
    std::vector<uint16_t> expected;
    for (const TranslationCase& c : kTranslation) {
      Type(t, c.mods, c.key);
      t += 50 * kMillisecond;
      const uint16_t k = fn == 0x10 ? c.extended : c.basic;
      if (k != 0) expected.push_back(k);
    }
    Type(t, {}, key::kEsc);  // the last key shows nothing extra came before it
    expected.push_back(0x011B);
    std::vector<uint16_t> got;
    Run([&] {
      for (size_t i = 0; i < expected.size(); ++i) got.push_back(Int16(fn));
    });
    EXPECT_EQ(got, expected);
  }
}

TEST_F(BiosTest, LockKeysToggleTheirStateAndTheLeds) {
  Type(10 * kMillisecond, {}, key::kCapsLock);
  Type(100 * kMillisecond, {}, 30);
  Type(200 * kMillisecond, {key::kLeftShift}, 30);
  Type(300 * kMillisecond, {}, key::kNumLock);
  Type(400 * kMillisecond, {}, 72);
  // Caps Lock held through its repeats toggles once.
  At(500 * kMillisecond, [this] { m.keyboard.KeyDown(key::kCapsLock); });
  At(1500 * kMillisecond, [this] { m.keyboard.KeyUp(key::kCapsLock); });
  Type(1600 * kMillisecond, {}, 30);
  std::vector<uint16_t> got;
  uint8_t flags_caps = 0, leds_caps = 0, flags_end = 0;
  Run([&] {
    IdleUntil(50 * kMillisecond);
    flags_caps = uint8_t(Int16(0x02));
    leds_caps = pc::M().keyboard.Leds();
    for (int i = 0; i < 4; ++i) got.push_back(Int16(0x10));
    flags_end = uint8_t(Int16(0x02));
  });
  EXPECT_EQ(flags_caps & 0x60, 0x60);  // Caps and Num on
  EXPECT_EQ(leds_caps, 0x06);
  EXPECT_EQ(got, (std::vector<uint16_t>{0x1E41, 0x1E61, 0x4800, 0x1E61}));
  EXPECT_EQ(flags_end & 0x70, 0x00);
  EXPECT_EQ(m.keyboard.Leds(), 0x00);
}

TEST_F(BiosTest, ShiftFlags) {
  At(10 * kMillisecond, [this] {
    m.keyboard.KeyDown(key::kLeftShift);
    m.keyboard.KeyDown(key::kRightCtrl);
    m.keyboard.KeyDown(key::kLeftAlt);
  });
  uint16_t f02 = 0, f12 = 0, after = 0;
  Run([&] {
    IdleUntil(50 * kMillisecond);
    f02 = Int16(0x02);
    f12 = Int16(0x12);
    pc::M().keyboard.ReleaseAll();
    IdleUntil(100 * kMillisecond);
    after = Int16(0x02);
  });
  EXPECT_EQ(f02 & 0xFF, 0x02 | 0x04 | 0x08 | 0x20);
  EXPECT_EQ(f12, 0x2E | (0x04 | 0x02) << 8);  // right Ctrl and left Alt
  EXPECT_EQ(after & 0xFF, 0x20);
}

TEST_F(BiosTest, AltAndKeypadDigitsTypeACharacter) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(key::kLeftAlt); });
  Type(20 * kMillisecond, {}, 77);  // keypad 6
  Type(60 * kMillisecond, {}, 76);  // keypad 5
  At(100 * kMillisecond, [this] { m.keyboard.KeyUp(key::kLeftAlt); });
  uint16_t k = 0;
  Run([&] { k = Int16(0x10); });
  EXPECT_EQ(k, 0x0041);
}

TEST_F(BiosTest, InsertTogglesOncePerPress) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(key::kInsert); });
  At(1000 * kMillisecond, [this] { m.keyboard.KeyUp(key::kInsert); });
  uint8_t flags = 0;
  int buffered = 0;
  Run([&] {
    IdleUntil(1100 * kMillisecond);
    flags = uint8_t(Int16(0x02));
    buffered = pc::M().bios.BufferedKeys();
  });
  EXPECT_EQ(flags & 0x80, 0x80);
  EXPECT_EQ(buffered, 1);
}

TEST_F(BiosTest, BufferHoldsFifteenKeys) {
  for (int i = 0; i < 20; ++i) Type(10 * kMillisecond + i * 40 * kMillisecond, {}, 16 + i % 10);
  int buffered = 0;
  uint16_t stored = 0, first = 0;
  Run([&] {
    IdleUntil(2 * kSecond);
    buffered = pc::M().bios.BufferedKeys();
    pc::Registers r;
    r.ah() = 0x05;
    r.cx = 0x1C0D;
    pc::Intr(0x16, r);
    stored = r.al();
    first = Int16(0x00);
  });
  EXPECT_EQ(buffered, 15);
  EXPECT_EQ(stored, 1);  // full
  EXPECT_EQ(first, 0x1071);
}

TEST_F(BiosTest, ReadOrderBufferThenPushedThenHostThenEnterWhenExhausted) {
  host.text_keys = {0x2064};
  Type(10 * kMillisecond, {}, 30);
  std::vector<uint16_t> got;
  Run([&] {
    IdleUntil(100 * kMillisecond);
    pc::M().bios.PushKey(0x1F73);
    pc::M().bios.keys_exhausted = true;
    for (int i = 0; i < 4; ++i) got.push_back(Int16(0x00));
  });
  EXPECT_EQ(got, (std::vector<uint16_t>{0x1E61, 0x1F73, 0x2064, 0x1C0D}));
}

TEST_F(BiosTest, ReadWaitsForAKeyWhileInterruptsRun) {
  Type(300 * kMillisecond, {}, 31);
  uint16_t k = 0;
  Time returned = 0;
  uint32_t ticks = 0;
  bool flag_after = true;
  Run([&] {
    const uint32_t before = Ticks();
    pc::cli();  // the BIOS enables interrupts while it waits
    k = Int16(0x00);
    flag_after = pc::InterruptsEnabled();
    pc::sti();
    returned = pc::M().Now();
    ticks = Ticks() - before;
  });
  EXPECT_EQ(k, 0x1F73);
  EXPECT_GE(returned, 310 * kMillisecond);
  EXPECT_LT(returned, 400 * kMillisecond);
  EXPECT_GE(ticks, 5u);
  EXPECT_FALSE(flag_after);
}

TEST_F(BiosTest, PeekReportsWithoutRemovingAndBasicPeekSkipsExtendedKeys) {
  Type(10 * kMillisecond, {}, 87);  // F11
  Type(60 * kMillisecond, {}, 30);
  uint16_t empty_flags = 0, ext = 0, ext_flags = 0, basic = 0, basic_flags = 0, read = 0;
  Run([&] {
    Int16(0x01, &empty_flags);
    IdleUntil(200 * kMillisecond);
    ext = Int16(0x11, &ext_flags);
    basic = Int16(0x01, &basic_flags);  // drops F11
    read = Int16(0x10);
  });
  EXPECT_TRUE(empty_flags & pc::Registers::kZero);
  EXPECT_EQ(ext, 0x8500);
  EXPECT_FALSE(ext_flags & pc::Registers::kZero);
  EXPECT_EQ(basic, 0x1E61);
  EXPECT_FALSE(basic_flags & pc::Registers::kZero);
  EXPECT_EQ(read, 0x1E61);
}

TEST_F(BiosTest, WaitServiceWaitsTheGivenTime) {
  static int irqs;
  irqs = 0;
  struct Case {
    uint16_t cx, dx;
    Time wait;
  };
  for (const Case& c : {Case{0x0001, 0x0000, 65'536'000}, Case{0x000F, 0x4240, kSecond}, Case{0, 1, 1000},
                        Case{0, 0, 0}}) {
    Time elapsed = -1;
    bool carry = true, flag_after = true;
    int ticks = 0;
    Run([&] {
      auto old = pc::GetIntVec(0x08);
      static pc::Isr chained;
      chained = old;
      pc::SetIntVec(0x08, [] {
        ++irqs;
        pc::CallIsr(chained);
      });
      irqs = 0;
      pc::Registers r;
      r.ax = 0x8600;
      r.cx = c.cx;
      r.dx = c.dx;
      r.SetCarry(true);
      pc::cli();
      const Time start = pc::M().Now();
      pc::Intr(0x15, r);
      elapsed = pc::M().Now() - start;
      flag_after = pc::InterruptsEnabled();
      pc::sti();
      carry = r.Carry();
      ticks = irqs;
    });
    EXPECT_EQ(elapsed, c.wait) << c.cx << ":" << c.dx;
    EXPECT_FALSE(carry);
    EXPECT_FALSE(flag_after);
    if (c.wait >= kSecond) {
      EXPECT_GE(ticks, 18);  // the timer ran during the wait
    }
  }
}

TEST_F(BiosTest, OtherInt15FunctionsAreUnsupported) {
  pc::Registers r;
  Run([&] {
    r.ax = 0x8800;
    pc::Intr(0x15, r);
  });
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ah(), 0x86);
}

TEST_F(BiosTest, CtrlAltDelRestartsWithTheWarmStartFlag) {
  Type(10 * kMillisecond, {key::kLeftCtrl, key::kLeftAlt}, key::kDelete);
  const pc::RunResult r = Run([] { IdleUntil(10 * kSecond); });
  EXPECT_EQ(r.end, pc::RunResult::End::kReset);
  EXPECT_EQ(m.bios.ResetFlag(), 0x1234);
}

TEST_F(BiosTest, CtrlBreakEmptiesTheBufferAndCallsInt1B) {
  static int breaks;
  breaks = 0;
  Type(10 * kMillisecond, {}, 30);
  Type(60 * kMillisecond, {key::kLeftCtrl}, key::kPause);
  uint16_t k = 0;
  uint8_t flag = 0;
  int buffered = 0;
  Run([&] {
    pc::SetIntVec(0x1B, [] { ++breaks; });
    IdleUntil(200 * kMillisecond);
    buffered = pc::M().bios.BufferedKeys();
    k = Int16(0x10);
    flag = pc::PeekB(0x40, 0x71);
  });
  EXPECT_EQ(buffered, 1);
  EXPECT_EQ(k, 0x0000);
  EXPECT_EQ(flag, 0x80);
  EXPECT_EQ(breaks, 1);
}

TEST_F(BiosTest, PauseHoldsTheProgramUntilTheNextKey) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(key::kPause); });
  At(20 * kMillisecond, [this] { m.keyboard.KeyUp(key::kPause); });
  Type(490 * kMillisecond, {}, 30);  // ends the pause, is not typed
  Type(600 * kMillisecond, {}, 31);
  std::vector<Time> passes;
  uint32_t ticks = 0;
  uint16_t k = 0;
  Run([&] {
    const uint32_t before = Ticks();
    while (pc::M().Now() < 700 * kMillisecond) {
      passes.push_back(pc::M().Now());
      pc::Idle();
    }
    ticks = Ticks() - before;
    k = Int16(0x10);
  });
  // No pass of the main flow between the Pause bytes and the key after it.
  for (Time t : passes) EXPECT_FALSE(t > 15 * kMillisecond && t < 500 * kMillisecond) << t;
  EXPECT_GE(ticks, 12u);  // the clock went on
  EXPECT_EQ(k, 0x1F73);
}

}  // namespace
