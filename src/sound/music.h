// The FM music player: a pattern player on the OPL2's nine melodic channels
// that runs in the 50 Hz timer tick. A song is two blocks: block 1 holds the
// speed, the instruments, part 1's order list and patterns; block 2 part 2's
// order list and patterns. The player plays part 1, part 2, then part 1 again
// from the order entry given by the song's mode (4 for the menu song, 5 for
// the game song), for ever. A master volume 0..63 scales the carriers and
// drives the fades. Everything does nothing when FmEnabled is 0, except that
// the fades then set MasterVolume directly.
//
// Song data are read in place through far pointers, and only within the
// lengths SongStart is given: an offset, order entry, pattern or instrument
// that points outside its block reads as zero bytes (an empty event, no
// instrument), so damaged data play on as silence instead of reading beyond
// the chunk.
#pragma once

#include <cstdint>

#include "pc/types.h"
#include "sound/meters.h"

namespace sound {

constexpr int kChannels = 9;
constexpr int kOrderEntries = 128;
constexpr int kPatterns = 32;
constexpr int kInstruments = 32;  // numbers 1..31
constexpr uint32_t kEventBytes = 5;
constexpr uint32_t kRowBytes = kChannels * kEventBytes;
constexpr uint32_t kPatternBytes = 64 * kRowBytes;  // 2,880
constexpr uint8_t kMenuSongMode = 4;
constexpr uint8_t kGameSongMode = 5;

extern const uint16_t FNumberTable[13];       // notes 1..12
extern const uint8_t OperatorBaseTable[kChannels];

// Song position and tempo.
extern uint16_t PartSeg[3], PartOfs[3];  // parts 1 and 2
extern uint16_t PartLength[3];           // bytes readable in each block
extern uint16_t OrderLen[3];
extern uint8_t OrderList[3][kOrderEntries];
extern uint16_t PatternOffsets[3][kPatterns];
extern uint16_t InstrumentTable[kInstruments];  // offset in block 1; 0 = no record
extern uint8_t CurrentPart;
extern uint16_t OrderPos;
extern uint32_t PatternPtr;  // offset from the current part's block start
extern uint8_t RowCounter;
extern uint8_t SongSpeed;
extern uint8_t TickWait;
extern uint8_t PatternBreak, BreakRow;
extern uint8_t SongMode;
extern uint8_t SavedPart, SavedOrderPos;
extern uint8_t MasterVolume;  // 0..63; callers poll it for the end of a fade-out
extern uint8_t FadeMode;      // 0 none, 1 in, 2 out
extern uint8_t FadeRate, FadeCounter;
extern uint8_t SongLoaded;    // a song has been started since the run began

// Per channel.
extern uint8_t FnumShadow[kChannels];
extern uint8_t KeyOnShadow[kChannels];
extern uint8_t CarrierLevelShadow[kChannels];
extern uint8_t SlideAmount[kChannels];
extern uint8_t VolumeSlide[kChannels];
extern uint8_t PortaActive[kChannels];
extern uint16_t PortaTarget[kChannels];
extern uint8_t PortaSpeed[kChannels];
// Raised for a channel whose event on the current row has a note 1..14; the
// timer tick reads and clears it for the channel meters.
using sound::NoteTriggered;

// Puts the player's state back to its values at program start.
void ResetMusicState();

void OplReset();
// `mode` 4 starts the menu song (resuming where the game song interrupted
// it), 5 the game song. The lengths bound every read of the blocks.
void SongStart(pc::Far block1, uint16_t length1, pc::Far block2, uint16_t length2, uint8_t mode);
void MusicTick();  // every timer tick
void MusicFadeIn(uint8_t rate);
void MusicFadeOut(uint8_t rate);
void MusicSilence(bool silent);

// Internal steps, exposed for the tests of pitch and volume arithmetic.
uint16_t GetPitch(int channel);
void SetPitch(int channel, uint16_t pitch);
void SetChannelVolume(int channel, uint8_t volume);
void SetInstrument(int channel, uint8_t instrument);
void TickEffects();

}  // namespace sound
