#include "host/keynames.h"

#include <array>
#include <cstddef>

#include "pc/keycodes.h"

namespace host {

namespace {

constexpr std::array<std::string_view, pc::kKeyCount> kNames = {
    "NONE",  "ESC",   "1",     "2",     "3",     "4",     "5",     "6",     "7",     "8",        // 0..9
    "9",     "0",     "-",     "=",     "BACK",  "TAB",   "Q",     "W",     "E",     "R",        // 10..19
    "T",     "Y",     "U",     "I",     "O",     "P",     "[",     "]",     "ENTER", "LCTRL",    // 20..29
    "A",     "S",     "D",     "F",     "G",     "H",     "J",     "K",     "L",     ";",        // 30..39
    "'",     "GRAVE", "LSHFT", "BACKSLASH", "Z", "X",     "C",     "V",     "B",     "N",        // 40..49
    "M",     ",",     ".",     "/",     "RSHFT", "PAD_*", "LALT",  "SPACE", "CAPS",  "F1",       // 50..59
    "F2",    "F3",    "F4",    "F5",    "F6",    "F7",    "F8",    "F9",    "F10",   "NUML",     // 60..69
    "SCRLL", "PAD_7", "PAD_8", "PAD_9", "PAD_-", "PAD_4", "PAD_5", "PAD_6", "PAD_+", "PAD_1",    // 70..79
    "PAD_2", "PAD_3", "PAD_0", "PAD_.", "PAD_E", "RCTRL", "102ND", "F11",   "F12",   "PAD_/",    // 80..89
    "RALT",  "HOME",  "UP",    "PGUP",  "LEFT",  "RIGHT", "END",   "DOWN",  "PGDN",  "INS",      // 90..99
    "DEL",   "PRINT", "PAUSE",                                                                   // 100..102
};

char Fold(char c) {
  if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  if (c == ' ') return '_';
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// US layout: for each character 20h..7Eh the key and whether Shift is held.
struct CharEntry {
  uint8_t key;
  bool shift;
};

constexpr std::array<CharEntry, 95> MakeCharTable() {
  std::array<CharEntry, 95> t{};
  auto set = [&t](char c, uint8_t key, bool shift) { t[size_t(c - 0x20)] = CharEntry{key, shift}; };
  // Unshifted and shifted characters of each key that types two.
  constexpr std::string_view kPlain = "1234567890-=[];'`\\,./";
  constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  using namespace pc::key;
  constexpr uint8_t kKeys[] = {k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, kMinus, kEquals, kLeftBracket, kRightBracket,
                               kSemicolon, kApostrophe, kGrave, kBackslash, kComma, kPeriod, kSlash};
  for (size_t i = 0; i < kPlain.size(); ++i) {
    set(kPlain[i], kKeys[i], false);
    set(kShifted[i], kKeys[i], true);
  }
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr uint8_t kRowStart[] = {kQ, kA, kZ};
  for (size_t r = 0; r < 3; ++r) {
    for (size_t i = 0; i < kRows[r].size(); ++i) {
      const char upper = kRows[r][i];
      set(upper, uint8_t(kRowStart[r] + i), true);
      set(char(upper - 'A' + 'a'), uint8_t(kRowStart[r] + i), false);
    }
  }
  set(' ', kSpace, false);
  return t;
}

constexpr std::array<CharEntry, 95> kCharTable = MakeCharTable();

}  // namespace

std::string_view KeyName(int code) {
  if (code < 0 || code >= int(kNames.size())) return {};
  return kNames[size_t(code)];
}

std::optional<int> KeyByName(std::string_view name) {
  if (name == "\\") return pc::key::kBackslash;
  if (name == "`") return pc::key::kGrave;
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (SameName(name, kNames[i])) return int(i);
  }
  return std::nullopt;
}

std::optional<CharKey> KeyForChar(char c) {
  switch (c) {
    case '\r':
    case '\n': return CharKey{pc::key::kEnter, false};
    case '\t': return CharKey{pc::key::kTab, false};
    case '\b': return CharKey{pc::key::kBackspace, false};
    case '\x1B': return CharKey{pc::key::kEsc, false};
    default: break;
  }
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  const CharEntry e = kCharTable[size_t(c - 0x20)];
  return CharKey{e.key, e.shift};
}

uint16_t BiosKeystrokeForChar(char c) {
  const std::optional<CharKey> k = KeyForChar(c);
  if (!k) return 0;
  // Keys 1..83 are numbered by their scan codes; every key that types a
  // character is among them. Enter gives CR whichever line end was typed.
  const uint8_t ch = (c == '\n') ? 0x0D : uint8_t(c);
  return uint16_t(k->key << 8 | ch);
}

}  // namespace host
