// The options screen (F3 in the main menu): seven rows, four on/off
// switches and three key sets, over a picture in the lower part of the mode
// 13h screen. The cursor block moves the red marker, Space, Enter or the
// keypad's + and - flip a switch, Space or Enter on a key-set row defines
// its four keys. Leaving with Esc writes the options block at the end of
// the data file, changed or not.
#pragma once

#include <cstdint>
#include <string_view>

#include "assets/image.h"

namespace screens {

constexpr uint16_t kOptionsPictureX = 20;
constexpr uint16_t kOptionsPictureY = 120;
constexpr int kOptionRows = 7;
constexpr int kSwitchRows = 4;
constexpr uint16_t kOptionLabelX = 60;
constexpr uint16_t kOptionValueX = 260;
constexpr uint16_t kOptionMarkerX = 55;
constexpr uint8_t kMarkerColour = 255;

// Labels of rows 1..7 (entry 0 unused).
extern const std::string_view OptionLabels[kOptionRows + 1];
// "OFF" for a switch of 0, "ON" for 1.
extern const std::string_view SwitchValueNames[2];
// The four actions in capture order (entry 0 unused).
extern const std::string_view ActionLabels[5];
// Keys that can never be game keys: no key, Esc, the lock keys, Print
// Screen and Pause.
extern const uint8_t NeverGameKeys[7];

// The screen's own state: the selected row, the row whose marker is shown,
// and the picture while the screen is open.
extern uint8_t SelectedRow;
extern uint8_t MarkedRow;
extern assets::ImageRecord OptionsPicture;

// The switch byte of row 1..4 (2 PLAYER PENALTY, PREVIEW, RANDOM REBOOT,
// REPEATING KEYS).
uint8_t& SwitchOfRow(int row);
// Whether a key may be chosen as a game key at all: not one of
// NeverGameKeys and a key the key-state table has a slot for.
bool ChoosableGameKey(uint8_t key);

void DrawOptionLabels();
void DrawOptionValues();
// w = 1 single player (key set 3), 2 player one (set 1), 3 player two (set 2).
void DefineKeySet(uint8_t w);
void OptionsScreen();

}  // namespace screens
