// The program's keyboard handler on IRQ 1 and the key-state table it keeps:
// every byte from the keyboard controller becomes a KeyCode (1..83 and
// 86..88 the set-1 make codes, 84, 85, 89..101 the E0 keys, 102 Pause) whose
// held state and last event the rest of the program polls. Also the key
// names, the lock-key LED command and the BIOS key read used before the
// handler is installed.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/keycodes.h"
#include "pc/types.h"

namespace input {

using pc::kKeyCount;  // KeyCode 0..102
constexpr uint8_t kReleaseBit = 128;  // LastEvent = KeyCode + 128 for a release

// Written by KeyboardHandler; the main flow polls it and re-reads it on every
// pass of its loops, and may also write it (WaitKeyPress, ClearKeyStates).
struct KeyStateTable {
  uint8_t Pressed[kKeyCount];  // 1 while the key is held
  uint8_t LastEvent;           // KeyCode of a press, KeyCode + 128 of a release
  uint8_t E0Pending;           // 1 after an E0h prefix
  uint8_t E1Remaining;         // Pause-sequence bytes still to come
};
extern KeyStateTable KeyTable;

extern pc::Isr OldKeyboardVector;
extern uint8_t ExtendedKeyMap[56];  // E0-prefixed codes 1Ch..53h -> KeyCode
// The states the program wants the Num, Caps and Scroll Lock LEDs to show.
extern uint8_t LockKeyStates[3];
// 1 while KeyboardHandler is installed (the exit hook restores only then).
extern uint8_t KeyboardInstalled;

extern const std::string_view KeyNames[kKeyCount];

// Whether key k is held. A code with no slot in the table (above 102, as an
// options block may hold) never counts as held.
inline bool KeyHeld(uint8_t k) { return k < kKeyCount && KeyTable.Pressed[k] != 0; }
// The name shown for key k; "?" for a code that names no key.
std::string_view KeyName(uint8_t k);

// The state at program start: nothing held, nothing installed.
void ResetKeyboardState();
void InstallKeyboard();
void RestoreKeyboard();
void KeyboardHandler();
uint8_t WaitKeyPress();
void ClearKeyStates();
void SetKeyboardLeds(uint8_t num, uint8_t caps, uint8_t scroll);
uint8_t BiosReadScanCode();

}  // namespace input
