// The physical keys of a host keyboard and the emulated 102-key keyboard's
// KeyCode (1..102, pc/keycodes.h) each one presses. Host keys are named
// two ways that describe the same physical position: the USB HID usage of
// the keyboard page (what SDL's scan codes are) and the UI Events
// `KeyboardEvent.code` name a browser reports ("KeyA", "ArrowUp", ...). One
// table holds both names, so every host maps the same key to the same
// KeyCode.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

struct HostKey {
  uint16_t hid_usage;         // USB HID keyboard page usage
  std::string_view dom_code;  // KeyboardEvent.code
  uint8_t key;                // KeyCode on the emulated keyboard
};

// Every host key with a place on the 102-key keyboard.
std::span<const HostKey> HostKeys();

// The KeyCode of a USB HID keyboard usage; 0 for a key the 102-key
// keyboard lacks (the Windows keys, Menu, media keys).
int KeyCodeForHidUsage(int usage);

// The KeyCode of a KeyboardEvent.code name (case-sensitive, as browsers
// report it); 0 for a code the 102-key keyboard lacks or an unknown one.
int KeyCodeForDomCode(std::string_view code);

}  // namespace host
