// The keyboard and its controller as the program sees them through port 60h
// and IRQ 1; also the key names of input scripts, which the hosts keep.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/keynames.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace {

using pc::kMillisecond;
using pc::Time;

struct Byte {
  uint8_t value;
  Time at;
};
std::vector<Byte> g_bytes;
int g_irqs = 0;

// An IRQ 1 handler that reads each byte, as the program's handler does.
void RecordingHandler() {
  ++g_irqs;
  g_bytes.push_back(Byte{pc::inp(0x60), pc::M().Now()});
  pc::outp(0x20, 0x20);
}

void IdleUntil(Time t) {
  while (pc::M().Now() < t) pc::Idle();
}

std::vector<uint8_t> Values() {
  std::vector<uint8_t> v;
  for (const Byte& b : g_bytes) v.push_back(b.value);
  return v;
}

class KeyboardTest : public ::testing::Test, protected testsupport::TestMachine {
 protected:
  KeyboardTest() {
    g_bytes.clear();
    g_irqs = 0;
  }
  // Runs `f` as the program, with the recording handler on IRQ 1.
  pc::RunResult Run(std::function<void()> f) {
    return m.Run([f] {
      pc::SetIntVec(0x09, &RecordingHandler);
      f();
    });
  }
};

// A decoder of set-1 bytes into key events, written from the key numbering
// (make code = key number, E0 codes per the extended-key map, Pause = the
// E1 sequence): release events are key + 128.
std::vector<int> DecodeEvents(const std::vector<uint8_t>& bytes) {
  static const std::pair<uint8_t, int> kExtended[] = {
      {0x1C, 84}, {0x1D, 85}, {0x35, 89}, {0x37, 101}, {0x38, 90}, {0x47, 91}, {0x48, 92}, {0x49, 93},
      {0x4B, 94}, {0x4D, 95}, {0x4F, 96}, {0x50, 97}, {0x51, 98}, {0x52, 99}, {0x53, 100}};
  std::vector<int> events;
  bool e0 = false;
  int e1 = 0;
  for (const uint8_t b : bytes) {
    if (b == 0xE0) {
      e0 = true;
      continue;
    }
    if (b == 0xE1) {
      e1 = 2;
      continue;
    }
    const bool held = !(b & 0x80);
    const uint8_t code = b & 0x7F;
    int k = code;
    if (e0) {
      e0 = false;
      k = 0;
      for (const auto& [c, key] : kExtended) {
        if (c == code) k = key;
      }
    } else if (e1 > 0) {
      --e1;
      events.push_back(102);
      continue;
    }
    events.push_back(held ? k : k + 128);
  }
  return events;
}

TEST_F(KeyboardTest, CursorUpSendsE0PrefixedBytesOneInterruptEach) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kUp); });
  At(100 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kUp); });
  Run([] { IdleUntil(200 * kMillisecond); });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_EQ(g_irqs, 4);
  ASSERT_EQ(g_bytes.size(), 4u);
  EXPECT_GE(g_bytes[0].at, 10 * kMillisecond);
  EXPECT_LE(g_bytes[1].at, 15 * kMillisecond);
  EXPECT_GE(g_bytes[1].at - g_bytes[0].at, pc::Keyboard::kByteTime);
  EXPECT_GE(g_bytes[2].at, 100 * kMillisecond);
  EXPECT_EQ(DecodeEvents(Values()), (std::vector<int>{92, 220}));
}

TEST_F(KeyboardTest, EveryKeyDecodesToItsOwnNumberOnPressAndRelease) {
  for (int k = 1; k <= 102; ++k) {
    At(k * 20 * kMillisecond, [this, k] { m.keyboard.KeyDown(k); });
    At(k * 20 * kMillisecond + 10 * kMillisecond, [this, k] { m.keyboard.KeyUp(k); });
  }
  Run([] { IdleUntil(103 * 20 * kMillisecond); });
  std::vector<int> expected;
  for (int k = 1; k <= 100; ++k) {
    expected.push_back(k);
    expected.push_back(k + 128);
  }
  // Print Screen: fake shift (key 0) around key 101. Pause: four press
  // events and no release.
  for (int e : {0, 101, 229, 128, 102, 102, 102, 102}) expected.push_back(e);
  EXPECT_EQ(DecodeEvents(Values()), expected);
  EXPECT_EQ(g_irqs, int(g_bytes.size()));
}

TEST_F(KeyboardTest, SpecialSequences) {
  struct Case {
    int key;
    std::vector<uint8_t> bytes;  // press, then release
  };
  const std::vector<Case> cases = {
      {pc::key::kPrintScreen, {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
      {pc::key::kPause, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {pc::key::kPadEnter, {0xE0, 0x1C, 0xE0, 0x9C}},
      {pc::key::kRightCtrl, {0xE0, 0x1D, 0xE0, 0x9D}},
      {pc::key::kPadSlash, {0xE0, 0x35, 0xE0, 0xB5}},
      {pc::key::kRightAlt, {0xE0, 0x38, 0xE0, 0xB8}},
      {pc::key::kDelete, {0xE0, 0x53, 0xE0, 0xD3}},
      {86, {0x56, 0xD6}},
      {88, {0x58, 0xD8}},
      {72, {0x48, 0xC8}},  // keypad 8 is not the cursor-block Up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    g_bytes.clear();
    At(m.sched.Now() + 10 * kMillisecond, [this, c] { m.keyboard.KeyDown(c.key); });
    At(m.sched.Now() + 50 * kMillisecond, [this, c] { m.keyboard.KeyUp(c.key); });
    const Time end = m.sched.Now() + 100 * kMillisecond;
    Run([end] { IdleUntil(end); });
    EXPECT_EQ(Values(), c.bytes);
  }
}

TEST_F(KeyboardTest, ModifiersChangePrintScreenAndPause) {
  // Alt+Print Screen is SysRq (54h), released as D4h even after Alt is
  // let go; Ctrl+Pause is Break, E0 46 E0 C6 at once.
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kLeftAlt); });
  At(20 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kPrintScreen); });
  At(30 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kLeftAlt); });
  At(40 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kPrintScreen); });
  At(50 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kRightCtrl); });
  At(60 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kPause); });
  At(70 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kPause); });
  At(80 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kRightCtrl); });
  Run([] { IdleUntil(200 * kMillisecond); });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0x38, 0x54, 0xB8, 0xD4, 0xE0, 0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0xE0, 0x9D}));
  // Alt+Print Screen lands on 84 in the program's numbering.
  EXPECT_EQ(DecodeEvents({0x54, 0xD4}), (std::vector<int>{84, 212}));
}

TEST_F(KeyboardTest, NextByteWaitsUntilThePreviousOneIsRead) {
  static bool read_bytes;
  read_bytes = false;
  struct Local {
    static void Handler() {
      ++g_irqs;
      if (read_bytes) g_bytes.push_back(Byte{pc::inp(0x60), pc::M().Now()});
      pc::outp(0x20, 0x20);
    }
  };
  At(10 * kMillisecond, [this] {
    m.keyboard.KeyDown(pc::key::kUp);
    m.keyboard.KeyUp(pc::key::kUp);
  });
  uint8_t status_full = 0, first = 0, again = 0, status_after = 0;
  Run([&] {
    pc::SetIntVec(0x09, &Local::Handler);
    IdleUntil(300 * kMillisecond);
    EXPECT_EQ(g_irqs, 1);  // nobody read port 60h: no second byte
    status_full = pc::inp(0x64);
    first = pc::inp(0x60);
    again = pc::inp(0x60);  // reading does not clear the port
    status_after = pc::inp(0x64);
    read_bytes = true;
    IdleUntil(400 * kMillisecond);
  });
  EXPECT_EQ(status_full & 1, 1);
  EXPECT_EQ(status_after & 1, 0);
  EXPECT_EQ(first, 0xE0);
  EXPECT_EQ(again, 0xE0);
  EXPECT_EQ(g_irqs, 4);
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0x48, 0xE0, 0xC8}));
  EXPECT_EQ(m.keyboard.QueuedBytes(), 0u);
}

TEST_F(KeyboardTest, XtAcknowledgeOnPort61FreesTheBuffer) {
  struct Local {
    static void Handler() {
      // The PC/XT way: pulse bit 7 of port 61h instead of reading 60h.
      const uint8_t v = pc::inp(0x61);
      pc::outp(0x61, v | 0x80);
      pc::outp(0x61, v & 0x7F);
      ++g_irqs;
      pc::outp(0x20, 0x20);
    }
  };
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kUp); });
  uint8_t port61 = 0;
  Run([&] {
    pc::SetIntVec(0x09, &Local::Handler);
    pc::outp(0x61, 0x4D);
    IdleUntil(100 * kMillisecond);
    port61 = pc::inp(0x61);
  });
  EXPECT_EQ(g_irqs, 2);
  EXPECT_EQ(port61, 0x4D);  // reads give back what was written
}

TEST_F(KeyboardTest, HostAutoRepeatAndInvalidKeysAreIgnored) {
  At(10 * kMillisecond, [this] {
    m.keyboard.KeyDown(30);
    m.keyboard.KeyDown(30);  // the host's own repeat
    m.keyboard.KeyDown(0);
    m.keyboard.KeyDown(103);
    m.keyboard.KeyDown(-5);
    m.keyboard.KeyUp(103);
    m.keyboard.KeyUp(31);  // not down
  });
  At(100 * kMillisecond, [this] {
    m.keyboard.KeyUp(30);
    m.keyboard.KeyUp(30);
  });
  Run([] { IdleUntil(200 * kMillisecond); });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0x1E, 0x9E}));
  EXPECT_FALSE(m.keyboard.IsDown(30));
  EXPECT_FALSE(m.keyboard.IsDown(200));
}

TEST_F(KeyboardTest, TypematicRepeatAfter500MsThenEvery92Ms) {
  const Time press = 10 * kMillisecond;
  At(press, [this] { m.keyboard.KeyDown(30); });
  At(press + 1000 * kMillisecond, [this] { m.keyboard.KeyUp(30); });
  Run([] { IdleUntil(1200 * kMillisecond); });
  std::vector<Time> makes;
  for (const Byte& b : g_bytes) {
    if (b.value == 0x1E) makes.push_back(b.at);
  }
  // Repeats at 500, 591.7, 683.3, 775, 866.7, 958.3 ms after the press.
  ASSERT_EQ(makes.size(), 7u);
  EXPECT_NEAR(double(makes[1] - press), 500e6, 2e6);
  for (size_t i = 2; i < makes.size(); ++i) EXPECT_NEAR(double(makes[i] - makes[i - 1]), 91.667e6, 1.5e6);
  EXPECT_NEAR(double(makes[6] - press), 958.33e6, 2e6);  // no drift over the repeats
  EXPECT_EQ(g_bytes.back().value, 0x9E);
}

TEST_F(KeyboardTest, TypematicStopsWhenAnotherKeyIsPressed) {
  At(0, [this] { m.keyboard.KeyDown(30); });               // A
  At(700 * kMillisecond, [this] { m.keyboard.KeyDown(48); });  // B, A still held
  At(1500 * kMillisecond, [this] { m.keyboard.KeyUp(30); });   // releasing A does not stop B
  Run([] { IdleUntil(2000 * kMillisecond); });
  int a_after = 0, b_repeats = 0;
  for (const Byte& b : g_bytes) {
    if (b.value == 0x1E && b.at > 701 * kMillisecond) ++a_after;
    if (b.value == 0x30) ++b_repeats;
  }
  EXPECT_EQ(a_after, 0);
  // B: the press, then repeats from 1200 ms every 91.7 ms up to 2000 ms.
  EXPECT_EQ(b_repeats, 1 + 9);
}

TEST_F(KeyboardTest, PauseDoesNotRepeat) {
  At(0, [this] { m.keyboard.KeyDown(pc::key::kPause); });
  Run([] { IdleUntil(2000 * kMillisecond); });
  EXPECT_EQ(g_bytes.size(), 6u);
}

TEST_F(KeyboardTest, TypematicRateCommand) {
  // F3h 00h: 250 ms delay, 30 repeats a second.
  At(100 * kMillisecond, [this] { m.keyboard.KeyDown(30); });
  Run([] {
    pc::outp(0x60, 0xF3);
    pc::outp(0x60, 0x00);
    // Each make byte reaches port 60h one byte time after its repeat.
    IdleUntil(100 * kMillisecond + 250 * kMillisecond + 333 * kMillisecond + kMillisecond / 2 +
              pc::Keyboard::kByteTime);
  });
  EXPECT_EQ(m.keyboard.TypematicDelay(), 250 * kMillisecond);
  EXPECT_EQ(m.keyboard.TypematicPeriod(), 33'333'333);
  int makes = 0;
  for (const Byte& b : g_bytes) makes += b.value == 0x1E;
  EXPECT_EQ(makes, 1 + 1 + 10);  // press, first repeat, ten more in 333 ms
}

TEST_F(KeyboardTest, TypematicPeriods) {
  struct Case {
    uint8_t byte;
    Time delay, period;
  };
  for (const Case& c : {Case{0x2B, 500 * kMillisecond, 91'666'666}, Case{0x7F, 1000 * kMillisecond, 500'000'000},
                        Case{0x1F, 250 * kMillisecond, 500'000'000}, Case{0x60, 1000 * kMillisecond, 33'333'333}}) {
    Run([&] {
      pc::outp(0x60, 0xF3);
      pc::outp(0x60, c.byte);
    });
    EXPECT_EQ(m.keyboard.TypematicDelay(), c.delay) << int(c.byte);
    EXPECT_EQ(m.keyboard.TypematicPeriod(), c.period) << int(c.byte);
  }
}

TEST_F(KeyboardTest, LedCommandGivesTwoAcknowledgeInterrupts) {
  EXPECT_EQ(m.keyboard.Leds(), 0x02);
  Run([] {
    // As the program sets its lock lights: the command, a pause of at least
    // 65,536 us, the LED byte, the same pause.
    pc::Registers r;
    pc::outp(0x60, 0xED);
    r.ax = 0x8600, r.cx = 1, r.dx = 0;
    pc::Intr(0x15, r);
    pc::outp(0x60, 0x05);  // Scroll and Caps
    r.ax = 0x8600, r.cx = 1, r.dx = 0;
    pc::Intr(0x15, r);
  });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0xFA, 0xFA}));
  EXPECT_EQ(g_irqs, 2);
  EXPECT_EQ(m.keyboard.Leds(), 0x05);
  // The program's handler sees each FAh as a release of code 7Ah.
  EXPECT_EQ(DecodeEvents(Values()), (std::vector<int>{250, 250}));
}

TEST_F(KeyboardTest, CommandsAreAnswered) {
  struct Case {
    std::vector<uint8_t> written;
    std::vector<uint8_t> answers;
    uint8_t leds;
  };
  const std::vector<Case> cases = {
      {{0xED, 0x07}, {0xFA, 0xFA}, 0x07},
      {{0xED, 0xF4}, {0xFA, 0xFA}, 0x02},  // a command where the LED byte should be
      {{0xF3, 0x20}, {0xFA, 0xFA}, 0x02},
      {{0xEE}, {0xEE}, 0x02},
      {{0xF2}, {0xFA, 0xAB, 0x41}, 0x02},
      {{0xF4}, {0xFA}, 0x02},
      {{0xF6}, {0xFA}, 0x02},
      {{0xFF}, {0xFA, 0xAA}, 0x00},
      {{0x12}, {0xFE}, 0x02},
  };
  for (const Case& c : cases) {
    g_bytes.clear();
    Run([&] {
      for (uint8_t b : c.written) pc::outp(0x60, b);
      IdleUntil(pc::M().Now() + 100 * kMillisecond);
    });
    EXPECT_EQ(Values(), c.answers) << int(c.written[0]);
    EXPECT_EQ(m.keyboard.Leds(), c.leds) << int(c.written[0]);
  }
}

TEST_F(KeyboardTest, ResendRepeatsTheLastByteSent) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(pc::key::kUp); });
  Run([] {
    IdleUntil(50 * kMillisecond);
    pc::outp(0x60, 0xFE);
    IdleUntil(100 * kMillisecond);
  });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0xE0, 0x48, 0x48}));
}

TEST_F(KeyboardTest, DisabledKeyboardSendsNothingUntilEnabled) {
  At(50 * kMillisecond, [this] { m.keyboard.KeyDown(30); });
  At(60 * kMillisecond, [this] { m.keyboard.KeyUp(30); });
  At(150 * kMillisecond, [this] { m.keyboard.KeyDown(31); });
  Run([] {
    pc::outp(0x60, 0xF5);
    IdleUntil(100 * kMillisecond);
    pc::outp(0x60, 0xF4);
    IdleUntil(200 * kMillisecond);
  });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0xFA, 0xFA, 0x1F}));
}

TEST_F(KeyboardTest, AnswersGoAheadOfWaitingKeysButNeverInsideASequence) {
  static int seen;
  seen = 0;
  struct Local {
    static void Handler() {
      g_bytes.push_back(Byte{pc::inp(0x60), pc::M().Now()});
      if (++seen == 1) pc::outp(0x60, 0xEE);  // echo, asked after the first byte
      pc::outp(0x20, 0x20);
    }
  };
  At(10 * kMillisecond, [this] {
    m.keyboard.KeyDown(pc::key::kUp);
    m.keyboard.KeyDown(30);
  });
  Run([] {
    pc::SetIntVec(0x09, &Local::Handler);
    IdleUntil(100 * kMillisecond);
  });
  EXPECT_EQ(Values(), (std::vector<uint8_t>{0xE0, 0x48, 0xEE, 0x1E}));
}

TEST_F(KeyboardTest, OverrunWhileNobodyReadsDropsWholeKeysAndReportsOnce) {
  At(10 * kMillisecond, [this] {
    for (int k = 2; k <= 41; ++k) {  // 40 keys, 80 bytes
      m.keyboard.KeyDown(k);
      m.keyboard.KeyUp(k);
    }
  });
  Run([] {
    pc::outp(0x21, pc::inp(0x21) | 0x02);  // IRQ 1 masked
    IdleUntil(500 * kMillisecond);
    pc::outp(0x21, pc::inp(0x21) & ~0x02);
    IdleUntil(1000 * kMillisecond);
  });
  const std::vector<uint8_t> v = Values();
  ASSERT_EQ(v.size(), pc::Keyboard::kQueueCapacity + 1);
  EXPECT_EQ(v.back(), 0xFF);
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    EXPECT_EQ(v[i], 2 + i / 2);
    EXPECT_EQ(v[i + 1], (2 + i / 2) | 0x80);
  }
}

TEST_F(KeyboardTest, ResetAtPowerOnClearsHeldKeysAndQueue) {
  At(10 * kMillisecond, [this] { m.keyboard.KeyDown(30); });
  Run([] {
    pc::outp(0x21, 0xFF);  // nothing delivered
    IdleUntil(50 * kMillisecond);
  });
  EXPECT_TRUE(m.keyboard.IsDown(30));
  Run([] { IdleUntil(pc::M().Now() + 1000 * kMillisecond); });
  EXPECT_FALSE(m.keyboard.IsDown(30));
  EXPECT_TRUE(g_bytes.empty());  // neither the stale byte nor a repeat
}

// ---- key names ----------------------------------------------------------

TEST(KeyNames, TableEntries) {
  const std::pair<int, const char*> cases[] = {
      {0, "NONE"},   {1, "ESC"},     {14, "BACK"},   {28, "ENTER"},  {29, "LCTRL"},     {41, "GRAVE"},
      {42, "LSHFT"}, {43, "BACKSLASH"}, {55, "PAD_*"}, {57, "SPACE"}, {59, "F1"},       {70, "SCRLL"},
      {72, "PAD_8"}, {83, "PAD_."},  {84, "PAD_E"},  {85, "RCTRL"},  {86, "102ND"},     {88, "F12"},
      {89, "PAD_/"}, {92, "UP"},     {98, "PGDN"},   {101, "PRINT"}, {102, "PAUSE"},    {39, ";"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(host::KeyName(code), name) << code;
  EXPECT_EQ(host::KeyName(103), "");
  EXPECT_EQ(host::KeyName(-1), "");
}

TEST(KeyNames, EveryNameIsUniqueAndRoundTrips) {
  for (int k = 0; k <= 102; ++k) {
    const std::string_view name = host::KeyName(k);
    ASSERT_FALSE(name.empty()) << k;
    EXPECT_LE(name.size(), 9u);
    EXPECT_EQ(host::KeyByName(name), k) << name;
  }
}

TEST(KeyNames, LookupIsCaseInsensitiveAndTakesSpaces) {
  EXPECT_EQ(host::KeyByName("esc"), 1);
  EXPECT_EQ(host::KeyByName("Pad 8"), 72);
  EXPECT_EQ(host::KeyByName("pad_e"), 84);
  EXPECT_EQ(host::KeyByName("\\"), 43);
  EXPECT_EQ(host::KeyByName("`"), 41);
  EXPECT_EQ(host::KeyByName("backslash"), 43);
  EXPECT_EQ(host::KeyByName(""), std::nullopt);
  EXPECT_EQ(host::KeyByName("UPP"), std::nullopt);
  EXPECT_EQ(host::KeyByName("F13"), std::nullopt);
}

TEST(KeyNames, CharactersOnTheUsLayout) {
  struct Case {
    char c;
    int key;
    bool shift;
  };
  for (const Case& c : {Case{'a', 30, false}, Case{'A', 30, true}, Case{'1', 2, false}, Case{'!', 2, true},
                        Case{' ', 57, false}, Case{'~', 41, true}, Case{'\\', 43, false}, Case{'|', 43, true},
                        Case{'"', 40, true}, Case{'?', 53, true}, Case{'\n', 28, false}, Case{'\x1B', 1, false}}) {
    const auto k = host::KeyForChar(c.c);
    ASSERT_TRUE(k.has_value()) << c.c;
    EXPECT_EQ(k->key, c.key) << c.c;
    EXPECT_EQ(k->shift, c.shift) << c.c;
  }
  EXPECT_FALSE(host::KeyForChar('\x01').has_value());
  EXPECT_FALSE(host::KeyForChar('\x7F').has_value());
  EXPECT_FALSE(host::KeyForChar(char(0xE9)).has_value());
  EXPECT_EQ(host::BiosKeystrokeForChar('q'), 0x1071);
  EXPECT_EQ(host::BiosKeystrokeForChar('\n'), 0x1C0D);
  EXPECT_EQ(host::BiosKeystrokeForChar('\x01'), 0);
}

// Typing every printable character through the keyboard and the BIOS gives
// that character back: the character table, the scan codes and the BIOS
// translation agree.
TEST_F(KeyboardTest, TypingEachCharacterThroughTheBiosGivesItBack) {
  std::string typed;
  Time t = 10 * kMillisecond;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const host::CharKey k = *host::KeyForChar(char(c));
    if (k.shift) At(t, [this] { m.keyboard.KeyDown(pc::key::kLeftShift); });
    At(t + 10 * kMillisecond, [this, k] { m.keyboard.KeyDown(k.key); });
    At(t + 20 * kMillisecond, [this, k] { m.keyboard.KeyUp(k.key); });
    if (k.shift) At(t + 30 * kMillisecond, [this] { m.keyboard.KeyUp(pc::key::kLeftShift); });
    t += 40 * kMillisecond;
  }
  m.Run([&typed] {
    for (int c = 0x20; c <= 0x7E; ++c) {
      pc::Registers r;
      r.ax = 0x0000;
      pc::Intr(0x16, r);
      typed.push_back(char(r.al()));
      EXPECT_EQ(r.ah(), host::KeyForChar(char(c))->key);
    }
  });  // with the BIOS keyboard handler
  std::string expected;
  for (int c = 0x20; c <= 0x7E; ++c) expected.push_back(char(c));
  EXPECT_EQ(typed, expected);
}

}  // namespace
