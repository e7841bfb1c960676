// The nine channel meters the game screen draws: the music player raises a
// channel's note flag when it starts a note there, and every timer tick
// turns the flags into meter levels that jump up and decay slowly.
#pragma once

#include <cstdint>

namespace sound {

extern uint8_t NoteTriggered[9];  // set by the music player per FM channel
extern uint8_t ChannelMeters[9];  // levels 0..12, in the meters' order
extern uint8_t MeterDivider;      // 1..4; meters decay when it reads 4
extern uint8_t MetersChanged;     // 1 after every tick's meter update
extern const uint8_t MeterChannelOrder[9];

// One tick's update: a flagged channel's meter rises by 4 (up to 12), the
// others fall by 1 every fourth tick; the flags are cleared.
void UpdateMeters();
// Empty meters, no flags, as at program start.
void ResetMeters();

}  // namespace sound
