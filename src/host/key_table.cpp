#include "host/key_table.h"

#include "pc/keycodes.h"

namespace host {

namespace {

namespace key = pc::key;

// Ordered by HID usage. Two host keys press the same emulated key where a
// PC keyboard has one key for both: the ISO key beside Enter (IntlHash)
// sends 2Bh like Backslash.
constexpr HostKey kKeys[] = {
    {0x04, "KeyA", key::kA},
    {0x05, "KeyB", key::kB},
    {0x06, "KeyC", key::kC},
    {0x07, "KeyD", key::kD},
    {0x08, "KeyE", key::kE},
    {0x09, "KeyF", key::kF},
    {0x0A, "KeyG", key::kG},
    {0x0B, "KeyH", key::kH},
    {0x0C, "KeyI", key::kI},
    {0x0D, "KeyJ", key::kJ},
    {0x0E, "KeyK", key::kK},
    {0x0F, "KeyL", key::kL},
    {0x10, "KeyM", key::kM},
    {0x11, "KeyN", key::kN},
    {0x12, "KeyO", key::kO},
    {0x13, "KeyP", key::kP},
    {0x14, "KeyQ", key::kQ},
    {0x15, "KeyR", key::kR},
    {0x16, "KeyS", key::kS},
    {0x17, "KeyT", key::kT},
    {0x18, "KeyU", key::kU},
    {0x19, "KeyV", key::kV},
    {0x1A, "KeyW", key::kW},
    {0x1B, "KeyX", key::kX},
    {0x1C, "KeyY", key::kY},
    {0x1D, "KeyZ", key::kZ},
    {0x1E, "Digit1", key::k1},
    {0x1F, "Digit2", key::k2},
    {0x20, "Digit3", key::k3},
    {0x21, "Digit4", key::k4},
    {0x22, "Digit5", key::k5},
    {0x23, "Digit6", key::k6},
    {0x24, "Digit7", key::k7},
    {0x25, "Digit8", key::k8},
    {0x26, "Digit9", key::k9},
    {0x27, "Digit0", key::k0},
    {0x28, "Enter", key::kEnter},
    {0x29, "Escape", key::kEsc},
    {0x2A, "Backspace", key::kBackspace},
    {0x2B, "Tab", key::kTab},
    {0x2C, "Space", key::kSpace},
    {0x2D, "Minus", key::kMinus},
    {0x2E, "Equal", key::kEquals},
    {0x2F, "BracketLeft", key::kLeftBracket},
    {0x30, "BracketRight", key::kRightBracket},
    {0x31, "Backslash", key::kBackslash},
    {0x32, "IntlHash", key::kBackslash},
    {0x33, "Semicolon", key::kSemicolon},
    {0x34, "Quote", key::kApostrophe},
    {0x35, "Backquote", key::kGrave},
    {0x36, "Comma", key::kComma},
    {0x37, "Period", key::kPeriod},
    {0x38, "Slash", key::kSlash},
    {0x39, "CapsLock", key::kCapsLock},
    {0x3A, "F1", key::kF1},
    {0x3B, "F2", key::kF2},
    {0x3C, "F3", key::kF3},
    {0x3D, "F4", key::kF4},
    {0x3E, "F5", key::kF5},
    {0x3F, "F6", key::kF6},
    {0x40, "F7", key::kF7},
    {0x41, "F8", key::kF8},
    {0x42, "F9", key::kF9},
    {0x43, "F10", key::kF10},
    {0x44, "F11", key::kF11},
    {0x45, "F12", key::kF12},
    {0x46, "PrintScreen", key::kPrintScreen},
    {0x47, "ScrollLock", key::kScrollLock},
    {0x48, "Pause", key::kPause},
    {0x49, "Insert", key::kInsert},
    {0x4A, "Home", key::kHome},
    {0x4B, "PageUp", key::kPageUp},
    {0x4C, "Delete", key::kDelete},
    {0x4D, "End", key::kEnd},
    {0x4E, "PageDown", key::kPageDown},
    {0x4F, "ArrowRight", key::kRight},
    {0x50, "ArrowLeft", key::kLeft},
    {0x51, "ArrowDown", key::kDown},
    {0x52, "ArrowUp", key::kUp},
    {0x53, "NumLock", key::kNumLock},
    {0x54, "NumpadDivide", key::kPadSlash},
    {0x55, "NumpadMultiply", key::kPadStar},
    {0x56, "NumpadSubtract", key::kPadMinus},
    {0x57, "NumpadAdd", key::kPadPlus},
    {0x58, "NumpadEnter", key::kPadEnter},
    {0x59, "Numpad1", key::kPad1},
    {0x5A, "Numpad2", key::kPad2},
    {0x5B, "Numpad3", key::kPad3},
    {0x5C, "Numpad4", key::kPad4},
    {0x5D, "Numpad5", key::kPad5},
    {0x5E, "Numpad6", key::kPad6},
    {0x5F, "Numpad7", key::kPad7},
    {0x60, "Numpad8", key::kPad8},
    {0x61, "Numpad9", key::kPad9},
    {0x62, "Numpad0", key::kPad0},
    {0x63, "NumpadDecimal", key::kPadPeriod},
    {0x64, "IntlBackslash", key::k102nd},
    {0xE0, "ControlLeft", key::kLeftCtrl},
    {0xE1, "ShiftLeft", key::kLeftShift},
    {0xE2, "AltLeft", key::kLeftAlt},
    {0xE4, "ControlRight", key::kRightCtrl},
    {0xE5, "ShiftRight", key::kRightShift},
    {0xE6, "AltRight", key::kRightAlt},
};

}  // namespace

std::span<const HostKey> HostKeys() { return kKeys; }

int KeyCodeForHidUsage(int usage) {
  for (const HostKey& k : kKeys) {
    if (k.hid_usage == usage) return k.key;
  }
  return 0;
}

int KeyCodeForDomCode(std::string_view code) {
  for (const HostKey& k : kKeys) {
    if (k.dom_code == code) return k.key;
  }
  return 0;
}

}  // namespace host
