#include "input/keyboard.h"

#include <cstring>

#include "pc/pc.h"
#include "pc/ports.h"

namespace input {

KeyStateTable KeyTable{};
pc::Isr OldKeyboardVector = nullptr;
uint8_t ExtendedKeyMap[56] = {};
uint8_t LockKeyStates[3] = {1, 0, 0};
uint8_t KeyboardInstalled = 0;

const std::string_view KeyNames[kKeyCount] = {
    "NONE",  "ESC",   "1",     "2",     "3",     "4",     "5",     "6",     "7",     "8",
    "9",     "0",     "-",     "=",     "BACK",  "TAB",   "Q",     "W",     "E",     "R",
    "T",     "Y",     "U",     "I",     "O",     "P",     "[",     "]",     "ENTER", "LCTRL",
    "A",     "S",     "D",     "F",     "G",     "H",     "J",     "K",     "L",     ";",
    "'",     "`",     "LSHFT", "\\",    "Z",     "X",     "C",     "V",     "B",     "N",
    "M",     ",",     ".",     "/",     "RSHFT", "PAD *", "LALT",  "SPACE", "CAPS",  "F1",
    "F2",    "F3",    "F4",    "F5",    "F6",    "F7",    "F8",    "F9",    "F10",   "NUML",
    "SCRLL", "PAD 7", "PAD 8", "PAD 9", "PAD -", "PAD 4", "PAD 5", "PAD 6", "PAD +", "PAD 1",
    "PAD 2", "PAD 3", "PAD 0", "PAD .", "PAD E", "RCTRL", "\\",    "F11",   "F12",   "PAD /",
    "RALT",  "HOME",  "UP",    "PGUP",  "LEFT",  "RIGHT", "END",   "DOWN",  "PGDN",  "INS",
    "DEL",   "PRINT", "PAUSE",
};

namespace {

struct ExtendedKey {
  uint8_t code;  // the byte after E0h
  uint8_t key;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {0x1C, 84}, {0x1D, 85}, {0x35, 89}, {0x37, 101}, {0x38, 90},
    {0x47, 91}, {0x48, 92}, {0x49, 93}, {0x4B, 94},  {0x4D, 95},
    {0x4F, 96}, {0x50, 97}, {0x51, 98}, {0x52, 99},  {0x53, 100},
};

}  // namespace

std::string_view KeyName(uint8_t k) { return k < kKeyCount ? KeyNames[k] : std::string_view("?"); }

void ResetKeyboardState() {
  KeyTable = KeyStateTable{};
  OldKeyboardVector = nullptr;
  KeyboardInstalled = 0;
  LockKeyStates[0] = 1;
  LockKeyStates[1] = 0;
  LockKeyStates[2] = 0;
}

void InstallKeyboard() {
  OldKeyboardVector = pc::GetIntVec(0x09);
  pc::SetIntVec(0x09, &KeyboardHandler);
  KeyboardInstalled = 1;
  KeyTable.E0Pending = 0;
  KeyTable.E1Remaining = 0;
  KeyTable.LastEvent = pc::key::kEsc;
  std::memset(ExtendedKeyMap, 0, sizeof ExtendedKeyMap);
  for (const ExtendedKey& e : kExtendedKeys) ExtendedKeyMap[e.code - 0x1C] = e.key;
}

void RestoreKeyboard() {
  if (KeyboardInstalled == 0) return;
  pc::SetIntVec(0x09, OldKeyboardVector);
  KeyboardInstalled = 0;
}

void KeyboardHandler() {
  const uint8_t b = pc::inp(pc::port::kKeyboardData);
  // Acknowledge the byte the PC/XT way: pulse bit 7 of port 61h.
  const uint8_t control = pc::inp(pc::port::kSystemControl);
  pc::outp(pc::port::kSystemControl, uint8_t(control | 0x80));
  pc::outp(pc::port::kSystemControl, uint8_t(control & 0x7F));

  if (b == 0xE0) {
    KeyTable.E0Pending = 1;
  } else if (b == 0xE1) {
    KeyTable.E1Remaining = 2;
  } else {
    uint8_t held = (b & 0x80) == 0 ? 1 : 0;
    const uint8_t code = b & 0x7F;
    uint8_t k;
    if (KeyTable.E0Pending != 0) {
      KeyTable.E0Pending = 0;
      // E0 codes outside 1Ch..53h (Windows keys, multimedia keys) have no
      // entry: they land on key 0, the slot that stands for no key.
      k = (code >= 0x1C && code <= 0x53) ? ExtendedKeyMap[code - 0x1C] : 0;
    } else if (KeyTable.E1Remaining != 0) {
      --KeyTable.E1Remaining;
      k = pc::key::kPause;  // both bytes after each E1h mark Pause held
      held = 1;
    } else {
      k = code;
    }
    // Codes above 102 (the keyboard's answers FAh, FEh, FFh among them) have
    // no slot in the table: only their event is recorded.
    if (k < kKeyCount) KeyTable.Pressed[k] = held;
    KeyTable.LastEvent = held != 0 ? k : uint8_t(k + kReleaseBit);
  }
  pc::outp(pc::port::kPicCommand, pc::port::kPicEndOfInterrupt);  // non-specific end of interrupt
}

uint8_t WaitKeyPress() {
  KeyTable.LastEvent = 255;
  while (KeyTable.LastEvent >= kReleaseBit) pc::Idle();
  return KeyTable.LastEvent;
}

void ClearKeyStates() { std::memset(KeyTable.Pressed, 0, sizeof KeyTable.Pressed); }

namespace {

// At least 65,536 microseconds through the BIOS wait service.
void LedPause() {
  pc::Registers r;
  r.ax = 0x8600;
  r.cx = 0x0001;
  r.dx = 0x0000;
  pc::Intr(0x15, r);
}

}  // namespace

void SetKeyboardLeds(uint8_t num, uint8_t caps, uint8_t scroll) {
  const uint8_t leds = uint8_t((scroll != 0 ? 1 : 0) | (num != 0 ? 2 : 0) | (caps != 0 ? 4 : 0));
  pc::outp(pc::port::kKeyboardData, 0xED);
  LedPause();
  pc::outp(pc::port::kKeyboardData, leds);
  LedPause();
}

uint8_t BiosReadScanCode() {
  pc::Registers r;
  r.ax = 0x1000;
  pc::Intr(0x16, r);
  return r.ah();
}

}  // namespace input
