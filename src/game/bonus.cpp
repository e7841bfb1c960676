#include "game/bonus.h"

#include <string>

#include "game/display.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "screens/text.h"
#include "assets/catalog.h"
#include "assets/datafile.h"
#include "memory/xms.h"
#include "video/tiles.h"
#include "sound/config.h"
#include "sound/samples.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace game {

const BonusTarget BonusTargets[5] = {
    {0, 0, 0},
    {92, 146, 128},  // cursor Up
    {94, 118, 162},  // cursor Left
    {97, 146, 162},  // cursor Down
    {95, 174, 162},  // cursor Right
};

uint16_t ReactionTarget = 1;
uint8_t ReactionWindowOpen = 0;
uint8_t ReactionHit = 0;
uint8_t ReactionAnswered = 0;
uint8_t ReactionChosen = 0;
pc::Isr SavedReactionVector = nullptr;

namespace {

constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kDimFirst = 191;  // the blocks' entries and everything above
constexpr uint8_t kFadeSteps = 32;

const BonusTarget& Target(uint16_t i) { return BonusTargets[i >= 1 && i <= 4 ? i : 1]; }

void ClearArea(const BonusTarget& t, uint16_t width, uint16_t height) {
  video::FillRect(t.X, t.Y, uint16_t(t.X + width), uint16_t(t.Y + height), 0);
}

// Runs a started fade to its end, the balls moving meanwhile.
void FadeWithBalls() {
  for (;;) {
    StepBalls(kBallsNormal);
    if (video::FadeDownStep()) return;
    pc::Idle();
  }
}

// All seven pictures of the bonus game, in the order they are fetched.
assets::ImageRecord* const kGameImages[7] = {
    &assets::PopFrames[1], &assets::PopFrames[2], &assets::PopFrames[3], &assets::HitFrames[1],
    &assets::HitFrames[2], &assets::HitFrames[3], &assets::ChoiceMarker,
};

}  // namespace

uint16_t LevelBonusPoints(uint8_t hits, uint8_t level) {
  const uint16_t per_hit = level > 1 ? uint16_t((level - 1) * 100) : 0;
  return uint16_t(hits * per_hit);
}

void DissolveStep(const assets::ImageRecord& picture) {
  // Entries of 64 and above name tiles of the title screen's larger grid.
  for (;;) {
    if (DissolveIndex < 1 || DissolveIndex > kDissolveLast) return;
    if (video::TileOrder[DissolveIndex] < kCentreTiles) break;
    ++DissolveIndex;
  }
  const uint8_t t = video::TileOrder[DissolveIndex];
  const uint16_t column = t % 8, row = t / 8;
  if (picture.Pixels != nullptr) {
    video::CopyTile11(video::ScreenOffset(uint16_t(kCentreX + kTileSize * column), uint16_t(kCentreY + kTileSize * row)),
                      uint16_t(kTileSize * row * picture.Width + kTileSize * column), picture.Width, picture.Pixels,
                      picture.Size);
  }
  ++DissolveIndex;
}

void WaitTicksOrHit(uint16_t n) {
  video::TickCount = 0;
  // Counted up to n rather than matched against it, so that a wait can
  // never miss its tick and run on until the counter wraps.
  do {
    StepBalls(kBallsNormal);
    if (video::TickCount >= n || ReactionHit != 0) return;
    pc::Idle();
  } while (true);
}

void ReactionKeyHandler() {
  pc::CallIsr(SavedReactionVector);
  if (ReactionAnswered != 0) return;
  const uint8_t event = input::KeyTable.LastEvent;
  ReactionHit = event == Target(ReactionTarget).Key && ReactionWindowOpen != 0 ? 1 : 0;
  for (uint8_t i = 1; i <= 4; ++i) {
    const BonusTarget& t = BonusTargets[i];
    if (event != t.Key) continue;
    ReactionAnswered = 1;
    ReactionChosen = i;
    PlaySound(kSampleHit);
    assets::DrawImage(uint16_t(t.X + 2), uint16_t(t.Y + 5), assets::ChoiceMarker);
  }
}

uint8_t ReactionGame() {
  video::TickCount = 0;
  for (assets::ImageRecord* image : kGameImages) memory::FetchImage(*image, memory::XmsHandle);
  SavedReactionVector = pc::GetIntVec(kKeyboardVector);
  pc::SetIntVec(kKeyboardVector, &ReactionKeyHandler);

  uint8_t hits = 0;
  for (int attempt = 0; attempt < kBonusTries; ++attempt) {
    WaitTicksOrHit(uint16_t(pc::Random(50) + 10));
    ReactionWindowOpen = 1;
    ReactionTarget = uint16_t(pc::Random(4) + 1);
    ReactionHit = 0;
    ReactionAnswered = 0;
    ReactionChosen = 0;
    const BonusTarget& target = Target(ReactionTarget);

    // The figure pops up: frames 3, 2, 1, as hit frames from a hit on.
    for (int f = 1; f <= 3; ++f) {
      WaitTicksOrHit(2);
      video::WaitRetrace();
      ClearArea(target, kTargetWidth, kTargetHeight);
      const assets::ImageRecord& frame = ReactionHit != 0 ? assets::HitFrames[4 - f] : assets::PopFrames[4 - f];
      assets::DrawImage(target.X, target.Y, frame);
    }
    WaitTicksOrHit(15);
    if (ReactionHit != 0) {
      assets::DrawImage(target.X, target.Y, assets::HitFrames[1]);
    } else {
      ClearArea(target, kTargetWidth, kTargetHeight);
    }
    ReactionWindowOpen = 0;
    if (ReactionHit != 0) ++hits;
    ReactionHit = 0;
    WaitTicksOrHit(50);

    ClearArea(target, kTargetWidth, kTargetHeight);
    const uint8_t chosen = ReactionChosen;
    if (chosen >= 1 && chosen <= 4) ClearArea(BonusTargets[chosen], kMarkerWidth, kMarkerHeight);
  }

  pc::SetIntVec(kKeyboardVector, SavedReactionVector);
  for (assets::ImageRecord* image : kGameImages) assets::FreeImage(*image);
  return hits;
}

void LevelBonus() {
  PlayerState& player = Players[1];
  uint16_t bonus = 0;
  if (FourRowFlag != 0) {
    PlaySound(kSampleFourRows);
    memory::FetchImage(assets::FourRowPicture, memory::XmsHandle);
    DissolveIndex = 1;
    do {
      video::WaitRetrace();
      DissolveStep(assets::FourRowPicture);
    } while (DissolveIndex <= kDissolveLast);
    assets::FreeImage(assets::FourRowPicture);
    // The fanfare ends first, if sound is on. The voice only advances
    // while the sample output runs, so without it there is nothing to wait
    // for (and the wait would never end).
    while (sound::VoiceActive != 0 && sound::SbEnabled != 0 && sound::SampleOutputActive != 0) pc::Idle();
    MetersVisible = 0;  // off until the level picture is complete
    const uint8_t hits = ReactionGame();
    bonus = LevelBonusPoints(hits, player.Level);
    AddScore(1, bonus);
  }

  video::Palette dimmed, saved;
  video::GetPalette(dimmed);
  video::GetPalette(saved);
  for (int i = kDimFirst * 3; i < 768; ++i) dimmed[i] = uint8_t(dimmed[i] / 3);
  video::FadeDownStart(dimmed, kFadeSteps, kDimFirst, 255);
  FadeWithBalls();

  video::SetDacColour(4, 27, 27, 45);
  video::SetDacColour(2, 45, 45, 63);
  PlaySound(kSampleLevel);
  const std::string level = "LEVEL " + std::to_string(player.Level);
  if (FourRowFlag != 0) {
    screens::DrawText(kBonusTextX, 76, level, screens::AlignCentre);
    screens::DrawText(kBonusTextX, 96, "TOTAL", screens::AlignCentre);
    screens::DrawText(kBonusTextX, 109, "BONUS SCORE: ", screens::AlignCentre);
    screens::DrawText(kBonusTextX, 122, std::to_string(bonus), screens::AlignCentre);
  } else {
    screens::DrawText(kBonusTextX, 96, level, screens::AlignCentre);
  }

  // The next level picture: the table has one entry, so the same picture
  // comes again after every level.
  assets::FreeImage(assets::LevelPicture);
  ++assets::LevelPictureIndex;
  if (assets::LevelPictureIndex > assets::kLevelPictureCount) assets::LevelPictureIndex = 1;
  const assets::ChunkPlace& place = assets::kLevelPictures[assets::LevelPictureIndex];
  assets::LoadImageChunk(assets::kDataFileName, place.offset, place.size, assets::LevelPicture);
  DissolveIndex = 1;  // the game loop draws it in, one tile a pass

  // Any key event goes on, a press or a release.
  input::KeyTable.LastEvent = 0;
  while (input::KeyTable.LastEvent == 0) {
    StepBalls(kBallsNormal);
    if (input::KeyTable.LastEvent != 0) break;
    pc::Idle();
  }

  video::FadeDownStart(video::BlackPalette, kFadeSteps, kDimFirst, 255);
  FadeWithBalls();
  video::FadeDownStart(video::BlackPalette, kFadeSteps, 2, 4);
  FadeWithBalls();
  ResetWells();
  DrawWell(WellX[1], -2, Wells[1], BlockSprite);
  video::SetPalette(saved);
  FourRowFlag = 0;
}

}  // namespace game
