// ResetProgramState: whatever a previous run left in the program's globals,
// the reset gives back the values of a freshly loaded program.
#include <gtest/gtest.h>

#include "assets/catalog.h"
#include "assets/options.h"
#include "assets/reboot.h"
#include "game/bonus.h"
#include "game/display.h"
#include "game/game.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "screens/options.h"
#include "screens/saver.h"
#include "screens/viewer.h"
#include "shell/program.h"
#include "shell/reset.h"
#include "shell/timer.h"
#include "sound/config.h"
#include "sound/meters.h"
#include "sound/music.h"
#include "video/palette.h"
#include "video/tiles.h"
#include "video/timer.h"

namespace {

uint8_t g_dummy[8];

// Leaves something behind in every folder's state, as a run would.
void Disturb() {
  assets::MenuImages[2].Pixels = g_dummy;
  assets::GamePalette[5] = 7;
  assets::LevelPictureIndex = 3;
  assets::RebootHold = 2;
  assets::RebootLimit = 9999;
  assets::ShowPreview = 0;
  assets::DigitGlyphs[4] = 9;
  memory::XmsHandle = 77;
  memory::NextXmsOffset = 4096;
  input::LockKeyStates[0] = 0;
  input::KeyboardInstalled = 1;
  input::KeyTable.Pressed[30] = 1;
  video::TickCount = 500;
  video::FadeStepsLeft = 3;
  video::TileOrder[5] = 12;
  video::CurrentPalette[9] = 40;
  sound::NoteTriggered[3] = 1;
  sound::ChannelMeters[1] = 8;
  sound::MasterVolume = 10;
  sound::SbEnabled = 1;
  screens::GameFont.GlyphData = g_dummy;
  screens::HighScoresLoaded = 1;
  screens::HighScoreTable[2].Score = 1234;
  screens::SelectedRow = 5;
  screens::SaverPoints[10][1] = 3;
  screens::ViewerLineCount = 9;
  game::PlayerCount = 2;
  game::MetersVisible = 0;
  game::DissolveIndex = 4;
  game::BallCount = 3;
  game::Players[1].Next = 6;
  game::Wells[2].At(3, 4) = 5;
  game::ReactionTarget = 4;
  shell::MenuKey = 60;
  shell::ProgramDirectory = "C:\\OLD";
  shell::TimerInstalled = 1;
  shell::ChainAccumulator = 1000;
}

TEST(ResetProgramState, GivesEveryFolderItsStartValuesBack) {
  Disturb();
  shell::ResetProgramState();

  EXPECT_EQ(assets::MenuImages[2].Pixels, nullptr);
  EXPECT_EQ(assets::GamePalette[5], 0);
  EXPECT_EQ(assets::LevelPictureIndex, 1);
  EXPECT_EQ(assets::RebootHold, 0);
  EXPECT_EQ(assets::RebootLimit, 0);
  EXPECT_EQ(assets::ShowPreview, 1);
  EXPECT_EQ(assets::DigitGlyphs[4], 0);
  EXPECT_EQ(memory::XmsHandle, 0);
  EXPECT_EQ(memory::NextXmsOffset, 1u);
  EXPECT_EQ(input::LockKeyStates[0], 1);
  EXPECT_EQ(input::KeyboardInstalled, 0);
  EXPECT_EQ(input::KeyTable.Pressed[30], 0);
  EXPECT_EQ(video::TickCount, 0);
  EXPECT_EQ(video::FadeStepsLeft, 0);
  EXPECT_EQ(video::TileOrder[5], 0);
  EXPECT_EQ(video::CurrentPalette[9], 0);
  EXPECT_EQ(sound::NoteTriggered[3], 0);
  EXPECT_EQ(sound::ChannelMeters[1], 0);
  EXPECT_EQ(sound::MasterVolume, 63);
  EXPECT_EQ(sound::SbEnabled, 0);
  EXPECT_EQ(screens::GameFont.GlyphData, nullptr);
  EXPECT_EQ(screens::HighScoresLoaded, 0);
  EXPECT_EQ(screens::HighScoreTable[2].Score, 0);
  EXPECT_EQ(screens::SelectedRow, 1);
  EXPECT_EQ(screens::SaverPoints[10][1], 0);
  EXPECT_EQ(screens::ViewerLineCount, 0);
  EXPECT_EQ(game::PlayerCount, 1);
  EXPECT_EQ(game::MetersVisible, 1);
  EXPECT_EQ(game::DissolveIndex, game::kNoDissolve);
  EXPECT_EQ(game::BallCount, 0);
  EXPECT_EQ(game::Players[1].Next, 0);
  EXPECT_EQ(game::Wells[2].At(3, 4), 0);
  EXPECT_EQ(game::ReactionTarget, 1);
  EXPECT_EQ(shell::MenuKey, 0);
  EXPECT_TRUE(shell::ProgramDirectory.empty());
  EXPECT_EQ(shell::TimerInstalled, 0);
  EXPECT_EQ(shell::ChainAccumulator, 0);
}

}  // namespace
