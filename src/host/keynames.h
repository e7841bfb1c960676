// Names of the keys of the 102-key keyboard, as input scripts write them,
// and the US-layout keys that type each ASCII character. Keys are numbered
// as pc/keycodes.h numbers them: 1..102, 0 = no key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// The script name of a key: the program's own key-name table with spaces
// written as '_' ("ESC", "F1", "UP", "PAD_8", "LCTRL", "PAUSE", "PAD_E"), but
// "GRAVE" for 41, "BACKSLASH" for 43 and "102ND" for 86, whose table names
// are a lone punctuation character or shared. Code 0 is "NONE"; a code
// outside 0..102 has no name ("").
std::string_view KeyName(int code);

// The key a name stands for, case-insensitive; ' ' and '_' are the same
// character, and "\" and "`" are accepted for 43 and 41. Unknown: nullopt.
std::optional<int> KeyByName(std::string_view name);

// The key that types an ASCII character on a US layout, and whether Shift
// must be held for it. Covers 20h..7Eh, CR and LF (Enter), Tab, Backspace
// and Esc; any other character: nullopt.
struct CharKey {
  uint8_t key = 0;
  bool shift = false;
};
std::optional<CharKey> KeyForChar(char c);

// The BIOS keystroke (scan code << 8 | character) that typing c produces
// with the US layout, as INT 16h 00h returns it; 0 for a character that no
// key types. Hosts use it to pass typed text to the BIOS buffer.
uint16_t BiosKeystrokeForChar(char c);

}  // namespace host
