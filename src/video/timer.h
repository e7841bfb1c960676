// The counters and flags the 50 Hz timer tick (shell/timer.h) advances and
// the main flow polls: waits set TickCount to 0 and wait for it to grow,
// frame pacing reads PaceTicks, the palette fades wait for PaletteStepFlag.
#pragma once

#include <cstdint>

namespace video {

extern uint16_t TickCount;      // +1 a tick, wraps; callers set 0 and wait
extern uint8_t PaceTicks;       // +1 a tick, wraps at 256
extern uint8_t PaletteStepFlag; // set to 1 every tick (the fades of palette.h wait for it)

// All three 0, as at program start.
void ResetTickCounters();

}  // namespace video
