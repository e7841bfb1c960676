// The 11 x 11 tiles that pictures are assembled from in random order: the
// title screen's panel headings and the game's level-picture dissolve both
// walk TileOrder and copy one tile at a time.
#pragma once

#include <cstdint>

namespace video {

constexpr int kTileCount = 80;          // a 16 x 5 grid of 11 x 11 tiles
constexpr uint8_t kNoTile = 81;

// Entries 1..80: a permutation of the tiles 0..79 (slot 0 is not used).
extern uint8_t TileOrder[kTileCount + 1];

// Draws a new permutation from the program's generator.
void PrepareTileOrder();
// Copies an 11 x 11 block opaquely: row r of the source (source_offset +
// r x source_width) goes to screen_offset + r x 320 in the A000h segment.
// Source bytes beyond source_size (a picture smaller than its tiles) are
// not read; those pixels are left as they were.
void CopyTile11(uint16_t screen_offset, uint16_t source_offset, uint16_t source_width, const uint8_t* source,
                uint32_t source_size);

}  // namespace video
