// Reading PC screen fonts (PSF version 1 and 2, as the Linux console keeps
// them) and picking the 256 glyphs of code page 437 out of one by its
// Unicode table, whatever order the font stores them in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontgen {

struct PsfFont {
  int width = 0;
  int height = 0;
  int count = 0;           // glyphs
  int bytes_per_row = 0;   // (width + 7) / 8
  std::vector<uint8_t> glyphs;  // count x height x bytes_per_row, rows top first, MSB leftmost
  std::map<char32_t, int> unicode;  // code point -> first glyph that shows it
};

// Parses an uncompressed PSF file. Every size and offset is checked against
// the bytes given; a damaged file gives false and a reason.
bool ParsePsf(const std::vector<uint8_t>& data, PsfFont& font, std::string& error);

// The 8 x 16 glyph of every code page 437 byte, looked up through the
// font's Unicode table (byte 00h shows a blank). Fails when the font is not
// 8 x 16, has no Unicode table or lacks a character.
bool Cp437Glyphs(const PsfFont& font, std::array<uint8_t, 256 * 16>& out, std::string& error);

// The C++ source of the generated font table.
std::string FontSource(const std::array<uint8_t, 256 * 16>& glyphs, const std::string& origin);

}  // namespace fontgen
