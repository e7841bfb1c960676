#include "assets/reboot.h"

#include "pc/pc.h"

namespace assets {

uint16_t RebootTicks = 0;
uint16_t RebootLimit = 0;
uint8_t RebootHold = 0;

void ResetReboot() {
  RebootTicks = 0;
  RebootLimit = 0;
  RebootHold = 0;
}

void RebootMachine() {
  pc::PokeW(0x40, 0x72, 0x1238);  // reset flag: full start-up, not a warm start
  pc::JumpToReset();
}

}  // namespace assets
