// The game's proportional bitmap font: the font block's format in the data
// file, the in-memory FontRecord with glyphs unpacked to one byte per pixel,
// the glyph blit, the two character-to-glyph mappings and the advance widths.
#pragma once

#include <cstdint>
#include <string_view>

#include "assets/datafile.h"

namespace screens {

constexpr int kGlyphAdvanceCount = assets::kGlyphCount;
using assets::kBlank;  // a character with no glyph: draws nothing

struct FontRecord {
  uint16_t GlyphCount = 0;
  uint16_t DataSize = 0;     // GlyphCount x GlyphStride bytes at GlyphData
  uint16_t GlyphStride = 0;  // maxW x maxH + 2
  uint8_t* GlyphData = nullptr;  // slot g: width, height, width x height pixels
  uint8_t AdvanceWidths[48] = {};  // the block's table, kept but not used
};

extern FontRecord GameFont;
// Widths in pixels; a glyph advances the pen by its width + 1.
inline constexpr const auto& GlyphAdvance = assets::kGlyphAdvance;

// False when the file cannot be opened (nothing allocated). A damaged block
// (short, a class byte outside 1..4, glyph data past 64 KB) ends the program
// through the run-time error path.
bool LoadFont(std::string_view file_name, uint32_t offset, FontRecord& font);
void FreeFont(FontRecord& font);
// Copies glyph slot g opaquely to the mode 13h screen; a glyph the font
// does not hold draws nothing.
void DrawGlyph(uint16_t x, uint16_t y, uint8_t glyph, const FontRecord& font);

// The glyph DrawText and the text viewer use for a character, or kBlank.
using assets::TextGlyph;
using assets::ViewerGlyph;

}  // namespace screens
