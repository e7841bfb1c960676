// The number fields, the meter banks and the bouncing balls.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/options.h"
#include "game/display.h"
#include "game/game_fixture.h"
#include "game/scoring.h"
#include "game/well.h"
#include "pc/pc.h"
#include "sound/meters.h"
#include "video/timer.h"

namespace {

using testsupport::Pixel;

// Digit glyphs whose pixels name them: glyph k is 100 + k, with its top-left
// pixel 200 so that a misplaced glyph shows.
void MarkedGlyphs() {
  for (int k = 0; k < 11; ++k)
    for (int i = 0; i < 55; ++i) assets::DigitGlyphs[k * 55 + i] = uint8_t(i == 0 ? 200 : 100 + k);
}

// The characters a number field shows ('?' where no glyph is drawn whole).
std::string Field(const std::vector<uint8_t>& screen, int x, int y, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    const int left = x + 7 * k;
    const int glyph = Pixel(screen, left + 1, y) - 100;
    bool whole = Pixel(screen, left, y) == 200 && glyph >= 0 && glyph <= 10;
    for (int dy = 0; dy < 11 && whole; ++dy)
      for (int dx = 0; dx < 5 && whole; ++dx)
        if ((dx || dy) && Pixel(screen, left + dx, y + dy) != 100 + glyph) whole = false;
    s += whole ? (glyph == 10 ? ':' : char('0' + glyph)) : '?';
  }
  return s;
}

struct Fields {
  std::string score[3], rows[3], level[3];
};

Fields ReadFields(const std::vector<uint8_t>& screen) {
  Fields f;
  for (int p = 1; p <= 2; ++p) {
    f.score[p] = Field(screen, game::PreviewX[p] + 2, 47, 5);
    f.rows[p] = Field(screen, game::PreviewX[p] + 3, 62, 2);
    f.level[p] = Field(screen, game::PreviewX[p] + 22, 62, 2);
  }
  return f;
}

// Game-start values of both players.
void StartValues() {
  for (int p = 1; p <= 2; ++p) {
    game::PlayerState& s = game::Players[p];
    s.Score = 0;
    s.ShownScore = 1;
    s.Level = 1;
    s.ShownLevel = 0;
    s.RowsThisLevel = 0;
    s.ShownRows = 1;
    s.FallDelay = 13;
  }
}

// Runs `body` on a screen filled with 0x33 and returns the screen.
std::vector<uint8_t> After(uint8_t players, const std::function<void()>& body) {
  testsupport::GameRun run;
  std::vector<uint8_t> screen;
  run.Go([&] {
    testsupport::ResetProgramState(players);
    MarkedGlyphs();
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    body();
    screen = testsupport::ReadScreen();
  });
  return screen;
}

TEST(NumberField, RightAlignedWithBlankGlyphs) {
  struct Case {
    uint16_t value;
    int width;
    const char* text;
  };
  for (const Case c : {Case{0, 5, "::::0"}, Case{65535, 5, "65535"}, Case{1234, 5, ":1234"}, Case{10, 2, "10"},
                       Case{7, 2, ":7"}, Case{100, 2, "10"}}) {
    EXPECT_EQ(game::NumberField(c.value, c.width), c.text) << c.value;
  }
}

TEST(DrawScores, FirstPassDrawsAllSixFields) {
  for (uint8_t players : {uint8_t(1), uint8_t(2)}) {
    const auto screen = After(players, [] {
      StartValues();
      game::DrawScores();
    });
    const Fields f = ReadFields(screen);
    EXPECT_EQ(f.score[1], "::::0") << int(players);
    EXPECT_EQ(f.rows[1], players == 1 ? "10" : "::") << int(players);
    EXPECT_EQ(f.level[1], players == 1 ? ":1" : "::") << int(players);
    EXPECT_EQ(f.score[2], players == 1 ? ":::::" : "::::0") << int(players);
    EXPECT_EQ(f.rows[2], "::") << int(players);
    EXPECT_EQ(f.level[2], "::") << int(players);
  }
}

TEST(DrawScores, OnlyChangedFieldsAreDrawn) {
  const auto screen = After(1, [] {
    StartValues();
    game::Players[1].Score = 65535;
    game::Players[1].ShownScore = 65534;
    game::Players[1].ShownRows = 0;  // rows and level unchanged
    game::Players[1].ShownLevel = 1;
    game::DrawScores();
  });
  const Fields f = ReadFields(screen);
  EXPECT_EQ(f.score[1], "65535");
  EXPECT_EQ(f.rows[1], "??");
  EXPECT_EQ(f.level[1], "??");
  EXPECT_EQ(Pixel(screen, game::PreviewX[1] + 3, 62), 0x33);
  // Player 2's blank fields are drawn on every pass of a one-player game.
  EXPECT_EQ(f.score[2], ":::::");
  EXPECT_EQ(f.rows[2], "::");
}

TEST(DrawScores, RowsToGoNeverNegativeAndThreeDigitCountsShowAs99) {
  struct Case {
    const char* what;
    uint8_t level, rows;
    const char* shown;
  };
  const Case cases[] = {
      {"13 rows at level 1", 1, 13, ":0"},  {"9 rows at level 1", 1, 9, ":1"}, {"level 2", 2, 0, "20"},
      {"level 14, 100 to go", 14, 0, "99"}, {"level 14, 99 to go", 14, 1, "99"}, {"level 14, 98", 14, 2, "98"},
  };
  for (const Case& c : cases) {
    const auto screen = After(1, [&] {
      StartValues();
      game::Players[1].Level = c.level;
      game::Players[1].RowsThisLevel = c.rows;
      game::Players[1].ShownRows = 255;
      game::DrawScores();
    });
    EXPECT_EQ(ReadFields(screen).rows[1], c.shown) << c.what;
  }
}

// A meter of 12 segments, 4 pixels wide, 2 rows each, 3 rows apart: returns
// the lit count, or -1 when the pattern is not a meter.
int MeterLevel(const std::vector<uint8_t>& screen, int x, int y) {
  int lit = 0;
  bool seen_lit = false;
  for (int s = 0; s < 12; ++s) {
    const uint8_t v = Pixel(screen, x, y + 3 * s);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 4; ++dx)
        if (Pixel(screen, x + dx, y + 3 * s + dy) != v) return -1;
    if (Pixel(screen, x, y + 3 * s + 2) != 0x33 || Pixel(screen, x + 4, y + 3 * s) != 0x33) return -1;
    if (v == 10) {
      ++lit;
      seen_lit = true;
    } else if (v != 1 || seen_lit) {
      return -1;  // unlit segments only above the lit ones
    }
  }
  return lit;
}

TEST(DrawMeters, TwoMirroredBanksFromTheChannelMeters) {
  const uint8_t levels[9] = {0, 12, 5, 1, 11, 6, 3, 9, 2};
  const auto screen = After(1, [&] {
    std::memcpy(sound::ChannelMeters, levels, 9);
    sound::MetersChanged = 1;
    game::DrawMeters();
    EXPECT_EQ(sound::MetersChanged, 0);
  });
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(MeterLevel(screen, 127 + 8 * i, 113), levels[i]) << "bank 1 meter " << i;
    EXPECT_EQ(MeterLevel(screen, 127 + 8 * (8 - i), 158), levels[i]) << "bank 2 meter " << i;
  }
  EXPECT_EQ(Pixel(screen, 127, 112), 0x33);
  EXPECT_EQ(Pixel(screen, 127, 148), 0x33);  // a meter covers 35 rows
  EXPECT_EQ(Pixel(screen, 127, 147), 1);

  const auto untouched = After(1, [] {
    sound::ChannelMeters[0] = 12;
    sound::MetersChanged = 0;
    game::DrawMeters();
  });
  EXPECT_EQ(Pixel(untouched, 127, 113), 0x33);
}

// Steps the balls `steps` times, each with the pace counter at 2.
void Step(int steps, uint8_t mode = game::kBallsNormal) {
  for (int i = 0; i < steps; ++i) {
    video::PaceTicks = 2;
    game::StepBalls(mode);
  }
}

TEST(Balls, ANewBallEveryThirtyStepsUntilSeven) {
  testsupport::GameRun run;
  std::vector<int> made_at;
  int lowest_y = 1000;
  run.Go([&] {
    testsupport::ResetProgramState(1);
    for (int step = 1; step <= 400; ++step) {
      const uint8_t before = game::BallCount;
      Step(1);
      if (game::BallCount != before) made_at.push_back(step);
      for (int i = 1; i <= game::BallCount; ++i) lowest_y = std::min<int>(lowest_y, game::Balls[i].Y);
    }
    // Without the pace counter at 2 nothing moves.
    const game::Ball b = game::Balls[1];
    video::PaceTicks = 1;
    game::StepBalls(game::kBallsNormal);
    EXPECT_EQ(game::Balls[1].X, b.X);
    EXPECT_EQ(game::Balls[1].Y, b.Y);
    EXPECT_EQ(video::PaceTicks, 1);
    // In normal mode a ball bounces for ever.
    Step(20000);
    for (int i = 1; i <= 7; ++i) lowest_y = std::min<int>(lowest_y, game::Balls[i].Y);
  });
  EXPECT_EQ(made_at, (std::vector<int>{30, 60, 90, 120, 150, 180, 210}));
  EXPECT_GT(lowest_y, 0);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(game::Balls[i].Colour, 181 + i);
    EXPECT_GE(game::Balls[i].X, 1);
    EXPECT_LE(game::Balls[i].X, 94);
    EXPECT_LE(game::Balls[i].Y, 192);
  }
}

TEST(Balls, ShapeAndABallMadeAtTheEdgeComesBackInside) {
  testsupport::GameRun run;
  std::vector<uint8_t> first, second;
  game::Ball after{};
  run.Go([&] {
    testsupport::ResetProgramState(1);
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    game::BallSpawnTimer = 29;
    // Find a seed whose first ball is made at x = 97, the right edge.
    for (uint32_t seed = 1;; ++seed) {
      pc::RandSeed = seed;
      if (pc::Random(98) == 97) {
        pc::RandSeed = seed;
        break;
      }
    }
    Step(1);
    first = testsupport::ReadScreen();
    Step(1);
    second = testsupport::ReadScreen();
    after = game::Balls[1];
  });
  // Ball 1: colour c = 182, a = 175, b = 168; anchor X = 208 + 97 = 305.
  const char* shape[6] = {"..cc..", ".abba.", "cbbbbc", "cbbbbc", ".abba.", "..cc.."};
  int drawn = 0;
  for (int row = 0; row < 6; ++row) {
    for (int k = 0; k < 6; ++k) {
      const uint8_t v = Pixel(first, 303 + k, 1 + row);
      const char s = shape[row][k];
      const uint8_t expected = s == '.' ? 0x33 : s == 'c' ? 182 : s == 'a' ? 175 : 168;
      EXPECT_EQ(v, expected) << k << "," << row;
      drawn += s != '.';
    }
  }
  EXPECT_EQ(drawn, 24);
  int painted = 0;
  for (uint8_t v : first) painted += v != 0x33;
  EXPECT_EQ(painted, 24);
  // The first step puts it back at x = 94 and erases it where it was.
  EXPECT_EQ(after.X, 94);
  EXPECT_LT(after.Dx, 0);
  // Columns 306..308 lie right of the new place: erased to colour 0.
  for (int row = 0; row < 6; ++row) {
    for (int k = 3; k < 6; ++k) {
      if (shape[row][k] != '.') {
        EXPECT_EQ(Pixel(second, 303 + k, 1 + row), 0) << k << "," << row;
      }
    }
  }
  EXPECT_EQ(Pixel(second, 302, after.Y), 182);
  EXPECT_EQ(Pixel(second, 300, after.Y + 2), 182);
}

TEST(Balls, FarewellMakesNoBallAndEveryBallLeavesThroughTheTop) {
  testsupport::GameRun run;
  int steps = 0;
  run.Go([&] {
    testsupport::ResetProgramState(1);
    Step(7 * 30 + 123);
    EXPECT_EQ(game::BallCount, 7);
    auto alive = [] {
      int n = 0;
      for (int i = 1; i <= game::BallCount; ++i) n += game::Balls[i].Y > 0;
      return n;
    };
    while (alive() > 0 && steps < 1000) {
      Step(1, game::kBallsFarewell);
      ++steps;
    }
    EXPECT_EQ(game::BallCount, 7);
    game::BallCount = 3;
    game::BallSpawnTimer = 30;
    Step(5, game::kBallsFarewell);
    EXPECT_EQ(game::BallCount, 3);
  });
  EXPECT_GT(steps, 0);
  EXPECT_LT(steps, 120);
}

}  // namespace
