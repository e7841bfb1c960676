// The keyboard handler's translation of controller bytes into the key-state
// table, WaitKeyPress and the LED command.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "input/keyboard.h"
#include "pc/pc.h"
#include "support/support.h"

namespace {

using input::KeyTable;

// Feeds controller bytes straight to KeyboardHandler through a stand-in for
// ports 60h/61h, recording what the handler writes back.
struct FakeController {
  uint8_t byte = 0;
  std::vector<uint8_t> port61_writes;
  std::vector<uint8_t> eoi_writes;
  void Attach(pc::Machine& m) {
    m.MapPorts(0x60, 0x60, [this](uint16_t) { return byte; }, [](uint16_t, uint8_t) {});
    m.MapPorts(0x61, 0x61, [](uint16_t) { return uint8_t(0x30); },
               [this](uint16_t, uint8_t v) { port61_writes.push_back(v); });
    m.MapPorts(0x20, 0x20, [](uint16_t) { return uint8_t(0); },
               [this](uint16_t, uint8_t v) { eoi_writes.push_back(v); });
  }
  // The LastEvent after each byte.
  std::vector<int> Feed(const std::vector<uint8_t>& bytes) {
    std::vector<int> events;
    for (uint8_t b : bytes) {
      byte = b;
      input::KeyboardHandler();
      events.push_back(KeyTable.LastEvent);
    }
    return events;
  }
};

struct Sequence {
  const char* what;
  std::vector<uint8_t> bytes;
  std::vector<int> events;  // LastEvent after each byte (prefix bytes leave it)
  int key;                  // a key whose held state is checked at the end
  int held;
};

TEST(KeyboardHandler, TranslatesControllerBytesIntoTheTable) {
  const std::vector<Sequence> cases = {
      {"cursor Up press", {0xE0, 0x48}, {1, 92}, 92, 1},
      {"cursor Up press and release", {0xE0, 0x48, 0xE0, 0xC8}, {1, 92, 92, 220}, 92, 0},
      {"keypad 8 press and release", {0x48, 0xC8}, {72, 200}, 72, 0},
      {"keypad 8 held", {0x48}, {72}, 72, 1},
      {"right Ctrl", {0xE0, 0x1D}, {1, 85}, 85, 1},
      {"left Ctrl", {0x1D}, {29}, 29, 1},
      {"Pause: four events, never released", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {1, 102, 102, 102, 102, 102},
       102, 1},
      {"Print Screen press", {0xE0, 0x2A, 0xE0, 0x37}, {1, 0, 0, 101}, 101, 1},
      {"Print Screen release", {0xE0, 0xB7, 0xE0, 0xAA}, {1, 229, 229, 128}, 0, 0},
      {"Alt+Print Screen's plain 54h lands on keypad Enter's slot", {0x54}, {84}, 84, 1},
      {"a Windows key (E0 5Bh) is key 0", {0xE0, 0x5B}, {1, 0}, 0, 1},
      {"the keyboard's acknowledge is release event 250", {0xFA}, {250}, 0, 0},
      {"overrun FFh is release event 255", {0xFF}, {255}, 0, 0},
      {"make code 7Ah is event 122 with no slot", {0x7A}, {122}, 0, 0},
  };
  for (const Sequence& c : cases) {
    testsupport::Run run;
    FakeController controller;
    controller.Attach(run.machine());
    std::vector<int> events;
    run.Go([&] {
      input::InstallKeyboard();
      std::memset(KeyTable.Pressed, 0, sizeof KeyTable.Pressed);
      events = controller.Feed(c.bytes);
    });
    EXPECT_EQ(events, c.events) << c.what;
    EXPECT_EQ(KeyTable.Pressed[c.key], c.held) << c.what;
    EXPECT_EQ(KeyTable.E0Pending, 0) << c.what;
    EXPECT_EQ(KeyTable.E1Remaining, 0) << c.what;
    // Every byte is acknowledged: bit 7 of port 61h pulsed, then EOI.
    EXPECT_EQ(controller.port61_writes.size(), 2 * c.bytes.size()) << c.what;
    EXPECT_EQ(controller.port61_writes.at(0), 0xB0) << c.what;
    EXPECT_EQ(controller.port61_writes.at(1), 0x30) << c.what;
    EXPECT_EQ(controller.eoi_writes, std::vector<uint8_t>(c.bytes.size(), 0x20)) << c.what;
  }
}

TEST(KeyboardHandler, CodesWithoutASlotNeverTouchTheTableOrItsNeighbours) {
  testsupport::Run run;
  FakeController controller;
  controller.Attach(run.machine());
  run.Go([&] {
    input::InstallKeyboard();
    std::memset(KeyTable.Pressed, 0, sizeof KeyTable.Pressed);
    for (int b = 0x67; b <= 0x7F; ++b) controller.Feed({uint8_t(b)});
  });
  for (int k = 0; k < input::kKeyCount; ++k) EXPECT_EQ(KeyTable.Pressed[k], 0) << k;
  EXPECT_EQ(KeyTable.LastEvent, 0x7F);
  EXPECT_FALSE(input::KeyHeld(0x7F));
  EXPECT_EQ(input::KeyName(0x7F), "?");
  EXPECT_EQ(input::KeyName(103), "?");
  EXPECT_EQ(input::KeyName(255), "?");
}

TEST(KeyboardHandler, InstallSetsUpTheTableAndRestorePutsTheOldVectorBack) {
  testsupport::Run run;
  pc::Isr bios = nullptr, installed = nullptr, restored = nullptr;
  run.Go([&] {
    bios = pc::GetIntVec(0x09);
    KeyTable.Pressed[30] = 1;
    KeyTable.E0Pending = 1;
    KeyTable.E1Remaining = 2;
    input::InstallKeyboard();
    installed = pc::GetIntVec(0x09);
    input::RestoreKeyboard();
    restored = pc::GetIntVec(0x09);
  });
  EXPECT_EQ(installed, &input::KeyboardHandler);
  EXPECT_EQ(restored, bios);
  EXPECT_EQ(KeyTable.LastEvent, 1);
  EXPECT_EQ(KeyTable.E0Pending, 0);
  EXPECT_EQ(KeyTable.E1Remaining, 0);
  EXPECT_EQ(KeyTable.Pressed[30], 1);  // Pressed is not touched
  EXPECT_EQ(input::ExtendedKeyMap[0x48 - 0x1C], 92);
  EXPECT_EQ(input::ExtendedKeyMap[0x37 - 0x1C], 101);
  EXPECT_EQ(input::ExtendedKeyMap[0x2A - 0x1C], 0);
}

TEST(KeyboardHandler, RealKeyboardEventsAndTheLedAnswers) {
  testsupport::Run run;
  std::vector<int> events;
  uint8_t leds = 0xFF;
  run.At(200 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kUp); })
      .At(300 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyUp(pc::key::kUp); });
  run.Go([&] {
    input::InstallKeyboard();
    input::SetKeyboardLeds(1, 0, 1);
    events.push_back(KeyTable.LastEvent);  // the two FAh answers: 250
    uint8_t seen = KeyTable.LastEvent;
    while (KeyTable.LastEvent != 220) {
      if (KeyTable.LastEvent != seen) events.push_back(seen = KeyTable.LastEvent);
      pc::Idle();
    }
    events.push_back(KeyTable.LastEvent);
    leds = pc::M().keyboard.Leds();
  });
  EXPECT_EQ(events, (std::vector<int>{250, 92, 220}));
  EXPECT_EQ(leds, 0x03);  // Num (bit 1) and Scroll (bit 0)
  EXPECT_EQ(KeyTable.Pressed[92], 0);
}

TEST(KeyboardHandler, LedByteHasScrollNumCapsInBits0To2AndWaitsForTheKeyboard) {
  struct Case {
    uint8_t num, caps, scroll, byte;
  };
  for (const Case c : {Case{1, 0, 0, 0x02}, Case{0, 1, 0, 0x04}, Case{0, 0, 1, 0x01}, Case{5, 9, 7, 0x07},
                       Case{0, 0, 0, 0x00}}) {
    testsupport::Run run;
    std::vector<uint8_t> writes;
    run.machine().MapPorts(0x60, 0x60, [](uint16_t) { return uint8_t(0); },
                           [&](uint16_t, uint8_t v) { writes.push_back(v); });
    pc::Time took = 0;
    run.Go([&] {
      const pc::Time start = pc::M().Now();
      input::SetKeyboardLeds(c.num, c.caps, c.scroll);
      took = pc::M().Now() - start;
    });
    EXPECT_EQ(writes, (std::vector<uint8_t>{0xED, c.byte}));
    EXPECT_GE(took, 2 * 65536 * pc::kMicrosecond);
  }
}

TEST(WaitKeyPress, ReleasesNeverEndItAPressOrRepeatDoes) {
  testsupport::Run run;
  uint8_t key = 0;
  pc::Time returned = 0;
  // A is held from before the call: only its typematic repeat (500 ms after
  // the press) ends the wait. The release of S alone does not.
  run.At(10 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyDown(31); })
      .At(20 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyDown(30); })
      .At(100 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyUp(31); });
  run.Go([&] {
    input::InstallKeyboard();
    while (pc::M().Now() < 50 * pc::kMillisecond) pc::Idle();
    key = input::WaitKeyPress();
    returned = pc::M().Now();
  });
  EXPECT_EQ(key, 30);
  EXPECT_GE(returned, 520 * pc::kMillisecond);
  EXPECT_LT(returned, 600 * pc::kMillisecond);
}

TEST(ClearKeyStates, ClearsHeldKeysOnly) {
  testsupport::Run run;
  run.Go([] {
    input::InstallKeyboard();
    KeyTable.LastEvent = 57;
    KeyTable.E0Pending = 1;
    std::memset(KeyTable.Pressed, 1, sizeof KeyTable.Pressed);
    input::ClearKeyStates();
  });
  for (int k = 0; k < input::kKeyCount; ++k) EXPECT_EQ(KeyTable.Pressed[k], 0);
  EXPECT_EQ(KeyTable.LastEvent, 57);
  EXPECT_EQ(KeyTable.E0Pending, 1);
}

TEST(BiosReadScanCode, ReturnsTheScanCodeHalf) {
  testsupport::Run run;
  uint8_t first = 0, second = 0;
  run.Go([&] {
    pc::M().bios.PushKey(0x1C0D);  // Enter
    pc::M().bios.PushKey(0x4800);  // keypad Up
    first = input::BiosReadScanCode();
    second = input::BiosReadScanCode();
  });
  EXPECT_EQ(first, 0x1C);
  EXPECT_EQ(second, 0x48);
}

TEST(KeyNames, TableMatchesTheKeys) {
  EXPECT_EQ(input::KeyName(0), "NONE");
  EXPECT_EQ(input::KeyName(14), "BACK");
  EXPECT_EQ(input::KeyName(41), "`");
  EXPECT_EQ(input::KeyName(43), "\\");
  EXPECT_EQ(input::KeyName(86), "\\");
  EXPECT_EQ(input::KeyName(84), "PAD E");
  EXPECT_EQ(input::KeyName(92), "UP");
  EXPECT_EQ(input::KeyName(102), "PAUSE");
  for (int k = 0; k < input::kKeyCount; ++k) {
    EXPECT_FALSE(input::KeyNames[k].empty()) << k;
    EXPECT_LE(input::KeyNames[k].size(), 5u) << k;
  }
}

}  // namespace
