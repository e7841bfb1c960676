#include "game/rules.h"

#include <cstring>

#include "assets/options.h"
#include "assets/reboot.h"
#include "game/game.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "pc/keycodes.h"
#include "pc/pc.h"

namespace game {

namespace {

bool Down(uint8_t key) { return input::KeyHeld(key); }

// Asks the question; on Y inverts lock state `which` and sends all three.
void LockKeyQuestion(uint8_t key, const char* question, int which) {
  if (!Down(key)) return;
  if (!AskYesNo(question)) return;
  input::LockKeyStates[which] = input::LockKeyStates[which] != 0 ? 0 : 1;
  input::SetKeyboardLeds(input::LockKeyStates[0], input::LockKeyStates[1], input::LockKeyStates[2]);
}

}  // namespace

void PenaltyStep(uint8_t player, uint8_t n) {
  if (assets::TwoPlayerPenalty == 0 || game::PlayerCount != 2 || n <= 1) return;
  if (n > kInteriorRows) n = kInteriorRows;
  const uint8_t q = player == 2 ? 1 : 2;
  Well& w = Wells[q];
  // Rows n + 1..20 move up to rows 1..20 - n; rows 1..n are lost.
  std::memmove(w.Cells[0], w.Cells[n], size_t(kInteriorRows - n) * kWellColumns);
  for (int row = kInteriorRows + 1 - n; row <= kInteriorRows; ++row) {
    for (int column = 1; column <= kWellColumns; ++column) {
      uint8_t v;
      if (column == 1 || column == kWellColumns) {
        v = 1;
      } else if (column == 2 || column == 5) {
        v = 0;
      } else {
        v = uint8_t(pc::Random(8));
      }
      w.At(row, column) = v;
    }
  }
  // The falling piece rises with the stack, as far as row 1 lets it, so it
  // stays where it was relative to the blocks the player was steering at.
  PlayerState& s = Players[q];
  const uint8_t top = s.Row < s.PreviousRow ? s.Row : s.PreviousRow;
  const uint8_t shift = top > n ? n : uint8_t(top > 0 ? top - 1 : 0);
  s.Row = uint8_t(s.Row - shift);
  s.PreviousRow = uint8_t(s.PreviousRow - shift);
  DrawWell(WellX[q], -2, w, BlockSprite);
}

void SpecialKeys() {
  if ((Down(pc::key::kLeftCtrl) || Down(pc::key::kRightCtrl)) && Down(pc::key::kLeftAlt) && (Down(pc::key::kPadPeriod) || Down(pc::key::kDelete))) {
    if (AskYesNo("REBOOT! ARE YOU SURE?")) assets::RebootMachine();
  }
  LockKeyQuestion(pc::key::kNumLock, "DO YOU REALLY WANT TO TOGGLE NUMLOCK?", 0);
  LockKeyQuestion(pc::key::kCapsLock, "DO YOU REALLY WANT TO TOGGLE CAPSLOCK?", 1);
  LockKeyQuestion(pc::key::kScrollLock, "DO YOU REALLY WANT TO TOGGLE SCROLLOCK?", 2);
}

}  // namespace game
