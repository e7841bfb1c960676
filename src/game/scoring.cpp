#include "game/scoring.h"

#include <cstring>

#include "game/bonus.h"
#include "game/rules.h"
#include "game/well.h"
#include "game/game.h"
#include "pc/pc.h"
#include "sound/config.h"
#include "sound/samples.h"
#include "video/vga13.h"

namespace game {

const uint8_t RowsNeeded[16] = {0, 10, 20, 30, 40, 50, 50, 50, 50, 50, 50, 50, 50, 50, 100, 100};
uint8_t FourRowFlag = 0;

namespace {

PlayerState& Player(uint8_t player) { return Players[player == 2 ? 2 : 1]; }

uint8_t Needed(uint8_t level) { return RowsNeeded[level >= 1 && level <= 15 ? level : 15]; }

void RowFadePause() {
  pc::Registers r;
  r.ax = 0x8600;
  r.cx = uint16_t(kRowFadeStepMicroseconds >> 16);
  r.dx = uint16_t(kRowFadeStepMicroseconds & 0xFFFF);
  pc::Intr(0x15, r);
}

bool RowFull(const Well& w, int row) {
  for (int column = 1; column <= kWellColumns; ++column)
    if (w.At(row, column) == 0) return false;
  return true;
}

void RaiseLevel(PlayerState& s) {
  if (s.Level <= kMaxLevel - 1) ++s.Level;
  if (s.FallDelay > 1) --s.FallDelay;
  s.RowsThisLevel = 0;
}

}  // namespace

void PlaySound(uint8_t sample) {
  if (sound::SbEnabled != 0) sound::PlaySample(sample);
}

uint8_t RowsToGo(uint8_t player) {
  const PlayerState& s = Player(player);
  const uint8_t needed = Needed(s.Level);
  return s.RowsThisLevel > needed ? 0 : uint8_t(needed - s.RowsThisLevel);
}

void AddScore(uint8_t player, uint16_t points) {
  PlayerState& s = Player(player);
  const uint32_t sum = uint32_t(s.Score) + points;
  s.Score = sum > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(sum);
}

void FlashRow(int16_t x, int16_t y) {
  int x1 = x, y1 = y, x2 = x + 100, y2 = y + 10;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > video::kScreenWidth) x2 = video::kScreenWidth;
  if (y2 > video::kScreenHeight) y2 = video::kScreenHeight;
  if (x1 >= x2 || y1 >= y2) return;
  video::FillRect(uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), kFlashColour);
}

void ClearFullRows(uint8_t player, int16_t x) {
  const uint8_t p = player == 2 ? 2 : 1;
  Well& w = Wells[p];
  uint8_t n = 0;
  for (int j = 1; j <= kInteriorRows; ++j) {
    if (!RowFull(w, j)) continue;
    ++n;
    FlashRow(x, int16_t(10 * j - 12));
    // Rows 1..j - 1 move down one row in one block move; row 1 is new.
    std::memmove(w.Cells[1], w.Cells[0], size_t(j - 1) * kWellColumns);
    std::memset(w.Cells[0], 0, kWellColumns);
    w.At(1, 1) = 1;
    w.At(1, kWellColumns) = 1;
  }
  if (n > 0) {
    PlaySound(kSampleRowClear);
    for (int level = 63; level >= 0; --level) {
      video::SetDacColour(kFlashColour, uint8_t(level), uint8_t(level), uint8_t(level));
      RowFadePause();
    }
    DrawWell(x, -2, w, BlockSprite);
    if (n < 4) {
      AddScore(p, uint16_t(20 * n * n));
    } else {
      AddScore(p, 500);
      FourRowFlag = 1;
    }
    PlayerState& s = Players[p];
    s.RowsThisLevel = uint8_t(s.RowsThisLevel + n < 255 ? s.RowsThisLevel + n : 255);
  }
  PenaltyStep(p, n);
}

bool RaiseLevelIfDue(uint8_t player) {
  const uint8_t p = player == 2 ? 2 : 1;
  PlayerState& s = Players[p];
  if (game::PlayerCount == 2) {
    const unsigned both = unsigned(Players[1].RowsThisLevel) + Players[2].RowsThisLevel;
    if (both < Needed(s.Level)) return false;
    RaiseLevel(s);
    return true;
  }
  if (s.RowsThisLevel < Needed(s.Level)) return false;
  RaiseLevel(s);
  return true;
}

bool LevelCheck(uint8_t player) {
  if (!RaiseLevelIfDue(player)) return false;
  if (game::PlayerCount != 2) LevelBonus();
  return true;
}

}  // namespace game
