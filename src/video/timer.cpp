#include "video/timer.h"

namespace video {

uint16_t TickCount = 0;
uint8_t PaceTicks = 0;
uint8_t PaletteStepFlag = 0;

void ResetTickCounters() {
  TickCount = 0;
  PaceTicks = 0;
  PaletteStepFlag = 0;
}

}  // namespace video
