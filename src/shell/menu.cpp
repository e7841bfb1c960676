#include "shell/menu.h"

#include "assets/catalog.h"
#include "assets/image.h"
#include "game/game.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "pc/keycodes.h"
#include "pc/pc.h"
#include "shell/program.h"
#include "shell/title.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"
#include "screens/info.h"
#include "screens/options.h"
#include "screens/viewer.h"
#include "sound/music.h"
#include "sound/samples.h"

namespace shell {

namespace {

void BuildMenuScreen() {
  video::ClearScreen(0);
  video::BlackOut();
  memory::DrawImageFromXms(0, 0, assets::MenuImages[1], memory::XmsHandle);
  video::FadeUpStart(assets::MenuPalette, 16, 0, 255);
  video::PaletteStepFlag = 1;  // the first step at once
  while (!video::FadeUpStep()) pc::Idle();
}

void RunTitleScreen() {
  video::TickCount = 0;
  memory::FetchImage(assets::MenuImages[3], memory::XmsHandle);
  memory::FetchImage(assets::MenuImages[4], memory::XmsHandle);
  for (;;) {
    TitleStep();
    MenuKey = input::KeyTable.LastEvent;
    if (IsMenuKey(MenuKey)) break;
    pc::Idle();
  }
  assets::FreeImage(assets::MenuImages[3]);
  assets::FreeImage(assets::MenuImages[4]);
}

// Fades the music out, waits for the fade to end and starts the menu song
// again at full volume.
void RestartMenuSong() {
  sound::MusicFadeOut(1);
  while (sound::MasterVolume != 0) pc::Idle();
  StartMenuSong();
}

void RunGameFromMenu() {
  sound::SampleOutputOn();
  game::PlayerCount = uint8_t(MenuKey - 58);
  game::RunGame();
  sound::SampleOutputOff();
  RestartMenuSong();
  sound::MusicFadeIn(1);
}

}  // namespace

bool IsMenuKey(uint8_t event) { return event == pc::key::kEsc || event == pc::key::kI || (event >= pc::key::kF1 && event <= pc::key::kF5); }

void RunMainMenu() {
  do {
    BuildMenuScreen();
    RunTitleScreen();
    if (MenuKey == 59) RunGameFromMenu();
    if (MenuKey == 60) RunGameFromMenu();
    if (MenuKey == 61) screens::OptionsScreen();
    if (MenuKey == 62) screens::TextViewer(1);
    if (MenuKey == 63) screens::TextViewer(2);
    if (MenuKey == pc::key::kI) {
      RestartMenuSong();  // no fade-in: the song starts at full volume
      screens::InfoSequence();
    }
  } while (MenuKey != pc::key::kEsc);
}

}  // namespace shell
