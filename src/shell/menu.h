// The main menu loop: rebuild the menu screen, run the title screen until a
// menu key is pressed, dispatch it; Esc leaves the loop.
#pragma once

#include <cstdint>

namespace shell {

// Whether a key event ends the title screen: Esc, F1..F5 or I pressed.
// Releases (128 and above) never do.
bool IsMenuKey(uint8_t event);
void RunMainMenu();

}  // namespace shell
