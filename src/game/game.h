// One whole game: the game screen's set-up, the loop that makes one pass per
// display frame (gravity, each player's keys through the key-state table,
// the falling pieces drawn, moved, turned and locked, the pause key, the
// special keys and the end conditions), and the end with the game-over
// picture and the high-score entry. Also the dimmed yes/no question.
#pragma once

#include <cstdint>
#include <string_view>

namespace game {

constexpr uint8_t kNoDissolve = 81;  // DissolveIndex when no dissolve runs
// Where the game-over picture goes over a well that topped out (one and
// two pixels right of the well's left edge), by player.
constexpr uint16_t kGameOverX[3] = {0, 13, 209};
constexpr uint16_t kGameOverY = 45;

// Per player, kept by the loop: key repeat delays (in passes) and latches.
struct InputCounters {
  uint8_t LeftDelay;
  uint8_t RightDelay;
  uint8_t DropDelay;
  uint8_t RotateLatch;  // set by a turn, cleared while the rotate key is up
  uint8_t LeftHeld;     // the left key has moved the piece since it went down
  uint8_t RightHeld;
  uint8_t DropArmed;    // cleared by a lock, set while the drop key is up
};

// Players 1 and 2 (slot 0 unused).
extern InputCounters Inputs[3];
// Players in this game: 1 or 2, chosen in the menu.
extern uint8_t PlayerCount;
// The answer to the exit question.
extern uint8_t ExitRequested;
// The loop draws the music meters while this is non-zero; it survives from
// game to game.
extern uint8_t MetersVisible;
// The next tile order entry of the level picture's dissolve, 1..80;
// kNoDissolve when none runs.
extern uint8_t DissolveIndex;

// Dims the screen, asks `question` and waits for a key press; true for Y.
// Screen and palette come back, and every key counts as up afterwards.
bool AskYesNo(std::string_view question);

// The key set a player's game keys come from: 1 and 2 in a two-player
// game, 3 (single player) in a one-player game.
uint8_t KeySet(uint8_t player);

// One game for game::PlayerCount players, from the set-up to the end.
void RunGame();
// Its parts: the set-up, one pass of the loop (false once the game is
// over: a well topped out or the exit was confirmed) and the end.
void SetUpGame();
bool GamePass();
void EndGame();

}  // namespace game
