// The map of PILEMAX.DAT, shared by the program that reads it and by mkdat
// that writes it: the file's name, every chunk at its fixed offset with its
// fixed chunk size (packed bytes + 4 for packed chunks, the space of the
// block for the digit glyphs and the font), and the game font's
// character-to-glyph mappings and advance widths.
#pragma once

#include <array>
#include <cstdint>

namespace assets {

inline constexpr const char* kDataFileName = "PILEMAX.DAT";
// Bytes up to the end of the last chunk; the options block follows.
inline constexpr uint32_t kDataFileChunkBytes = 94976;

// Where a chunk lies in the data file.
struct ChunkPlace {
  uint32_t offset;
  uint16_t size;
};

// Pictures (packed images), in file order.
inline constexpr ChunkPlace kMenuBackdrop{19, 2107};
inline constexpr ChunkPlace kTitleLogo{2126, 1015};
inline constexpr ChunkPlace kHighScoreHeading{3141, 1552};
inline constexpr ChunkPlace kCreditsHeading{4693, 1562};
inline constexpr ChunkPlace kGameOverPicture{6255, 3497};
inline constexpr ChunkPlace kGameBackdrop{9752, 5007};
inline constexpr ChunkPlace kFourRowPicture{14759, 1542};
inline constexpr ChunkPlace kPopFrames[4] = {{0, 0}, {16301, 1051}, {17352, 878}, {18230, 747}};  // 1..3
inline constexpr ChunkPlace kChoiceMarker{18977, 682};
inline constexpr ChunkPlace kHitFrames[4] = {{0, 0}, {19659, 1031}, {20690, 804}, {21494, 743}};  // 1..3
inline constexpr ChunkPlace kOptionsPicture{22237, 4370};
// The two songs, two blocks each: [1], [2] the menu song, [3], [4] the game song.
inline constexpr ChunkPlace kSongBlocks[5] = {{0, 0}, {26607, 2599}, {29206, 2158}, {31364, 2940}, {34304, 2864}};
// Eleven 5 x 11 score digit glyphs, unpacked.
inline constexpr ChunkPlace kDigitGlyphs{37168, 605};
// The viewer's texts: [1] F4, [2] F5.
inline constexpr ChunkPlace kViewerTexts[3] = {{0, 0}, {37773, 2034}, {39807, 730}};
// The info sequence's pictures: the names slid in, the fireworks' picture,
// the logo that scrolls up.
inline constexpr ChunkPlace kNamesPicture{40537, 2701};
inline constexpr ChunkPlace kFireworksPicture{43238, 3820};
inline constexpr ChunkPlace kLogoPicture{47058, 6980};
// The game font's block, unpacked; its size is the space up to the next chunk.
inline constexpr ChunkPlace kFontBlock{54038, 1776};
// The level pictures, entries 1..kLevelPictureCount (slot 0 unused).
inline constexpr int kLevelPictureCount = 1;
inline constexpr ChunkPlace kLevelPictures[kLevelPictureCount + 1] = {{0, 0}, {55814, 961}};
// The sound effects, sample numbers 0..4.
inline constexpr ChunkPlace kSamples[5] = {{56775, 10784}, {67559, 377}, {67936, 12130}, {80066, 9489}, {89555, 5421}};

// ---- the game font ----------------------------------------------------------

inline constexpr int kGlyphCount = 56;
inline constexpr int kBlank = -1;  // a character with no glyph: draws nothing

// Pixels a glyph's pen moves, less the one-pixel gap.
inline constexpr std::array<uint8_t, kGlyphCount> kGlyphAdvance = {
    6, 6, 6, 6, 6, 6, 6, 6, 2, 6,  // 0..9 (8 is I)
    6, 6, 8, 6, 6, 6, 6, 6, 6, 6,  // 10..19 (12 is M)
    6, 6, 8, 6, 6, 6, 6, 6, 6, 6,  // 20..29 (22 is W)
    6, 6, 6, 6, 6, 6, 2, 6, 6, 6,  // 30..39 (36 is !)
    6, 2, 2, 6, 6, 2, 6, 6, 8, 8,  // 40..49 (41 , 42 : 45 . 48 49)
    6, 7, 6, 5, 6, 2,              // 50..55
};

// The mapping both tables share: letters, digits and the punctuation up to
// glyph 47.
constexpr int CommonGlyph(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '1' && c <= '9') return c - 23;
  switch (c) {
    case '0': return 35;
    case '!': return 36;
    case '?': return 37;
    case '/': return 38;
    case '[': return 39;
    case ']': return 40;
    case ',': return 41;
    case ':': return 42;
    case '-': return 43;
    case ')': return 44;
    case '.': return 45;
    case '(': return 46;
    case '=': return 47;
    default: return kBlank;
  }
}

// The glyph DrawText uses for a character, or kBlank.
constexpr int TextGlyph(char c) { return c == '+' ? 48 : CommonGlyph(c); }

// The glyph the text viewer uses for a character, or kBlank.
constexpr int ViewerGlyph(char c) {
  switch (c) {
    case '@': return 48;
    case '~': return 49;
    case 't': return 50;
    case 'm': return 51;
    case '*': return 52;
    case '|': return 53;
    case '#': return 54;
    case '%': return 55;
    default: return CommonGlyph(c);
  }
}

}  // namespace assets
