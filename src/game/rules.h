// The rules that only a two-player game has (penalty rows for the other
// player) and the pranks: Ctrl+Alt+Del and the three lock keys are caught
// during a game and answered with a yes/no question.
#pragma once

#include <cstdint>

namespace game {

// The last step of clearing rows: with the penalty switch on in a
// two-player game, n >= 2 rows cleared by `player` push n penalty rows
// (two holes, random blocks) into the other player's well from below.
void PenaltyStep(uint8_t player, uint8_t n);
// The reboot question and the three lock-key questions, in that order.
void SpecialKeys();

}  // namespace game
