// The PC key each SDL scan code stands for.
#pragma once

#include <SDL.h>

namespace host {

// The KeyCode of an SDL scan code (pc/keycodes.h), 0 for keys a 102-key PC
// keyboard lacks.
int KeyCodeForScancode(SDL_Scancode sc);

}  // namespace host
