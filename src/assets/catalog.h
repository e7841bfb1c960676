// What start-up loads from the data file and keeps for the whole run: the
// menu's and the game's pictures and palettes, the song blocks and the
// sound effects. Start-up fills it; the menu, the title screen and the game
// read it.
#pragma once

#include <cstdint>

#include "assets/image.h"
#include "video/palette.h"

namespace assets {

// [1] menu backdrop, [2] title logo, [3] high-score heading, [4] credits
// heading; all parked in the XMS block (slot 0 is not used).
extern ImageRecord MenuImages[5];
extern video::Palette MenuPalette;
extern video::Palette GamePalette;
// [1], [2] the menu song's blocks, [3], [4] the game song's (slot 0 unused).
extern RawChunk SongChunks[5];
// The sound effects, sample numbers 0..4.
extern RawChunk SampleChunks[5];
// Which of the level pictures (kLevelPictures) LevelPicture holds.
extern uint8_t LevelPictureIndex;

// The game's pictures: the game-over picture and the game backdrop
// (parked), the four-row picture (parked), the level picture (held in
// conventional memory), the bonus frames and marker (parked). Frames are
// indexed 1..3 (slot 0 unused).
extern ImageRecord GameOverPicture;
extern ImageRecord GameBackdrop;
extern ImageRecord FourRowPicture;
extern ImageRecord LevelPicture;
extern ImageRecord PopFrames[4];
extern ImageRecord HitFrames[4];
extern ImageRecord ChoiceMarker;

// Empties the catalogue, as a freshly loaded program has it.
void ResetCatalog();

}  // namespace assets
