#include "shell/exit.h"

#include "input/keyboard.h"
#include "assets/catalog.h"
#include "memory/xms.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "shell/directory.h"
#include "shell/program.h"
#include "shell/timer.h"
#include "sound/music.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace shell {

const std::string_view FarewellLines[3] = {
    "\"A masterpiece is only a pile that somebody refused to leave.\"",
    "",
    "Be well! / Norvalis 1995",
};

namespace {

pc::ExitProcFn SavedExitProc = nullptr;

}  // namespace

void ResetExitState() { SavedExitProc = nullptr; }

namespace {

void FreeChunk(assets::RawChunk& chunk) {
  if (chunk.Data == nullptr) return;
  pc::FreeMem(chunk.Data, chunk.Size);
  chunk.Data = nullptr;
}

void FreeAssets() {
  screens::FreeFont(screens::GameFont);
  for (int i = 1; i <= 4; ++i) assets::FreeImage(assets::MenuImages[i]);
  assets::FreeImage(assets::GameOverPicture);
  assets::FreeImage(assets::GameBackdrop);
  assets::FreeImage(assets::FourRowPicture);
  assets::FreeImage(assets::LevelPicture);
  for (int i = 1; i <= 3; ++i) {
    assets::FreeImage(assets::PopFrames[i]);
    assets::FreeImage(assets::HitFrames[i]);
  }
  assets::FreeImage(assets::ChoiceMarker);
  for (int i = 1; i <= 4; ++i) FreeChunk(assets::SongChunks[i]);
  for (int i = 0; i <= 4; ++i) FreeChunk(assets::SampleChunks[i]);
}

}  // namespace

void ArmExitHook() {
  SavedExitProc = pc::ExitProc();
  pc::ExitProc() = &ExitHook;
}

void ExitHook() {
  pc::ExitProc() = SavedExitProc;
  shell::RestoreTimer();
  sound::OplReset();
  input::RestoreKeyboard();
  if (memory::XmsHandle != 0) {
    memory::XmsRelease(memory::XmsHandle);
    memory::XmsHandle = 0;
  }
  FreeAssets();
  video::SetVideoMode(0x03);

  // A table that never finished loading is not saved (SaveHighScores checks).
  // A failed save is reported as this end's error, unless one is already set.
  const uint16_t save_error = screens::SaveHighScores();
  if (save_error != 0 && pc::ErrorAddr().IsNull()) {
    pc::ExitCode() = save_error;
    pc::ErrorAddr() = pc::Far{0x0001, 0x0000};
  }

  video::Palette text_palette;
  video::GetPalette(text_palette);
  video::BlackOut();
  if (!pc::ErrorAddr().IsNull()) {
    pc::Write("Abnormal termination! Error code #");
    pc::Write(int32_t(int16_t(pc::ExitCode())));
    pc::WriteLn();
  } else {
    for (std::string_view line : FarewellLines) pc::WriteLn(line);
  }
  video::FadeUpStart(text_palette, 64, 0, 255);
  do {
    video::PaletteStepFlag = 1;  // the timer is gone: the hook makes its own ticks
  } while (!video::FadeUpStep());

  ChangeDirectory(StartDirectory);
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = 0x0506;  // cursor on scan lines 5 to 6
  pc::Intr(0x10, r);

  pc::ErrorAddr() = pc::Far{};
  pc::ExitCode() = 0;
}

}  // namespace shell
