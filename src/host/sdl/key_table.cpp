#include "host/sdl/key_table.h"

#include "host/key_table.h"
#include "pc/keycodes.h"

namespace host {

// SDL numbers its scan codes by the USB HID keyboard usages.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_NONUSHASH == 0x32 && SDL_SCANCODE_KP_PERIOD == 0x63 &&
              SDL_SCANCODE_NONUSBACKSLASH == 0x64 && SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_RALT == 0xE6);

int KeyCodeForScancode(SDL_Scancode sc) {
  // SDL's scan codes below 256 are the USB HID keyboard usages, so the
  // shared table answers; SDL's own AltGr code (some layouts) is beyond them.
  if (sc == SDL_SCANCODE_MODE) return pc::key::kRightAlt;
  return KeyCodeForHidUsage(int(sc));
}

}  // namespace host
