// The whole program from start-up to its end, run in-process on the
// emulated PC: the start-up checks, the intro and loading bar, the menu's
// keys and the exit hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "assets/catalog.h"
#include "host/pilemax_machine.h"
#include "memory/xms.h"
#include "input/keyboard.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "shell/directory.h"
#include "shell/exit.h"
#include "shell/fixture_data.h"
#include "support/support.h"
#include "shell/menu.h"
#include "shell/program.h"
#include "shell/timer.h"

namespace {

using testsupport::ScratchDir;

constexpr size_t kDataSize = 94976;

using testsupport::FixtureDataFile;

struct Outcome {
  pc::RunResult result;
  std::string out;
  std::vector<std::string> screen;
  uint16_t cursor_shape = 0;
  std::string cwd;
  uint8_t drive = 0;
  uint32_t heap_in_use = 0;
  pc::Isr vector8 = nullptr, vector9 = nullptr;
  uint32_t divisor = 0;
  uint8_t leds = 0;
};

struct Program {
  ScratchDir dir;
  pc::MachineConfig config = host::PilemaxMachineConfig();
  std::vector<std::pair<pc::Time, std::function<void(pc::Machine&)>>> actions;

  Program() {
    config.mount_dir = dir.path().string();
    config.heap_kb = 400;
    dir.WriteSilentSoundConfig();
  }
  Program& At(double seconds, std::function<void(pc::Machine&)> action) {
    actions.emplace_back(pc::Time(seconds * pc::kSecond), std::move(action));
    return *this;
  }
  Program& Tap(double seconds, int key) {
    At(seconds, [key](pc::Machine& m) { m.keyboard.KeyDown(key); });
    return At(seconds + 0.05, [key](pc::Machine& m) { m.keyboard.KeyUp(key); });
  }
  // The info sequence runs from the end of loading (well before 1 s) for
  // about 20 s; a short Esc at 1 s ends it, and its release is no menu key.
  // The menu is up by 1.5 s.
  Program& SkipInfoSequence() { return Tap(1, pc::key::kEsc); }
  Outcome Go(double power_off_after = 120) {
    testsupport::Run run(config);
    for (auto& [t, a] : actions) run.At(t, a);
    run.machine().PowerOffAt(pc::Time(power_off_after * pc::kSecond));
    Outcome o;
    o.result = run.Go([] { shell::ProgramMain(); });
    pc::Machine& m = run.machine();
    o.out = run.host.out;
    o.screen = run.host.ScreenLines();
    o.cursor_shape = run.host.cursor_shape;
    m.dos.GetCurrentDir(0, o.cwd);
    o.drive = m.dos.GetDrive();
    o.heap_in_use = m.rt.heap_in_use;
    o.vector8 = m.vectors[8];
    o.vector9 = m.vectors[9];
    o.divisor = m.pit.Divisor();
    o.leds = m.keyboard.Leds();
    return o;
  }
};

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(StartupChecks, TooLittleXmsStopsWithTheTwoLines) {
  for (uint32_t kb : {0u, 599u}) {
    Program p;
    p.config.xms_kb = kb;
    p.dir.Write("PILEMAX.DAT", FixtureDataFile());
    const Outcome o = p.Go();
    EXPECT_EQ(o.result.end, pc::RunResult::End::kExit) << kb;
    EXPECT_EQ(o.result.exit_code, 0) << kb;
    EXPECT_EQ(o.out,
              "Error: You need at least 600 kB XMS memory to run this game!\r\n"
              "       Reboot your computer loading only HIMEM.SYS\r\n")
        << kb;
    EXPECT_EQ(o.cwd, "") << kb;  // nothing changed yet
  }
}

TEST(StartupChecks, NoVgaStops) {
  Program p;
  p.config.vga = false;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.out, "Error: You need a VGA-card to run this game!\r\n");
}

TEST(StartupChecks, AMissingDataFileStopsInTheProgramsDirectory) {
  Program p;
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.out,
            "Error: Pilemax data file not found (PILEMAX.DAT)!\r\n"
            "       The file must be located in the same\r\n"
            "       directory as PILEMAX.EXE!\r\n");
  EXPECT_EQ(o.cwd, "PILEMAX");  // the hook is not armed: nothing is changed back
  EXPECT_FALSE(p.dir.Exists("pilemax.hsc"));
}

TEST(StartupChecks, ExactlySixHundredKilobytesIsEnough) {
  Program p;
  p.config.xms_kb = 600;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  p.SkipInfoSequence();
  p.Tap(5, pc::key::kEsc);
  const Outcome o = p.Go();
  EXPECT_TRUE(Contains(o.out, "Norvalis presents PILEMAX - The Building of a Masterpiece.\r\n"));
  EXPECT_EQ(o.result.exit_code, 0);
}

TEST(Startup, IntroAndLoadingBarOnTheTextScreen) {
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  std::vector<std::string> screen;
  uint16_t shape = 0;
  // The text screen as it stands once loading is done (the menu runs then).
  testsupport::Run run(p.config);
  run.At(3 * pc::kSecond, [&](pc::Machine&) {
    screen = run.host.ScreenLines();
    shape = run.host.cursor_shape;
  });
  run.At(4 * pc::kSecond, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kEsc); });
  run.machine().PowerOffAt(60 * pc::kSecond);
  run.Go([] { shell::ProgramMain(); });

  ASSERT_EQ(screen.size(), 19u);
  EXPECT_EQ(screen[0], "Norvalis presents PILEMAX - The Building of a Masterpiece.");
  EXPECT_EQ(screen[1], "");
  // Fourteen quotation lines in two paragraphs of seven.
  for (int i = 2; i < 16; ++i) {
    const std::string& line = screen[i];
    EXPECT_LE(line.size(), 66u) << line;
    const size_t indent = line.find_first_not_of(' ');
    EXPECT_EQ(indent, i == 9 ? 5u : 2u) << line;
  }
  EXPECT_EQ(screen[2][2], '"');
  EXPECT_EQ(screen[15].back(), '"');
  EXPECT_EQ(std::count(screen[2].begin(), screen[2].end(), '"') + std::count(screen[15].begin(), screen[15].end(), '"'), 2);
  EXPECT_EQ(screen[16].find_first_not_of(' '), 43u);
  EXPECT_EQ(screen[17], "");
  // The caption, 21 dots, and the bracket right behind the last dot.
  const std::string bar = "Loading n` decrunching data [" + std::string(21, '\xF9') + "]";
  EXPECT_EQ(screen[18], bar);
  EXPECT_EQ(shape, 0x2607);  // the cursor is hidden
}

TEST(Startup, AKeyboardAnswerReplacesTheInitialEscBeforeTheMenuReadsIt) {
  // Without the LED command's answers the menu would take LastEvent 1 for
  // Esc and end at once. It runs until the real Esc. No key is touched
  // before: the info sequence plays to its end (about 21 s) and the menu
  // reads the table as start-up left it.
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  uint8_t last_event_in_menu = 0;
  bool running_in_menu = false;
  p.At(24, [&](pc::Machine&) {
    running_in_menu = shell::TimerInstalled != 0 && assets::MenuImages[3].Pixels != nullptr;
    last_event_in_menu = input::KeyTable.LastEvent;
  });
  p.Tap(25, pc::key::kEsc);
  const Outcome o = p.Go();
  EXPECT_TRUE(running_in_menu);
  EXPECT_EQ(last_event_in_menu, 250);
  EXPECT_EQ(o.result.end, pc::RunResult::End::kExit);
}

TEST(Shutdown, EscEndsWithTheFarewellAndTheMachineRestored) {
  Program p;
  p.config.start_dir = "C:\\";
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  p.SkipInfoSequence();
  p.Tap(6, pc::key::kEsc);
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.end, pc::RunResult::End::kExit);
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.screen, (std::vector<std::string>{std::string(shell::FarewellLines[0]), "", "Be well! / Norvalis 1995"}));
  EXPECT_FALSE(Contains(o.out, "Abnormal termination"));
  EXPECT_EQ(o.cursor_shape, 0x0506);
  EXPECT_EQ(o.cwd, "");  // back in the root
  EXPECT_EQ(o.heap_in_use, 0u);  // every asset freed
  EXPECT_EQ(o.vector8, &pc::Bios::TimerHandler);
  EXPECT_EQ(o.vector9, &pc::Bios::KeyboardHandler);
  EXPECT_EQ(o.divisor, 65536u);
  EXPECT_EQ(o.leds, 0x02);  // Num Lock on
  EXPECT_EQ(p.dir.Read("pilemax.hsc").size(), 147u);
}

TEST(Shutdown, TheHookRestoresInOrder) {
  // The order as the machine shows it: vectors and the timer rate back,
  // XMS released and the heap empty before text mode; the high scores
  // written; the text printed while the palette is black and then faded
  // in; the directory and the cursor last.
  Program p;
  p.config.start_dir = "C:\\";
  p.dir.Write("PILEMAX.DAT", testsupport::FixtureDataFile());
  testsupport::Run run(p.config);
  struct AtClear {
    bool seen = false;
    pc::Isr v8 = nullptr, v9 = nullptr;
    uint32_t divisor = 0, heap = 1;
    bool xms_block = true, scores_written = true;
  } at_clear;
  std::array<uint8_t, 768> dac_at_farewell{};
  std::string cwd_at_farewell = "?";
  bool scores_at_farewell = false;
  run.At(6 * pc::kSecond, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kEsc); });
  // Look at the machine from the host's callbacks.
  auto& host = run.host;
  pc::Machine& m = run.machine();
  host.on_text_cleared = [&] {
    if (!shell::TimerInstalled && input::KeyboardInstalled == 0 && m.vga.Graphics() == false && !at_clear.seen &&
        shell::MenuKey == 1) {
      at_clear.seen = true;
      at_clear.v8 = m.vectors[8];
      at_clear.v9 = m.vectors[9];
      at_clear.divisor = m.pit.Divisor();
      at_clear.heap = m.rt.heap_in_use;
      at_clear.xms_block = m.xms.BlockBytes(memory::XmsHandle) != nullptr;
      at_clear.scores_written = p.dir.Exists("pilemax.hsc");
    }
  };
  host.on_stdout = [&](const std::string& text) {
    if (text.find("Be well!") == std::string::npos) return;
    dac_at_farewell = m.vga.Dac();
    m.dos.GetCurrentDir(0, cwd_at_farewell);
    scores_at_farewell = p.dir.Exists("pilemax.hsc");
  };
  run.machine().PowerOffAt(60 * pc::kSecond);
  const pc::RunResult r = run.Go([] { shell::ProgramMain(); });
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_TRUE(at_clear.seen);
  EXPECT_EQ(at_clear.v8, &pc::Bios::TimerHandler);
  EXPECT_EQ(at_clear.v9, &pc::Bios::KeyboardHandler);
  EXPECT_EQ(at_clear.divisor, 65536u);
  EXPECT_EQ(at_clear.heap, 0u);
  EXPECT_FALSE(at_clear.xms_block);
  EXPECT_FALSE(at_clear.scores_written);
  EXPECT_TRUE(scores_at_farewell);
  for (int i = 0; i < 255 * 3; ++i) ASSERT_EQ(dac_at_farewell[i], 0) << i;  // printed into the dark
  EXPECT_EQ(cwd_at_farewell, "PILEMAX");  // changed back only after the text
  // The end of the text screen's story: the mode set's clear, the farewell,
  // and the cursor shown again last.
  const auto& ev = host.events;
  const auto last_clear = std::find(ev.rbegin(), ev.rend(), "clear");
  ASSERT_NE(last_clear, ev.rend());
  std::vector<std::string> after(last_clear.base(), ev.end());
  after.erase(std::remove_if(after.begin(), after.end(),
                             [](const std::string& e) { return e.rfind("cursor:0607", 0) == 0; }),
              after.end());  // the mode set's own default shape
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].rfind("out:\"A masterpiece", 0), 0u);
  EXPECT_EQ(after[1], "cursor:0506");
  // After the fade the text palette is back.
  std::array<uint8_t, 768> dac_end = m.vga.Dac();
  EXPECT_NE(dac_end[7 * 3], 0);
}

TEST(Shutdown, AReadErrorInTheDataFileShowsOnlyTheErrorLine) {
  Program p;
  std::vector<uint8_t> file = FixtureDataFile();
  file.resize(54038 + 40);  // the font block is cut short
  p.dir.Write("PILEMAX.DAT", file);
  const std::vector<uint8_t> good_scores(147, 0x30);
  p.dir.Write("pilemax.hsc", good_scores);
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.end, pc::RunResult::End::kExit);
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.screen, (std::vector<std::string>{"Abnormal termination! Error code #100"}));
  EXPECT_FALSE(Contains(o.out, "Runtime error"));
  EXPECT_FALSE(Contains(o.out, "Be well!"));
  EXPECT_EQ(o.cursor_shape, 0x0506);
  EXPECT_EQ(o.cwd, "");
  EXPECT_EQ(o.vector9, &pc::Bios::KeyboardHandler);
  EXPECT_EQ(o.heap_in_use, 0u);
  // The high scores were never loaded: the good file is left alone.
  EXPECT_EQ(p.dir.Read("pilemax.hsc"), good_scores);
}

TEST(Shutdown, ADamagedHighScoreFileEndsWithTheErrorLineAndStaysAsItWas) {
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  const std::vector<uint8_t> damaged(60, 0x7F);
  p.dir.Write("pilemax.hsc", damaged);
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.screen, (std::vector<std::string>{"Abnormal termination! Error code #100"}));
  EXPECT_EQ(p.dir.Read("pilemax.hsc"), damaged);
  EXPECT_EQ(o.vector9, &pc::Bios::KeyboardHandler);
}

TEST(Shutdown, AWriteProtectedDataFileFailsAtStartUp) {
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  std::filesystem::permissions(p.dir / "PILEMAX.DAT", std::filesystem::perms::owner_read);
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.exit_code, 0);
  EXPECT_EQ(o.screen, (std::vector<std::string>{"Abnormal termination! Error code #5"}));
  EXPECT_EQ(o.vector9, &pc::Bios::KeyboardHandler);
  EXPECT_FALSE(p.dir.Exists("pilemax.hsc"));
}

TEST(Shutdown, AFailedHighScoreSaveIsReportedAndKeepsTheOldFile) {
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  std::vector<uint8_t> scores(147, 0);
  p.dir.Write("pilemax.hsc", scores);
  std::filesystem::permissions(p.dir / "pilemax.hsc", std::filesystem::perms::owner_read);
  p.SkipInfoSequence();
  p.Tap(6, pc::key::kEsc);
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.exit_code, 0);
  ASSERT_EQ(o.screen.size(), 1u);
  EXPECT_TRUE(o.screen[0].rfind("Abnormal termination! Error code #", 0) == 0) << o.screen[0];
  EXPECT_EQ(p.dir.Read("pilemax.hsc"), scores);
  EXPECT_EQ(o.cursor_shape, 0x0506);
}

TEST(MenuKeys, OnlyPressesOfEscF1ToF5AndIEndTheTitleScreen) {
  for (int k = 0; k < 256; ++k) {
    const bool expected = k == 1 || k == 23 || (k >= 59 && k <= 63);
    EXPECT_EQ(shell::IsMenuKey(uint8_t(k)), expected) << k;
  }
}

TEST(MenuKeys, ReleaseEventsNeverAct) {
  // Releases of Esc (129) and F1 (187) put into the table by hand: the menu
  // keeps running and rebuilds nothing.
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  std::vector<uint8_t> menu_keys;
  p.SkipInfoSequence();
  p.At(5, [](pc::Machine&) { input::KeyTable.LastEvent = 129; });
  p.At(5.5, [&](pc::Machine&) { menu_keys.push_back(shell::MenuKey); });
  p.At(6, [](pc::Machine&) { input::KeyTable.LastEvent = 187; });
  p.At(6.5, [&](pc::Machine&) { menu_keys.push_back(shell::MenuKey); });
  p.Tap(8, pc::key::kEsc);
  const Outcome o = p.Go();
  EXPECT_EQ(menu_keys, (std::vector<uint8_t>{129, 187}));
  EXPECT_EQ(o.result.end, pc::RunResult::End::kExit);
  EXPECT_TRUE(Contains(o.out, "Be well!"));
}

TEST(MenuKeys, EscHeldThroughStartUpEndsAtTheFirstTitleStep) {
  Program p;
  p.dir.Write("PILEMAX.DAT", FixtureDataFile());
  p.At(0.001, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kEsc); });
  const Outcome o = p.Go();
  EXPECT_EQ(o.result.end, pc::RunResult::End::kExit);
  EXPECT_TRUE(Contains(o.out, "Be well!"));
}

TEST(Directories, ProgramDirectoryDropsTheTrailingBackslash) {
  EXPECT_EQ(shell::DirectoryOfProgram("C:\\PILEMAX\\PILEMAX.EXE"), "C:\\PILEMAX");
  EXPECT_EQ(shell::DirectoryOfProgram("C:\\GAMES\\PM\\PILEMAX.EXE"), "C:\\GAMES\\PM");
  EXPECT_EQ(shell::DirectoryOfProgram("C:\\PILEMAX.EXE"), "C:");
  EXPECT_EQ(shell::DirectoryOfProgram("PILEMAX.EXE"), "");
  EXPECT_EQ(shell::DirectoryOfProgram("C:\\" + std::string(80, 'A') + "\\X.EXE").size(), 67u);
}

TEST(Directories, ADriveAloneChangesOnlyTheDrive) {
  pc::MachineConfig config = host::PilemaxMachineConfig();
  ScratchDir dir;
  config.mount_dir = dir.path().string();
  config.start_dir = "C:\\PILEMAX";
  testsupport::Run run(config);
  std::string before, after;
  run.Go([&] {
    before = shell::CurrentDirectory();
    shell::ChangeDirectory("C:");
    after = shell::CurrentDirectory();
    shell::ChangeDirectory("C:\\");
  });
  EXPECT_EQ(before, "C:\\PILEMAX");
  EXPECT_EQ(after, "C:\\PILEMAX");
}

}  // namespace
