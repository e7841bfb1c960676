#include "game/game.h"

#include <cstring>

#include "assets/image.h"
#include "assets/options.h"
#include "game/bonus.h"
#include "game/display.h"
#include "game/rules.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "pc/keycodes.h"
#include "pc/pc.h"
#include "screens/highscores.h"
#include "screens/saver.h"
#include "screens/text.h"
#include "assets/catalog.h"
#include "memory/xms.h"
#include "sound/config.h"
#include "sound/music.h"
#include "sound/samples.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace game {

InputCounters Inputs[3];
uint8_t PlayerCount = 1;
uint8_t ExitRequested = 0;
uint8_t MetersVisible = 1;
uint8_t DissolveIndex = kNoDissolve;

namespace {

constexpr uint32_t kScreenBytes = 64000;

bool TwoPlayers() { return game::PlayerCount == 2; }
uint8_t PlayingCount() { return TwoPlayers() ? 2 : 1; }

bool RotateDown(uint8_t p) { return input::KeyHeld(assets::RotateKeys[KeySet(p)]); }
bool DropDown(uint8_t p) { return input::KeyHeld(assets::DropKeys[KeySet(p)]); }
bool LeftDown(uint8_t p) { return input::KeyHeld(assets::MoveLeftKeys[KeySet(p)]); }
bool RightDown(uint8_t p) { return input::KeyHeld(assets::MoveRightKeys[KeySet(p)]); }

int16_t PixelX(uint8_t p, uint8_t column) { return PiecePixelX(p, column); }

// Gravity, the level check and the key delays, before the retrace.
void PhaseOne(uint8_t p) {
  PlayerState& s = Players[p];
  InputCounters& in = Inputs[p];
  s.ShownScore = s.Score;
  s.ShownRows = s.RowsThisLevel;
  s.ShownLevel = s.Level;

  if (s.FallCounter > s.FallDelay) {
    AddScore(p, 1);  // also for the step that finds the piece resting
    s.FallCounter = 0;
    s.PreviousRow = s.Row;
    ++s.Row;
    if (PieceCollides(s.Column, s.Row, s.Current, p)) {
      s.Landed = 1;
      s.Row = s.PreviousRow;
    }
  }

  LevelCheck(p);

  const bool left = LeftDown(p), right = RightDown(p), drop = DropDown(p);
  if (in.LeftDelay > 0) --in.LeftDelay;
  if (!left) in.LeftDelay = 0;
  if (in.RightDelay > 0) --in.RightDelay;
  if (!right) in.RightDelay = 0;
  if (in.DropDelay > 0) --in.DropDelay;
  if (!drop) {
    in.DropDelay = 0;
    in.DropArmed = 1;
  }
  if (!RotateDown(p)) in.RotateLatch = 0;
  if (!left) in.LeftHeld = 0;
  if (!right) in.RightHeld = 0;
}

// Right after the retrace: the falling piece erased where it was drawn last
// and drawn where it is now.
void DrawPhase(uint8_t p) {
  const PlayerState& s = Players[p];
  ErasePiece(PixelX(p, s.PreviousColumn), PiecePixelY(s.PreviousRow), s.Current);
  DrawPiece(PixelX(p, s.Column), PiecePixelY(s.Row), s.Current, BlockSprite);
}

// A sideways move by the key's repeat rules; `step` is -1 or +1.
void SideStep(uint8_t p, bool down, uint8_t& delay, uint8_t& held, int step) {
  PlayerState& s = Players[p];
  if (!down || delay != 0) return;
  delay = held != 0 ? 4 : 7;
  held = 1;
  if (assets::RepeatingKeys == 0) delay = 100;
  if (step < 0) {
    if (s.Column > 0) --s.Column;
  } else if (s.Column < 0xFF) {
    ++s.Column;  // no guard needed: the right wall stops every piece
  }
  if (PieceCollides(s.Column, s.Row, s.Current, p)) s.Column = s.PreviousColumn;
}

// After the draw: lock a landed piece, or turn, drop and move it.
void MovementPhase(uint8_t p) {
  PlayerState& s = Players[p];
  InputCounters& in = Inputs[p];
  if (s.Landed != 0) {
    in.DropArmed = 0;
    PlacePiece(s.Column, s.Row, s.Current, p);
    ClearFullRows(p, WellX[p]);
    NextPiece(p);
    return;
  }
  s.PreviousColumn = s.Column;
  s.PreviousRow = s.Row;

  if (RotateDown(p) && in.RotateLatch == 0) {
    in.RotateLatch = 1;
    ErasePiece(PixelX(p, s.Column), PiecePixelY(s.Row), s.Current);
    RotateCounterClockwise(s.Current);
    if (PieceCollides(s.Column, s.Row, s.Current, p)) RotateClockwise(s.Current);
    DrawPiece(PixelX(p, s.Column), PiecePixelY(s.Row), s.Current, BlockSprite);
  }

  if (DropDown(p) && in.DropDelay == 0 && in.DropArmed != 0) {
    AddScore(p, uint16_t(15 - s.FallDelay));
    in.DropDelay = 2;
    s.FallCounter = 0;
    s.PreviousRow = s.Row;
    ++s.Row;
    if (PieceCollides(s.Column, s.Row, s.Current, p)) {
      s.Landed = 1;
      s.Row = s.PreviousRow;
    }
  }

  SideStep(p, LeftDown(p), in.LeftDelay, in.LeftHeld, -1);
  SideStep(p, RightDown(p), in.RightDelay, in.RightHeld, +1);
}

bool RowTwoFilled(const Well& w) {
  for (int column = 2; column <= kWellColumns - 1; ++column)
    if (w.At(2, column) != 0) return true;
  return false;
}

bool AnyToppedOut() { return Players[1].ToppedOut != 0 || Players[2].ToppedOut != 0; }

// The far address of a song block (null for a block that was not loaded).
pc::Far ChunkAddress(const assets::RawChunk& chunk) {
  return chunk.Data != nullptr ? pc::FarOf(chunk.Data) : pc::Far{};
}

void WaitForSilence() {
  while (sound::MasterVolume != 0) pc::Idle();
}

}  // namespace

uint8_t KeySet(uint8_t player) { return TwoPlayers() ? (player == 2 ? 2 : 1) : 3; }

bool AskYesNo(std::string_view question) {
  uint8_t* saved_screen = pc::GetMem(kScreenBytes);
  pc::MemRead(saved_screen, pc::Far{video::kScreenSegment, 0}, kScreenBytes);
  video::Palette saved_palette;
  video::GetPalette(saved_palette);
  for (int i = 1; i < 256; ++i) {
    video::SetDacColour(uint8_t(i), uint8_t(saved_palette[i * 3] / 3), uint8_t(saved_palette[i * 3 + 1] / 3),
                        uint8_t(saved_palette[i * 3 + 2] / 3));
  }
  video::SetDacColour(4, 27, 27, 45);
  video::SetDacColour(2, 45, 45, 63);
  screens::DrawText(160, 96, question, screens::AlignCentre);
  const bool yes = input::WaitKeyPress() == pc::key::kY;
  pc::MemWrite(pc::Far{video::kScreenSegment, 0}, saved_screen, kScreenBytes);
  video::SetPalette(saved_palette);
  input::ClearKeyStates();
  pc::FreeMem(saved_screen, kScreenBytes);
  return yes;
}

void SetUpGame() {
  sound::MusicFadeOut(1);
  ResetWells();
  video::ClearScreen(0);
  video::BlackOut();
  memory::DrawImageFromXms(0, 0, assets::GameBackdrop, memory::XmsHandle);
  // Two reds for the game screen; the change stays for later games.
  assets::GamePalette[189 * 3] = 30;
  assets::GamePalette[189 * 3 + 1] = 0;
  assets::GamePalette[189 * 3 + 2] = 0;
  assets::GamePalette[190 * 3] = 60;
  assets::GamePalette[190 * 3 + 1] = 0;
  assets::GamePalette[190 * 3 + 2] = 0;
  video::FadeUpStart(assets::GamePalette, 64, 0, 255);
  while (!video::FadeUpStep()) pc::Idle();
  WaitForSilence();
  const assets::RawChunk& block1 = assets::SongChunks[3];
  const assets::RawChunk& block2 = assets::SongChunks[4];
  sound::SongStart(ChunkAddress(block1), block1.Size, ChunkAddress(block2), block2.Size, sound::kGameSongMode);
  sound::MusicFadeIn(1);

  for (int i = 0; i < 22; ++i) {
    video::SetDacColour(uint8_t(167 + i), BlockColours[i][0], BlockColours[i][1], BlockColours[i][2]);
    video::SetDacColour(uint8_t(191 + i), BlockColours[i][0], BlockColours[i][1], BlockColours[i][2]);
  }
  video::SetDacColour(2, 20, 5, 5);
  video::SetDacColour(87, 12, 11, 44);
  video::SetDacColour(88, 21, 18, 50);

  for (uint8_t p = 1; p <= 2; ++p) {
    Inputs[p] = InputCounters{0, 0, 0, 0, 0, 0, 1};
    PlayerState& s = Players[p];
    s.Score = 0;
    s.ShownScore = 1;
    s.FallDelay = 13;
    s.RowsThisLevel = 0;
    s.ShownRows = 1;
    s.Level = 1;
    s.ShownLevel = 0;
    s.Next = uint8_t(pc::Random(kPieceCount) + 1);
    s.RepeatCount = 0;
    s.ToppedOut = 0;
    // Player 2's counter also paces the balls of a one-player game, where
    // no NextPiece sets it: it starts from 0 in every game.
    s.FallCounter = 0;
  }
  DissolveIndex = kNoDissolve;
  BallCount = 0;
  BallSpawnTimer = 0;
  ExitRequested = 0;
  NextPiece(1);
  if (TwoPlayers()) NextPiece(2);
  FourRowFlag = 0;
}

bool GamePass() {
  ++Players[1].FallCounter;
  ++Players[2].FallCounter;
  if (!TwoPlayers() && Players[2].FallCounter >= 3) {
    Players[2].FallCounter = 0;
    StepBalls(kBallsNormal);
  }
  if (MetersVisible != 0) DrawMeters();
  DrawScores();

  const uint8_t count = PlayingCount();
  for (uint8_t p = 1; p <= count; ++p) PhaseOne(p);
  video::WaitRetrace();
  for (uint8_t p = 1; p <= count; ++p) DrawPhase(p);
  for (uint8_t p = 1; p <= count; ++p) MovementPhase(p);

  if (input::KeyTable.Pressed[pc::key::kPause] != 0) {
    screens::ScreenSaver(screens::GameFont);
    std::memset(input::KeyTable.Pressed + 1, 0, input::kKeyCount - 1);
  }
  SpecialKeys();

  if (RowTwoFilled(Wells[1])) Players[1].ToppedOut = 1;
  if (TwoPlayers() && RowTwoFilled(Wells[2])) Players[2].ToppedOut = 1;

  if (input::KeyTable.Pressed[pc::key::kEsc] != 0) ExitRequested = AskYesNo("EXIT! ARE YOU SURE?") ? 1 : 0;

  if (DissolveIndex < kNoDissolve) {
    DissolveStep(assets::LevelPicture);
  }
  if (DissolveIndex >= kNoDissolve) MetersVisible = 1;

  return ExitRequested == 0 && !AnyToppedOut();
}

void EndGame() {
  if (AnyToppedOut()) {
    // The last pass scored the fall step that found the piece resting; show
    // that final score before the game-over picture, so the number on the
    // screen is the one offered to the high-score table.
    DrawScores();
    PlaySound(kSampleGameOver);
    if (!TwoPlayers()) {
      // The balls bounce ever higher and leave through the top.
      int before;
      do {
        before = 0;
        for (int i = 1; i <= BallCount && i <= kMaxBalls; ++i) before += Balls[i].Y > 0 ? 1 : 0;
        StepBalls(kBallsFarewell);
        if (before != 0) pc::Idle();
      } while (before != 0);
    }
    video::Palette palette;
    video::GetPalette(palette);
    for (int i = 190; i < 256; ++i)
      video::SetDacColour(uint8_t(i), uint8_t(palette[i * 3] / 2), uint8_t(palette[i * 3 + 1] / 2),
                          uint8_t(palette[i * 3 + 2] / 2));
    for (uint8_t p = 1; p <= 2; ++p) {
      if (Players[p].ToppedOut == 0) continue;
      memory::DrawImageFromXms(kGameOverX[p], kGameOverY, assets::GameOverPicture, memory::XmsHandle);
    }
    input::WaitKeyPress();
    screens::EnterHighScore(1, Players[1].Score);
  }
  sound::MusicFadeOut(1);
  video::FadeDownStart(video::BlackPalette, 16, 0, 255);
  while (!video::FadeDownStep()) pc::Idle();
  WaitForSilence();
}

void RunGame() {
  SetUpGame();
  while (GamePass()) {
  }
  EndGame();
}

}  // namespace game
