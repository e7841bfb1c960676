// The game font's layout: glyph numbers, advance widths, the four size
// classes and the character mappings of DrawText and the text viewer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "assets/datafile.h"

namespace mkdat::art { struct Sheet; }

namespace mkdat::font {

constexpr int kGlyphCount = assets::kGlyphCount;
constexpr int kBlank = assets::kBlank;
constexpr uint8_t kBodyColour = 2;
constexpr uint8_t kShadowColour = 4;
constexpr size_t kFontBlockLimit = assets::kFontBlock.size;  // the space up to the next chunk
// Size classes 1..4: 6 x 10, 2 x 10, 8 x 10, 7 x 10 (width x height).
constexpr std::array<int, 4> kClassWidth = {6, 2, 8, 7};
constexpr std::array<int, 4> kClassHeight = {10, 10, 10, 10};

// Pixels a glyph's pen moves less the one-pixel gap (6 for a number that
// is no glyph).
constexpr int GlyphAdvance(int g) { return g >= 0 && g < kGlyphCount ? assets::kGlyphAdvance[size_t(g)] : 6; }

// Glyph of a character in DrawText (viewer = false) or in the text viewer.
constexpr int GlyphOf(char ch, bool viewer) { return viewer ? assets::ViewerGlyph(ch) : assets::TextGlyph(ch); }

int ClassOfAdvance(int advance);
std::vector<uint8_t> BuildFontBlock(const art::Sheet& sheet);
std::vector<uint8_t> BuildDigitGlyphs(const art::Sheet& sheet);

}  // namespace mkdat::font
