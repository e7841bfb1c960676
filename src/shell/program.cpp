// Start-up: the machine checks, the intro, the keyboard handler, loading
// every asset from the data file behind a bar of progress dots, the timer,
// graphics, and then the main menu loop until Esc.
#include "shell/program.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "assets/catalog.h"
#include "assets/datafile.h"
#include "assets/options.h"
#include "assets/reboot.h"
#include "game/game.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "screens/info.h"
#include "screens/saver.h"
#include "shell/timer.h"
#include "sound/config.h"
#include "sound/music.h"
#include "sound/samples.h"
#include "shell/directory.h"
#include "shell/exit.h"
#include "shell/menu.h"
#include "shell/reset.h"
#include "video/palette.h"
#include "video/tiles.h"
#include "video/vga13.h"

namespace shell {

std::string ProgramDirectory;
std::string StartDirectory;
uint16_t LoadingColumn = 0;
uint8_t MenuKey = 0;

namespace {

constexpr uint8_t kProgressDot = 249;  // a small centred dot in code page 437

constexpr std::string_view kIntro[] = {
    "Norvalis presents PILEMAX - The Building of a Masterpiece.",
    "",
    "  \"No wall was ever raised in one piece. It grows stone by",
    "  stone, each one set down where the last one left it room,",
    "  and every mason knows the quiet moment when a row closes",
    "  and the gap that troubled him all morning is simply gone.",
    "  Then he reaches for the next stone, for a wall is never",
    "  finished, only higher, and the sky above it keeps asking",
    "  for one more course.",
    "     So it is with anything worth the making. You take what",
    "  falls into your hands, turn it until it fits and lay it",
    "  down without looking back. Some pieces will never fit, and",
    "  some rows you will have to tear out again. But stand back",
    "  after a long night and look: what you built is not a heap.",
    "  It is a house, it holds together, and it carries your name",
    "  in every joint. Now go on stacking.\"",
    "                                           - from a mason's notebook",
    "",
};

void StopWith(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) pc::WriteLn(line);
  pc::Halt(0);
}

void SetCursorColumn(uint8_t row, uint8_t column) {
  pc::Registers r;
  r.ax = 0x0200;
  r.bx = 0x0000;  // page 0
  r.dh() = row;
  r.dl() = column;
  pc::Intr(0x10, r);
}

void SetCursorShape(uint16_t shape) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = shape;
  pc::Intr(0x10, r);
}

// The caption and the empty bar whose 21 cells the loading dots fill.
void PrintLoadingBar() {
  pc::Write("Loading n`");
  pc::Write(" decrunching data [");
  pc::Registers r;
  r.ax = 0x0300;
  r.bx = 0x0000;
  pc::Intr(0x10, r);
  const uint8_t row = r.dh();
  LoadingColumn = r.dl();
  SetCursorColumn(row, uint8_t(LoadingColumn + kLoadingDots));
  pc::Write("]");
  SetCursorColumn(row, uint8_t(LoadingColumn));
}

void Dot() {
  const char dot = char(kProgressDot);
  pc::Write(std::string_view(&dot, 1));
}

void LoadImage(const assets::ChunkPlace& place, assets::ImageRecord& image) {
  assets::LoadImageChunk(assets::kDataFileName, place.offset, place.size, image);
}

void LoadRaw(const assets::ChunkPlace& place, assets::RawChunk& chunk) {
  assets::LoadRawChunk(assets::kDataFileName, place.offset, place.size, chunk);
}

void LoadAssets() {
  using namespace assets;
  Dot();
  screens::LoadFont(kDataFileName, kFontBlock.offset, screens::GameFont);
  Dot();
  ReadDigitGlyphs();
  Dot();
  screens::LoadHighScores();

  Dot();
  LoadImage(kMenuBackdrop, MenuImages[1]);
  std::memcpy(MenuPalette, ImagePalette, sizeof MenuPalette);
  Dot();
  LoadImage(kTitleLogo, MenuImages[2]);
  Dot();
  LoadImage(kHighScoreHeading, MenuImages[3]);
  Dot();
  LoadImage(kCreditsHeading, MenuImages[4]);
  for (int i = 1; i <= 4; ++i) memory::ParkImage(MenuImages[i], memory::XmsHandle);

  Dot();
  LoadImage(kGameOverPicture, GameOverPicture);
  std::memcpy(GamePalette, ImagePalette, sizeof GamePalette);
  memory::ParkImage(GameOverPicture, memory::XmsHandle);
  Dot();
  LoadImage(kGameBackdrop, GameBackdrop);
  memory::ParkImage(GameBackdrop, memory::XmsHandle);
  Dot();
  LoadImage(kFourRowPicture, FourRowPicture);
  memory::ParkImage(FourRowPicture, memory::XmsHandle);
  Dot();
  LoadImage(kLevelPictures[LevelPictureIndex], LevelPicture);

  for (int n = 1; n <= 4; ++n) {
    Dot();
    LoadRaw(kSongBlocks[n], SongChunks[n]);
  }

  Dot();
  LoadImage(kPopFrames[1], PopFrames[1]);
  LoadImage(kPopFrames[2], PopFrames[2]);
  LoadImage(kPopFrames[3], PopFrames[3]);
  LoadImage(kChoiceMarker, ChoiceMarker);
  LoadImage(kHitFrames[1], HitFrames[1]);
  LoadImage(kHitFrames[2], HitFrames[2]);
  LoadImage(kHitFrames[3], HitFrames[3]);
  for (int i = 1; i <= 3; ++i) {
    memory::ParkImage(PopFrames[i], memory::XmsHandle);
    memory::ParkImage(HitFrames[i], memory::XmsHandle);
  }
  memory::ParkImage(ChoiceMarker, memory::XmsHandle);

  for (int n = 0; n < 5; ++n) {
    Dot();
    LoadRaw(kSamples[n], SampleChunks[n]);
    sound::RegisterSample(uint8_t(n), pc::FarOf(SampleChunks[n].Data), SampleChunks[n].Size);
  }
}

}  // namespace

void StartMenuSong() {
  sound::SongStart(pc::FarOf(assets::SongChunks[1].Data), assets::SongChunks[1].Size,
                   pc::FarOf(assets::SongChunks[2].Data), assets::SongChunks[2].Size, sound::kMenuSongMode);
}

void ProgramMain() {
  ResetProgramState();
  // 1. Modules with start-up state.
  video::InitPalette();
  screens::InitScreenSaver();  // draws random numbers before the seed
  memory::InitXms();
  video::InitVideo();

  // 2.-3. The machine checks.
  if (!memory::XmsDetect() || memory::XmsQueryFree() < kXmsBlockKb) {
    StopWith({"Error: You need at least 600 kB XMS memory to run this game!",
              "       Reboot your computer loading only HIMEM.SYS"});
  }
  pc::Registers vga;
  vga.ax = 0x1A00;
  pc::Intr(0x10, vga);
  if (vga.al() != 0x1A) StopWith({"Error: You need a VGA-card to run this game!"});

  // 4. Into the program's own directory.
  ProgramDirectory = DirectoryOfProgram(pc::dos::ProgramPath());
  StartDirectory = CurrentDirectory();
  ChangeDirectory(ProgramDirectory);

  // 5. The data file must be there.
  uint16_t attributes = 0;
  if (pc::dos::GetAttributes(assets::kDataFileName, attributes) != 0) {
    StopWith({"Error: Pilemax data file not found (PILEMAX.DAT)!", "       The file must be located in the same",
              "       directory as PILEMAX.EXE!"});
  }

  // 6.-8. The XMS block, text mode and the intro.
  memory::XmsHandle = memory::XmsAllocate(kXmsBlockKb);
  video::SetVideoMode(0x03);
  for (std::string_view line : kIntro) pc::WriteLn(line);

  // 9. The sound configuration, on the text screen with BIOS keys.
  sound::LoadSoundConfig();

  // 10.-14. The exit hook, the keyboard, the lights, the generator.
  ArmExitHook();
  SetCursorShape(0x2607);  // hidden
  input::InstallKeyboard();
  input::LockKeyStates[0] = 1;
  input::LockKeyStates[1] = 0;
  input::LockKeyStates[2] = 0;
  input::SetKeyboardLeds(input::LockKeyStates[0], input::LockKeyStates[1], input::LockKeyStates[2]);
  pc::Randomize();

  // 15.-18. Loading behind the progress bar.
  PrintLoadingBar();
  video::PrepareTileOrder();
  assets::RebootLimit = uint16_t(9000 + pc::Random(30000));
  assets::RebootTicks = 0;
  assets::LevelPictureIndex = 1;
  assets::ReadOptions();
  LoadAssets();

  // 19.-23. The timer, music, the info sequence, graphics, sample output.
  shell::InstallTimer();
  sound::OplReset();
  StartMenuSong();
  screens::InfoSequence();
  video::SetVideoMode(0x13);
  sound::InitSamplePlayback(8000);

  // 24. The menu, until Esc.
  RunMainMenu();

  sound::MusicFadeOut(1);  // not waited for
  sound::ShutdownSamplePlayback();
  input::SetKeyboardLeds(1, 0, 0);
  pc::Halt(0);
}

}  // namespace shell
