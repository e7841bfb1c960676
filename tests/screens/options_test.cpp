// The options screen: the marker's moves, flipping the switches, defining
// the three key sets with the keys they refuse, Esc during a definition,
// and the options block written every time the screen is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/datafile.h"
#include "assets/options.h"
#include "scenario/frontend_fixture.h"
#include "screens/options.h"

namespace {

using testsupport::Frame;
using testsupport::ScreenRun;
using testsupport::Screen13;

constexpr int kEsc = 1, kUp = 92, kDown = 97, kLeft = 94, kRight = 95, kEnter = 28, kSpace = 57;
constexpr int kPadPlus = 78, kPadMinus = 74, kPadEnter = 84, kPad8 = 72, kPad2 = 80;

const mkdat::Picture& Picture() {
  static const mkdat::Picture p = testsupport::PatternPicture(280, 80, 16, 200);
  return p;
}

std::vector<uint8_t> OptionsFile() {
  std::vector<uint8_t> file = testsupport::ValidFile();
  testsupport::PlacePicture(file, assets::kOptionsPicture.offset, assets::kOptionsPicture.size, Picture());
  return file;
}

struct Switches {
  int penalty = 1, preview = 1, reboot = 0, repeat = 1;
};

// The screen as it should look while it waits for a key.
Screen13 Expected(int marked_row, const Switches& sw) {
  Screen13 s;
  const char* labels[] = {"2 PLAYER PENALTY", "PREVIEW", "RANDOM REBOOT", "REPEATING KEYS",
                          "SINGLE PLAYER KEYS", "PLAYER ONE KEYS", "PLAYER TWO KEYS"};
  for (int n = 1; n <= 7; ++n) s.Text(60, 12 * n, labels[n - 1]);
  const int values[] = {sw.penalty, sw.preview, sw.reboot, sw.repeat};
  for (int n = 1; n <= 4; ++n) s.Text(260, 12 * n, values[n - 1] ? "ON" : "OFF", 3);
  s.Put(55, 12 * marked_row + 5, 255);
  s.Picture(20, 120, Picture());
  return s;
}

// The sixteen option bytes of the block at the file's end, or {} when the
// file has none.
std::vector<uint8_t> Block(const std::vector<uint8_t>& file) {
  if (file.size() < 20) return {};
  const std::vector<uint8_t> sig(file.end() - 20, file.end() - 16);
  if (sig != std::vector<uint8_t>{0x15, 0xCD, 0x5B, 0x07}) return {};
  return {file.end() - 16, file.end()};
}

// rotate[1..3], drop[1..3], left[1..3], right[1..3], reboot, preview, penalty, repeating
std::vector<uint8_t> DefaultBlock() { return {19, 92, 92, 33, 97, 97, 32, 94, 94, 34, 95, 95, 0, 1, 1, 1}; }

void ExpectScreen(const Frame& f, const Screen13& want, const std::string& what) {
  EXPECT_EQ(testsupport::FirstDifference(f, want), "") << what;
}

TEST(OptionsScreen, MarkerStopsAtTheFirstAndLastRow) {
  ScreenRun run(OptionsFile());
  Frame opened, at_top, at_bottom, after_pad, after_left;
  run.Capture(opened, run.Waiting())
      .Tap(kUp)
      .Capture(at_top, run.Waiting());
  for (int i = 0; i < 8; ++i) run.Tap(kDown);
  run.Capture(at_bottom, run.Waiting())
      .Taps({kPad8, kPad2, kPad8})
      .Capture(after_pad, run.Waiting())
      .Taps({kLeft, kLeft, kRight, kUp})
      .Capture(after_left, run.Waiting())
      .Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  EXPECT_EQ(run.Leaked(), 0u) << "the picture is freed";

  ExpectScreen(opened, Expected(1, {}), "opened at row 1");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(opened.dac[size_t(3 * 4 + k)], 27);
    EXPECT_EQ(opened.dac[size_t(3 * 2 + k)], 45);
  }
  EXPECT_EQ(opened.Rgb(55, 17), (std::array<uint8_t, 3>{63, 0, 0})) << "the marker is red";
  ExpectScreen(at_top, Expected(1, {}), "Up on row 1");
  ExpectScreen(at_bottom, Expected(7, {}), "Down eight times stops on row 7");
  ExpectScreen(after_pad, Expected(7, {}), "the keypad's arrows do not move it");
  ExpectScreen(after_left, Expected(5, {}), "Left and Up move up, Right down");
  // Leaving faded the screen out.
  EXPECT_EQ(run.machine().vga.Dac()[3 * 255], 0);
}

TEST(OptionsScreen, FlipKeysFlipOnlyTheSwitchRows) {
  ScreenRun run(OptionsFile());
  Frame flipped, row5;
  // Row 1 Space, row 2 Enter, row 3 keypad +, row 4 keypad - and keypad
  // Enter; then row 5 keypad + and -: nothing.
  run.Tap(kSpace)
      .Capture(flipped, run.Waiting())
      .Taps({kDown, kEnter, kDown, kPadPlus, kDown, kPadMinus, kPadEnter, kPadMinus, kDown, kPadPlus, kPadMinus})
      .Capture(row5, run.Waiting())
      .Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  Switches one;
  one.penalty = 0;
  ExpectScreen(flipped, Expected(1, one), "row 1 flipped, the marker stays");
  const Switches all = {0, 0, 1, 0};
  ExpectScreen(row5, Expected(5, all), "rows 1..4 flipped, row 5 unchanged");
  EXPECT_EQ(assets::TwoPlayerPenalty, 0);
  EXPECT_EQ(assets::ShowPreview, 0);
  EXPECT_EQ(assets::RandomRebootEnabled, 1);
  EXPECT_EQ(assets::RepeatingKeys, 0);
  std::vector<uint8_t> want = DefaultBlock();
  want[12] = 1, want[13] = 0, want[14] = 0, want[15] = 0;
  EXPECT_EQ(Block(run.dir().Read("PILEMAX.DAT")), want);
}

TEST(DefineKeySet, EnterOnRow5DefinesTheSinglePlayerSet) {
  ScreenRun run(OptionsFile());
  Frame two_chosen, prompt, back;
  run.Taps({kDown, kDown, kDown, kDown, kEnter, 30, 31})
      .Capture(two_chosen, run.Waiting())
      .Taps({17, 44})
      .Capture(prompt, run.Waiting())
      .Tap(kSpace)
      .Capture(back, run.Waiting())
      .Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));

  Screen13 want;
  want.Text(60, 24, "MOVE LEFT");
  want.Text(260, 24, "A");
  want.Text(60, 36, "MOVE RIGHT");
  want.Text(260, 36, "S");
  want.Text(60, 48, "ROTATE");
  want.Picture(20, 120, Picture());
  ExpectScreen(two_chosen, want, "two keys chosen, the third asked for");
  want.Text(260, 48, "W");
  want.Text(60, 60, "DROP");
  want.Text(260, 60, "Z");
  want.Text(60, 84, "PRESS A KEY...");
  ExpectScreen(prompt, want, "all four chosen");
  ExpectScreen(back, Expected(5, {}), "the rows again, Space did not flip or define");

  EXPECT_EQ(assets::MoveLeftKeys[3], 30);
  EXPECT_EQ(assets::MoveRightKeys[3], 31);
  EXPECT_EQ(assets::RotateKeys[3], 17);
  EXPECT_EQ(assets::DropKeys[3], 44);
  EXPECT_EQ(Block(run.dir().Read("PILEMAX.DAT")),
            (std::vector<uint8_t>{19, 92, 17, 33, 97, 44, 32, 94, 30, 34, 95, 31, 0, 1, 1, 1}));
}

TEST(DefineKeySet, RefusesTheOtherPlayersKeysRepeatsAndLockKeys) {
  ScreenRun run(OptionsFile());
  // Player one (row 6): player two has the cursor block's arrows.
  run.Taps({kDown, kDown, kDown, kDown, kDown, kSpace});
  run.Taps({kLeft, kRight, kUp, kDown, 58, 69, 70, 101, 0x10});  // refused ..., then Q
  // Q held past the typematic delay repeats; every repeat is refused.
  run.Hold(16, [](pc::Machine& m) { return m.Now() > 3 * pc::kSecond; });
  run.Taps({16, 17, kPad8, kPad8, 17, 18, kEnter});
  // Player two (row 7): now refuses Q, W, keypad 8 and E of player one.
  run.Taps({kDown, kEnter, 16, 17, kPad8, 18, kEsc + 1, kEsc + 2, kPad2, 0x2C, kSpace});
  run.Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  EXPECT_TRUE(run.StepsDone());
  EXPECT_EQ(assets::MoveLeftKeys[1], 16);
  EXPECT_EQ(assets::MoveRightKeys[1], 17);
  EXPECT_EQ(assets::RotateKeys[1], kPad8);
  EXPECT_EQ(assets::DropKeys[1], 18);
  EXPECT_EQ(assets::MoveLeftKeys[2], 2);
  EXPECT_EQ(assets::MoveRightKeys[2], 3);
  EXPECT_EQ(assets::RotateKeys[2], kPad2);
  EXPECT_EQ(assets::DropKeys[2], 0x2C);
  // The single player's set was not touched.
  EXPECT_EQ(assets::MoveLeftKeys[3], kLeft);
  EXPECT_EQ(assets::DropKeys[3], kDown);
}

TEST(DefineKeySet, EscKeepsTheOldKeysAndStaysOnTheScreen) {
  ScreenRun run(OptionsFile());
  Frame after_esc, moved;
  run.Taps({kDown, kDown, kDown, kDown, kDown, kDown, kEnter, 30, 31})
      .Press(kEsc)
      .Capture(after_esc, run.Waiting())
      .Tap(kUp)
      .Capture(moved, run.Waiting())
      .Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  ExpectScreen(after_esc, Expected(7, {}), "the rows again after Esc");
  ExpectScreen(moved, Expected(6, {}), "the screen still takes keys");
  EXPECT_EQ(assets::MoveLeftKeys[2], kLeft);
  EXPECT_EQ(assets::MoveRightKeys[2], kRight);
  EXPECT_EQ(assets::RotateKeys[2], kUp);
  EXPECT_EQ(assets::DropKeys[2], kDown);
}

TEST(OptionsScreen, WritesTheBlockEveryTimeItIsLeft) {
  // A fresh file: the block is appended, then rewritten in place.
  std::vector<uint8_t> file = OptionsFile();
  ASSERT_EQ(file.size(), 94976u);
  for (int visit = 1; visit <= 2; ++visit) {
    ScreenRun run(file);
    run.Down(kEsc);
    ASSERT_TRUE(run.Go(screens::OptionsScreen));
    file = run.dir().Read("PILEMAX.DAT");
    EXPECT_EQ(file.size(), 94996u) << "visit " << visit;
    EXPECT_EQ(Block(file), DefaultBlock()) << "visit " << visit;
  }
  // A block with other values than those in memory is overwritten with no
  // change made on the screen.
  std::vector<uint8_t> stored = file;
  for (int i = 0; i < 16; ++i) stored[stored.size() - 16 + size_t(i)] = uint8_t(200 + i);
  ScreenRun run(stored);
  run.Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  file = run.dir().Read("PILEMAX.DAT");
  EXPECT_EQ(file.size(), 94996u);
  EXPECT_EQ(Block(file), DefaultBlock());
}

TEST(OptionsScreen, StoredOddValuesShowAndFlipSoundly) {
  // An options block as a damaged or foreign file may hold it: switch bytes
  // other than 0 and 1 and key codes with no key.
  ScreenRun run(OptionsFile());
  Frame opened, flipped;
  run.Capture(opened, run.Waiting())
      .Taps({kEnter})
      .Capture(flipped, run.Waiting())
      .Taps({kDown, kDown, kDown, kDown, kDown, kEnter, 30, 31, 32, 33, kSpace})
      .Down(kEsc);
  ASSERT_TRUE(run.Go([] {
    assets::TwoPlayerPenalty = 7;
    assets::ShowPreview = 255;
    const uint8_t odd[3] = {0, 200, 255};
    for (int s = 1; s <= 3; ++s) {
      assets::MoveLeftKeys[s] = odd[s - 1];
      assets::MoveRightKeys[s] = uint8_t(odd[s - 1] + 1);
      assets::RotateKeys[s] = 103;
      assets::DropKeys[s] = 150;
    }
    screens::OptionsScreen();
  }));
  Switches on;
  ExpectScreen(opened, Expected(1, on), "7 and 255 show as ON");
  Switches off;
  off.penalty = 0;
  ExpectScreen(flipped, Expected(1, off), "a switch that is on flips to 0");
  EXPECT_EQ(assets::TwoPlayerPenalty, 0);
  EXPECT_EQ(assets::MoveLeftKeys[1], 30);
  EXPECT_EQ(assets::DropKeys[1], 33);
}

TEST(OptionsScreen, WorksWithoutItsPicture) {
  // A chunk that holds no image: nothing is drawn below the rows.
  std::vector<uint8_t> file = testsupport::ValidFile();
  testsupport::PlaceChunk(file, assets::kOptionsPicture.offset, assets::kOptionsPicture.size,
                            std::vector<uint8_t>(500, 0x20));
  ScreenRun run(file);
  Frame shown;
  run.Tap(kSpace).Capture(shown, run.Waiting()).Down(kEsc);
  ASSERT_TRUE(run.Go(screens::OptionsScreen));
  EXPECT_EQ(run.Leaked(), 0u);
  Screen13 want = Expected(1, {0, 1, 0, 1});
  want.Fill(0, 120, 320, 200, 0);
  ExpectScreen(shown, want, "the rows without the picture");
  EXPECT_EQ(Block(run.dir().Read("PILEMAX.DAT")),
            (std::vector<uint8_t>{19, 92, 92, 33, 97, 97, 32, 94, 94, 34, 95, 95, 0, 1, 0, 1}));
}

TEST(ChoosableGameKey, RefusesTheLockKeysEscAndCodesWithNoKey) {
  for (int k = 0; k < 256; ++k) {
    const bool never = k == 0 || k == 1 || k == 58 || k == 69 || k == 70 || k == 101 || k == 102 || k > 102;
    EXPECT_EQ(screens::ChoosableGameKey(uint8_t(k)), !never) << k;
  }
}

}  // namespace
