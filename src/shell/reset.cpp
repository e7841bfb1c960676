#include "shell/reset.h"

#include <cstddef>

#include "assets/catalog.h"
#include "assets/image.h"
#include "assets/lzhuf.h"
#include "assets/options.h"
#include "assets/reboot.h"
#include "game/bonus.h"
#include "game/display.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "screens/info.h"
#include "screens/options.h"
#include "screens/saver.h"
#include "screens/viewer.h"
#include "shell/exit.h"
#include "shell/program.h"
#include "shell/timer.h"
#include "sound/config.h"
#include "sound/meters.h"
#include "video/palette.h"
#include "video/tiles.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace shell {

namespace {

// A value as a freshly loaded program holds it: zero, or the type's own
// default member values; arrays element by element.
template <class T>
void Clear(T& value) {
  value = T{};
}
template <class T, size_t N>
void Clear(T (&array)[N]) {
  for (auto& element : array) Clear(element);
}

void ResetAssets() {
  assets::ResetCatalog();
  assets::ResetReboot();
  assets::ResetImageState();
  assets::ResetLzhufState();
  assets::SetDefaultOptions();
  Clear(assets::DigitGlyphs);
}

void ResetVideo() {
  video::ResetTickCounters();
  Clear(video::BlackPalette);
  Clear(video::CurrentPalette);
  Clear(video::TargetPalette);
  Clear(video::FixedPalette);
  Clear(video::StepPalette);
  video::FadeFirst = video::FadeLast = 0;
  video::FadeStepsLeft = 0;
  Clear(video::TileOrder);
  video::ModeInfo = nullptr;
  video::VesaModeActive = 0;
}

void ResetScreens() {
  Clear(screens::GameFont);
  Clear(screens::HighScoreTable);
  screens::HighScoresLoaded = 0;
  Clear(screens::RingOffset);
  Clear(screens::RiseOffset);
  Clear(screens::Rockets);
  screens::SelectedRow = 1;
  screens::MarkedRow = 1;
  Clear(screens::OptionsPicture);
  Clear(screens::SaverSin);
  Clear(screens::SaverCos);
  Clear(screens::SaverPoints);
  Clear(screens::SaverPersp);
  Clear(screens::SaverPrevPixel);
  Clear(screens::SaverFont);
  Clear(screens::RowOffset);
  Clear(screens::GlyphOffset);
  Clear(screens::ViewerSlots);
  screens::ViewerLineCount = 0;
  screens::WindowStart = 0;
  screens::StartWritten = 0;
  screens::BottomLine = 0;
  Clear(screens::ViewerLine);
}

void ResetGame() {
  Clear(game::Inputs);
  game::PlayerCount = 1;
  game::ExitRequested = 0;
  game::MetersVisible = 1;
  game::DissolveIndex = game::kNoDissolve;
  Clear(game::Balls);
  game::BallCount = 0;
  game::BallSpawnTimer = 0;
  game::FourRowFlag = 0;
  Clear(game::Players);
  Clear(game::Wells);
  game::ReactionTarget = 1;
  game::ReactionWindowOpen = 0;
  game::ReactionHit = 0;
  game::ReactionAnswered = 0;
  game::ReactionChosen = 0;
  game::SavedReactionVector = nullptr;
}

void ResetShell() {
  ProgramDirectory.clear();
  StartDirectory.clear();
  LoadingColumn = 0;
  MenuKey = 0;
  ResetTimerState();
  ResetExitState();
}

}  // namespace

void ResetProgramState() {
  ResetAssets();
  memory::ResetXmsState();
  input::ResetKeyboardState();
  Clear(input::ExtendedKeyMap);
  ResetVideo();
  sound::ResetSoundState();
  sound::ResetMeters();
  ResetScreens();
  ResetGame();
  ResetShell();
}

}  // namespace shell
