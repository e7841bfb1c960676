#include "host/text_keys.h"

#include "host/keynames.h"

namespace host {

bool BiosKeyForChar(uint8_t c, uint16_t& key) {
  switch (c) {
    case '\r':
    case '\n':  // a line end of a pipe or a script is the Enter key
      key = 0x1C0D;
      return true;
    case 0x08:
    case 0x7F:  // terminals send DEL for the Backspace key
      key = 0x0E08;
      return true;
    case '\t':
      key = 0x0F09;
      return true;
    case 0x1B:
      key = 0x011B;
      return true;
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) {  // Ctrl+A..Ctrl+Z: the letter's scan code
    key = uint16_t((BiosKeystrokeForChar(char('a' + c - 1)) & 0xFF00) | c);
    return key > 0xFF;
  }
  if (c >= 0x80) return false;
  key = BiosKeystrokeForChar(char(c));
  return key != 0;
}

int KeyCodeForName(std::string_view name) {
  const std::optional<int> code = KeyByName(name);
  if (!code || *code <= 0 || *code > 102) return -1;
  return *code;
}

}  // namespace host
