// The player's options, kept in a 20-byte block at the end of PILEMAX.DAT,
// and the score digit glyphs that lie unpacked in the same file.
#pragma once

#include <cstdint>

#include "assets/datafile.h"

namespace assets {

constexpr uint32_t OptionsSignature = 123456789;  // bytes 15h CDh 5Bh 07h
constexpr uint32_t kOptionsBlockSize = 20;
constexpr uint16_t kDigitGlyphsSize = kDigitGlyphs.size;  // eleven 5 x 11 glyphs

// The game keys, indexed by key set 1..3 (1 player one, 2 player two,
// 3 the single player); slot 0 is not used. Stored codes are taken as they
// are, so a reader must not index a 103-entry table with one unchecked.
extern uint8_t RotateKeys[4];
extern uint8_t DropKeys[4];
extern uint8_t MoveLeftKeys[4];
extern uint8_t MoveRightKeys[4];
extern uint8_t RandomRebootEnabled;
extern uint8_t ShowPreview;
extern uint8_t TwoPlayerPenalty;
extern uint8_t RepeatingKeys;

extern uint8_t DigitGlyphs[kDigitGlyphsSize];

// Puts the built-in defaults back (the values a fresh data file gives).
void SetDefaultOptions();
void ReadOptions();
void WriteOptions();
void ReadDigitGlyphs();

}  // namespace assets
