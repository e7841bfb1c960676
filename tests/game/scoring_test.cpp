// Row clearing, the points it gives, and the level rules for one and two
// players.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game_fixture.h"
#include "game/scoring.h"
#include "game/well.h"
#include "pc/pc.h"
#include "sound/config.h"
#include "sound/samples.h"
#include "video/vga13.h"

namespace {

using testsupport::FillRow;
using testsupport::Pixel;

// What a ClearFullRows call did: the screen in the middle of the row fade,
// and afterwards; the well; the time it took.
struct Clearing {
  std::vector<uint8_t> mid_fade, after;
  uint8_t mid_fade_white = 0;  // DAC 255's red component in the middle of the fade
  std::array<uint8_t, 768> dac_after{};
  game::Well well{};
  uint16_t score = 0;
  uint8_t rows = 0;
  uint8_t four_row_flag = 0;
  pc::Time took = 0;
};

Clearing Clear(const std::function<void()>& set_up, uint8_t player = 1) {
  testsupport::GameRun run;
  Clearing out;
  pc::Machine& m = run.machine();
  const pc::Scheduler::Id capture = m.sched.Add("capture", [&](pc::Time) {
    out.mid_fade.assign(m.vga.Vram(), m.vga.Vram() + 64000);
    out.mid_fade_white = m.vga.Dac()[255 * 3];
  });
  run.Go([&] {
    testsupport::ResetProgramState(1);
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    video::SetDacColour(255, 63, 63, 63);
    set_up();
    pc::M().sched.Set(capture, pc::M().Now() + 128 * pc::kMillisecond);
    const pc::Time t0 = pc::M().Now();
    game::ClearFullRows(player, game::WellX[player]);
    out.took = pc::M().Now() - t0;
    pc::M().sched.Cancel(capture);
    out.after = testsupport::ReadScreen();
    out.dac_after = testsupport::ReadDac();
    out.well = game::Wells[player];
    out.score = game::Players[player].Score;
    out.rows = game::Players[player].RowsThisLevel;
    out.four_row_flag = game::FourRowFlag;
  });
  return out;
}

// Screen rows on which the bar of colour 255 shows across the whole well
// width of player 1 (x = 12..111), and that nothing else is 255.
std::vector<int> FlashedRows(const std::vector<uint8_t>& screen) {
  std::vector<int> rows;
  for (int y = 0; y < 200; ++y) {
    int white = 0;
    for (int x = 0; x < 320; ++x) white += Pixel(screen, x, y) == 255;
    if (white == 100 && Pixel(screen, 12, y) == 255 && Pixel(screen, 111, y) == 255) {
      rows.push_back(y);
    } else {
      EXPECT_EQ(white, 0) << "row " << y;
    }
  }
  return rows;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(ClearFullRows, FourRowsAtTheBottom) {
  game::Well before{};
  const Clearing c = Clear([&] {
    for (int r = 17; r <= 20; ++r) FillRow(game::Wells[1], r, uint8_t(r % 7 + 1));
    FillRow(game::Wells[1], 16, 2, {2, 3, 4, 5, 6, 7, 8});  // columns 9..11 hold blocks
    game::Wells[1].At(15, 6) = 5;
    game::Players[1].Score = 100;
    before = game::Wells[1];
  });
  EXPECT_EQ(c.score, 600);
  EXPECT_EQ(c.rows, 4);
  EXPECT_EQ(c.four_row_flag, 1);
  // The stack above moved down four rows; walls and floor are intact.
  game::Well expected{};
  game::ResetWells();
  expected = game::Wells[1];
  for (int col = 9; col <= 11; ++col) expected.At(20, col) = 2;
  expected.At(19, 6) = 5;
  EXPECT_EQ(testsupport::WellText(c.well), testsupport::WellText(expected));
  // During the fade the four bands (screen rows 158..197) show the bar and
  // the well is not redrawn yet; afterwards the screen shows the new well.
  EXPECT_EQ(FlashedRows(c.mid_fade), Range(158, 197));
  EXPECT_EQ(Pixel(c.mid_fade, 12, 157), 0x33);
  EXPECT_GT(c.mid_fade_white, 0);
  EXPECT_LT(c.mid_fade_white, 63);
  std::string why;
  EXPECT_TRUE(testsupport::ScreenShowsWell(c.after, 1, c.well, &why)) << why;
  EXPECT_EQ(c.dac_after[255 * 3], 0);
  EXPECT_EQ(c.dac_after[255 * 3 + 2], 0);
  // 64 fade steps of 4 ms each on the virtual clock.
  EXPECT_GE(c.took, 64 * 4 * pc::kMillisecond);
  EXPECT_LT(c.took, 64 * 5 * pc::kMillisecond);
}

TEST(ClearFullRows, RowsSeventeenAndNineteenWithAPartialRowBetween) {
  const Clearing c = Clear([] {
    FillRow(game::Wells[1], 17, 1);
    FillRow(game::Wells[1], 18, 4, {3, 7});
    FillRow(game::Wells[1], 19, 2);
    FillRow(game::Wells[1], 20, 6, {11});
    game::Wells[1].At(16, 2) = 3;
  });
  EXPECT_EQ(c.score, 80);
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.four_row_flag, 0);
  for (int col = 2; col <= 11; ++col) {
    EXPECT_EQ(c.well.At(19, col), (col == 3 || col == 7) ? 0 : 4) << col;  // row 18 ends on row 19
    EXPECT_EQ(c.well.At(20, col), col == 11 ? 0 : 6) << col;
    EXPECT_EQ(c.well.At(17, col), 0) << col;
  }
  EXPECT_EQ(c.well.At(18, 2), 3);
  // Each bar lands on its own band: rows 17 (158..167) and 19 (178..187).
  std::vector<int> bands = Range(158, 167);
  for (int y : Range(178, 187)) bands.push_back(y);
  EXPECT_EQ(FlashedRows(c.mid_fade), bands);
  std::string why;
  EXPECT_TRUE(testsupport::ScreenShowsWell(c.after, 1, c.well, &why)) << why;
}

TEST(ClearFullRows, AFullRowOneFlashesOnlyItsLowerEightPixelRows) {
  const Clearing c = Clear([] {
    FillRow(game::Wells[1], 1, 3);
    FillRow(game::Wells[1], 2, 5, {4});
  });
  EXPECT_EQ(c.score, 20);
  EXPECT_EQ(FlashedRows(c.mid_fade), Range(0, 7));
  // Row 1 is empty again with its walls; row 2 is untouched.
  EXPECT_EQ(testsupport::WellText(c.well).substr(0, 26), "1..........1\n155.55555551\n");
}

TEST(ClearFullRows, ALockThatFillsNoRowChangesNothing) {
  std::vector<uint8_t> before;
  game::Well well_before{};
  const Clearing c = Clear([&] {
    FillRow(game::Wells[1], 20, 4, {6});
    FillRow(game::Wells[1], 19, 4, {2});
    game::Players[1].Score = 7;
    well_before = game::Wells[1];
    before = testsupport::ReadScreen();
  });
  EXPECT_EQ(c.after, before);
  EXPECT_EQ(testsupport::WellText(c.well), testsupport::WellText(well_before));
  EXPECT_EQ(c.score, 7);
  EXPECT_EQ(c.took, 0);
  EXPECT_EQ(c.dac_after[255 * 3], 63);  // no fade
}

TEST(ClearFullRows, PlaysTheRowSampleWhenDigitalSoundIsOn) {
  for (uint8_t sb : {uint8_t(0), uint8_t(1)}) {
    testsupport::GameRun run;
    uint8_t active = 9, number = 9;
    run.Go([&] {
      testsupport::ResetProgramState(1);
      sound::SbEnabled = sb;
      uint8_t* data = pc::DataAlloc(64);
      for (uint8_t n = 0; n < 5; ++n) sound::RegisterSample(n, pc::FarOf(data), 64);
      sound::VoiceActive = 0;
      sound::VoiceSample = 0;
      FillRow(game::Wells[1], 20, 2);
      game::ClearFullRows(1, game::WellX[1]);
      active = sound::VoiceActive;
      number = sound::VoiceSample;
    });
    sound::SbEnabled = 0;
    EXPECT_EQ(active, sb);
    EXPECT_EQ(number, sb != 0 ? 1 : 0);
  }
}

TEST(Score, StopsAt65535) {
  testsupport::ResetProgramState(1);
  game::Players[1].Score = 65400;
  game::AddScore(1, 135);
  EXPECT_EQ(game::Players[1].Score, 65535);
  game::AddScore(1, 500);
  EXPECT_EQ(game::Players[1].Score, 65535);
  game::Players[2].Score = 10;
  game::AddScore(2, 14);
  EXPECT_EQ(game::Players[2].Score, 24);

  const Clearing c = Clear([] {
    for (int r = 17; r <= 20; ++r) FillRow(game::Wells[1], r, 1);
    game::Players[1].Score = 65100;
  });
  EXPECT_EQ(c.score, 65535);
}

TEST(FlashRow, ClipsToTheScreen) {
  testsupport::GameRun run;
  std::vector<uint8_t> screen;
  run.Go([&] {
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    game::FlashRow(250, 195);  // 70 x 5 visible
    game::FlashRow(-30, -6);   // 70 x 4 visible
    game::FlashRow(100, -10);  // nothing
    screen = testsupport::ReadScreen();
  });
  int white = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (Pixel(screen, x, y) == 255) {
        ++white;
        EXPECT_TRUE((x >= 250 && y >= 195) || (x < 70 && y < 4)) << x << "," << y;
      }
  EXPECT_EQ(white, 70 * 5 + 70 * 4);
}

void SetLevel(uint8_t p, uint8_t level, uint8_t rows) {
  game::Players[p].Level = level;
  game::Players[p].FallDelay = uint8_t(level >= 13 ? 1 : 14 - level);
  game::Players[p].RowsThisLevel = rows;
}

TEST(LevelCheck, OnePlayerNineRowsThenFour) {
  testsupport::ResetProgramState(1);
  SetLevel(1, 1, 9);
  EXPECT_FALSE(game::RaiseLevelIfDue(1));
  EXPECT_EQ(game::RowsToGo(1), 1);
  game::Players[1].RowsThisLevel = 13;
  EXPECT_EQ(game::RowsToGo(1), 0);  // never negative
  EXPECT_TRUE(game::RaiseLevelIfDue(1));
  EXPECT_EQ(game::Players[1].Level, 2);
  EXPECT_EQ(game::Players[1].FallDelay, 12);
  EXPECT_EQ(game::Players[1].RowsThisLevel, 0);  // the 3 extra rows are dropped
  EXPECT_EQ(game::RowsToGo(1), 20);
}

TEST(LevelCheck, FallDelayAndQuotaThroughEveryLevel) {
  testsupport::ResetProgramState(1);
  SetLevel(1, 1, 0);
  const uint8_t needed[] = {0, 10, 20, 30, 40, 50, 50, 50, 50, 50, 50, 50, 50, 50, 100};
  for (int level = 1; level <= 14; ++level) {
    EXPECT_EQ(game::Players[1].Level, level);
    EXPECT_EQ(game::Players[1].FallDelay, level >= 13 ? 1 : 14 - level) << level;
    game::Players[1].RowsThisLevel = uint8_t(needed[level] - 1);
    EXPECT_FALSE(game::RaiseLevelIfDue(1)) << level;
    game::Players[1].RowsThisLevel = needed[level];
    EXPECT_TRUE(game::RaiseLevelIfDue(1)) << level;
  }
  // A level change at 14 keeps level 14 and delay 1 and still counts again.
  EXPECT_EQ(game::Players[1].Level, 14);
  EXPECT_EQ(game::Players[1].FallDelay, 1);
  EXPECT_EQ(game::Players[1].RowsThisLevel, 0);
  EXPECT_EQ(game::RowsToGo(1), 100);
}

TEST(LevelCheck, TwoPlayersCountTheRowsOfBoth) {
  testsupport::ResetProgramState(2);
  SetLevel(1, 1, 6);
  SetLevel(2, 1, 4);
  // In one pass player 1 is checked, then player 2.
  EXPECT_TRUE(game::LevelCheck(1));
  EXPECT_FALSE(game::LevelCheck(2));
  EXPECT_EQ(game::Players[1].Level, 2);
  EXPECT_EQ(game::Players[1].RowsThisLevel, 0);
  EXPECT_EQ(game::Players[2].Level, 1);
  EXPECT_EQ(game::Players[2].RowsThisLevel, 4);
  // Player 2's rows keep counting toward player 1's next level (20).
  game::Players[1].RowsThisLevel = 15;
  EXPECT_FALSE(game::LevelCheck(1));
  game::Players[2].RowsThisLevel = 5;
  EXPECT_TRUE(game::LevelCheck(1));
  EXPECT_FALSE(game::LevelCheck(2));  // 0 + 5 < 10 for player 2 at level 1
}

}  // namespace
