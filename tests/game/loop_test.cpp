// The game loop pass by pass: gravity, key repeat and latches, locking, the
// end conditions, the exit question, the pause key, and input that a player
// (or a damaged options block) can throw at it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assets/catalog.h"
#include "assets/options.h"
#include "game/display.h"
#include "game/game.h"
#include "game/game_fixture.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "sound/music.h"
#include "video/palette.h"

namespace {

using game::PieceTable;
using game::Players;

constexpr uint8_t kRotate = 92, kDrop = 97, kLeft = 94, kRight = 95;  // key set 3

// Runs `body` after the game's set-up for `players` players.
void InGame(uint8_t players, const std::function<void(testsupport::GameRun&)>& body,
            const std::function<void()>& before_set_up = {}) {
  testsupport::GameRun run;
  run.Go([&] {
    testsupport::ResetProgramState(players);
    if (before_set_up) before_set_up();
    game::SetUpGame();
    body(run);
  });
}

void Hold(uint8_t key, bool down) { input::KeyTable.Pressed[key] = down ? 1 : 0; }

bool WallsAndFloorIntact(const game::Well& w) {
  for (int r = 1; r <= 24; ++r)
    for (int c = 1; c <= 12; ++c)
      if ((r > 20 || c == 1 || c == 12) && w.At(r, c) == 0) return false;
  return true;
}

TEST(GameSetUp, PaletteAndStartValues) {
  std::array<uint8_t, 768> dac{};
  InGame(2, [&](testsupport::GameRun&) {
    dac = testsupport::ReadDac();
    for (int p = 1; p <= 2; ++p) {
      EXPECT_EQ(Players[p].Level, 1);
      EXPECT_EQ(Players[p].FallDelay, 13);
      EXPECT_EQ(Players[p].Score, 0);
      EXPECT_EQ(Players[p].Column, 5);
      EXPECT_EQ(Players[p].Row, 1);
      EXPECT_EQ(game::Inputs[p].DropArmed, 1);
    }
    EXPECT_EQ(game::DissolveIndex, game::kNoDissolve);
    EXPECT_EQ(sound::MasterVolume, 63);  // the game song faded in (at once with FM off)
  });
  for (int i = 0; i < 22; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(dac[size_t((191 + i) * 3 + k)], game::BlockColours[i][k]) << i;
      EXPECT_EQ(dac[size_t((167 + i) * 3 + k)], game::BlockColours[i][k]) << i;
    }
  }
  EXPECT_EQ(dac[2 * 3], 20);
  EXPECT_EQ(dac[87 * 3 + 2], 44);
  EXPECT_EQ(dac[88 * 3 + 1], 18);
  EXPECT_EQ(dac[190 * 3], 60);  // faded up from the game palette's new reds
  EXPECT_EQ(dac[189 * 3], 30);
  EXPECT_EQ(assets::GamePalette[190 * 3], 60);
}

TEST(GameLoop, AtLevelOneAPieceFallsEvery14PassesAndLocksInTheSamePassItRests) {
  std::vector<int> fell_at;
  int locked_at = 0;
  uint16_t score_at_lock = 0;
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];  // O: blocks in matrix rows 2..3
    for (int pass = 1; pass <= 300 && locked_at == 0; ++pass) {
      const uint8_t row = Players[1].Row;
      ASSERT_TRUE(game::GamePass());
      if (Players[1].Row == row + 1) fell_at.push_back(pass);
      if (game::Wells[1].At(20, 6) != 0) {
        locked_at = pass;
        score_at_lock = Players[1].Score;
        EXPECT_EQ(Players[1].Row, 1);  // the next piece
        EXPECT_EQ(game::Wells[1].At(19, 7), 7);
      }
    }
  });
  ASSERT_EQ(fell_at.size(), 17u);  // rows 1 -> 18
  for (size_t i = 0; i < fell_at.size(); ++i) EXPECT_EQ(fell_at[i], int(14 * (i + 1))) << i;
  EXPECT_EQ(locked_at, 14 * 18);  // the 18th fall step finds it resting
  EXPECT_EQ(score_at_lock, 18);   // a point for every fall step, the resting one too
}

TEST(GameLoop, FallingPieceIsErasedAndDrawnEachPass) {
  std::vector<uint8_t> screen;
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];
    testsupport::Passes(14 * 5);  // five rows down: row 6
    screen = testsupport::ReadScreen();
  });
  // O at (5, 6): blocks on well rows 7..8, columns 6..7: x 52..71, y 58..77.
  for (int y = 40; y < 100; ++y) {
    for (int x = 12; x < 112; ++x) {
      const bool block = x >= 52 && x < 72 && y >= 58 && y < 78;
      const uint8_t v = testsupport::Pixel(screen, x, y);
      if (block) {
        ASSERT_EQ(v, uint8_t(game::BlockSprite[(y - 58) % 10][(x - 52) % 10] + 7)) << x << "," << y;
      } else {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
    }
  }
}

// The columns after each pass while `key` is held from pass 1 on.
std::vector<int> MovesWhileHeld(uint8_t key, uint8_t repeating, int passes) {
  std::vector<int> moved_at;
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];  // reaches x = 1 (left) and 9 (right)
    Hold(key, true);
    for (int pass = 0; pass < passes; ++pass) {
      const uint8_t column = Players[1].Column;
      game::GamePass();
      if (Players[1].Column != column) moved_at.push_back(pass);
    }
  }, [&] { assets::RepeatingKeys = repeating; });
  return moved_at;
}

TEST(GameLoop, HeldSideKeysRepeatAfterSevenThenEveryFourPasses) {
  EXPECT_EQ(MovesWhileHeld(kLeft, 1, 40), (std::vector<int>{0, 7, 11, 15}));  // then the wall
  EXPECT_EQ(MovesWhileHeld(kRight, 1, 40), (std::vector<int>{0, 7, 11, 15}));
  EXPECT_EQ(MovesWhileHeld(kLeft, 0, 250), (std::vector<int>{0, 100, 200}));
}

TEST(GameLoop, LeftAndRightInOnePassAreTriedInThatOrder) {
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];
    Hold(kLeft, true);
    Hold(kRight, true);
    game::GamePass();
    EXPECT_EQ(Players[1].Column, 5);  // left to 4, right back to 5
    Hold(kLeft, false);
    Hold(kRight, false);
    Players[1].Column = 1;  // against the left wall
    Players[1].PreviousColumn = 1;
    game::GamePass();
    Hold(kLeft, true);
    Hold(kRight, true);
    game::GamePass();
    EXPECT_EQ(Players[1].Column, 2);  // left fails, right moves
  });
}

TEST(GameLoop, RotateTurnsOncePerPressAndACollidingTurnIsUndone) {
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[3];  // I, horizontal in matrix row 3
    game::Wells[1].At(4, 7) = 2;         // where the vertical I would reach
    Hold(kRotate, true);
    game::GamePass();
    EXPECT_EQ(Players[1].Current, PieceTable[3]);
    EXPECT_EQ(game::Inputs[1].RotateLatch, 1);  // the press is used up
    game::Wells[1].At(4, 7) = 0;
    game::GamePass();
    EXPECT_EQ(Players[1].Current, PieceTable[3]);  // still held: no new turn
    Hold(kRotate, false);
    game::GamePass();
    Hold(kRotate, true);
    game::GamePass();
    game::PieceMatrix vertical = PieceTable[3];
    game::RotateCounterClockwise(vertical);
    EXPECT_EQ(Players[1].Current, vertical);
  });
}

TEST(GameLoop, HeldDropDoesNotDropTheNextPiece) {
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];
    const uint16_t score_before = Players[1].Score;
    Hold(kDrop, true);
    int pass = 0;
    while (game::Wells[1].At(20, 6) == 0 && pass < 100) {
      game::GamePass();
      ++pass;
    }
    // 17 drop steps (rows 1 -> 18) and the resting one, every 2 passes;
    // the lock in the pass after the last.
    EXPECT_EQ(pass, 2 * 18);
    EXPECT_EQ(Players[1].Score, score_before + 18 * 2);  // 15 - 13 points a drop step
    for (int i = 0; i < 13; ++i) game::GamePass();
    EXPECT_EQ(Players[1].Row, 1);  // still held: the new piece stays
    EXPECT_EQ(game::Inputs[1].DropArmed, 0);
    Hold(kDrop, false);
    game::GamePass();
    EXPECT_EQ(Players[1].Row, 2);  // gravity, 14 passes after the lock
    Hold(kDrop, true);
    game::GamePass();
    EXPECT_EQ(Players[1].Row, 3);  // pressed again: it drops
  });
}

TEST(GameLoop, DropThatFindsThePieceRestingStillLetsItSlideThenLocks) {
  InGame(1, [&](testsupport::GameRun&) {
    Players[1].Current = PieceTable[7];
    Players[1].Row = 18;
    Players[1].PreviousRow = 18;
    Hold(kDrop, true);
    Hold(kLeft, true);
    game::GamePass();
    EXPECT_EQ(Players[1].Landed, 1);
    EXPECT_EQ(Players[1].Column, 4);
    Hold(kDrop, false);
    Hold(kLeft, false);
    game::GamePass();
    EXPECT_EQ(game::Wells[1].At(20, 5), 7);  // locked at the column it then had
    EXPECT_EQ(game::Wells[1].At(20, 7), 0);
  });
}

TEST(GameLoop, TopOutNeedsABlockInRowTwoNotRowOne) {
  InGame(1, [&](testsupport::GameRun&) {
    game::Wells[1].At(1, 4) = 3;
    EXPECT_TRUE(game::GamePass());
    EXPECT_EQ(Players[1].ToppedOut, 0);
    // A stack up to row 4 (no full rows): the O piece rests at once and its
    // lock leaves blocks in rows 2 and 3.
    for (int r = 4; r <= 20; ++r) testsupport::FillRow(game::Wells[1], r, 1, {2});
    Players[1].Current = PieceTable[7];
    int pass = 0;
    while (game::GamePass()) ASSERT_LT(++pass, 20);
    EXPECT_EQ(Players[1].ToppedOut, 1);
    EXPECT_EQ(game::Wells[1].At(2, 6), 7);
    // One pass above, pass + 1 here: the first fall step (pass 14) finds it
    // resting, and it locks in that pass.
    EXPECT_EQ(1 + pass + 1, 14);
  });
}

TEST(GameLoop, OnePlayerToppingOutEndsATwoPlayerGameForBoth) {
  InGame(2, [&](testsupport::GameRun&) {
    game::Wells[2].At(2, 11) = 5;
    EXPECT_FALSE(game::GamePass());
    EXPECT_EQ(Players[2].ToppedOut, 1);
    EXPECT_EQ(Players[1].ToppedOut, 0);
  });
  InGame(1, [&](testsupport::GameRun&) {
    game::Wells[2].At(2, 11) = 5;  // well 2 is not played in a one-player game
    EXPECT_TRUE(game::GamePass());
  });
}

// Parks a game-over picture of w x h pixels of colour 150.
void ParkGameOverPicture(uint16_t w, uint16_t h) {
  memory::InitXms();
  ASSERT_TRUE(memory::XmsDetect());
  memory::XmsHandle = memory::XmsAllocate(600);
  assets::GameOverPicture.Width = w;
  assets::GameOverPicture.Height = h;
  assets::GameOverPicture.Size = uint16_t(w * h + 5);
  assets::GameOverPicture.Pixels = pc::GetMem(assets::GameOverPicture.Size);
  std::memset(assets::GameOverPicture.Pixels, 150, assets::GameOverPicture.Size);
  memory::ParkImage(assets::GameOverPicture, memory::XmsHandle);
}

struct Ending {
  std::vector<uint8_t> screen;
  std::array<uint8_t, 768> dac_waiting{};  // while the end waits for a key
  std::array<uint8_t, 768> dac_before{};
  std::array<uint8_t, 768> dac_after{};
  pc::Time waited = 0;
  int balls_left = -1;
};

Ending End(uint8_t players, const std::function<void()>& make_ending) {
  testsupport::GameRun run;
  Ending out;
  pc::Machine& m = run.machine();
  const pc::Scheduler::Id capture = m.sched.Add("capture", [&](pc::Time) {
    std::copy(m.vga.Dac().begin(), m.vga.Dac().end(), out.dac_waiting.begin());
  });
  run.Go([&] {
    testsupport::ResetProgramState(players);
    ParkGameOverPicture(40, 30);
    game::SetUpGame();
    for (int i = 0; i < 600 && game::GamePass(); ++i) {
    }
    make_ending();
    while (game::GamePass()) {
    }
    out.dac_before = testsupport::ReadDac();
    const pc::Time t0 = pc::M().Now();
    // The key comes 3 s later; the capture is taken 2.5 s later.
    run.keys.Tap(57, t0 + 3 * pc::kSecond);
    pc::M().sched.Set(capture, t0 + 2500 * pc::kMillisecond);
    game::EndGame();
    out.waited = pc::M().Now() - t0;
    out.screen = testsupport::ReadScreen();
    out.dac_after = testsupport::ReadDac();
    out.balls_left = 0;
    for (int i = 1; i <= game::BallCount; ++i) out.balls_left += game::Balls[i].Y > 0;
    assets::GameOverPicture = {};
  });
  return out;
}

int PicturePixels(const std::vector<uint8_t>& screen, int x, int y) {
  int n = 0;
  for (int dy = 0; dy < 30; ++dy)
    for (int dx = 0; dx < 40; ++dx) n += testsupport::Pixel(screen, x + dx, y + dy) == 150;
  return n;
}

TEST(GameEnd, TopOutShowsTheGameOverPictureOverADimmedPaletteAndWaitsForAKey) {
  const Ending e = End(1, [] { game::Wells[1].At(2, 3) = 2; });
  EXPECT_EQ(PicturePixels(e.screen, 13, 45), 1200);
  EXPECT_EQ(testsupport::Pixel(e.screen, 12, 45), testsupport::Pixel(e.screen, 12, 44));
  EXPECT_EQ(PicturePixels(e.screen, 209, 45), 0);
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint8_t before = e.dac_before[size_t(i * 3 + k)];
      EXPECT_EQ(e.dac_waiting[size_t(i * 3 + k)], i >= 190 ? before / 2 : before) << i;
      EXPECT_EQ(e.dac_after[size_t(i * 3 + k)], 0) << i;  // faded to black
    }
  }
  EXPECT_GE(e.waited, 3 * pc::kSecond);
  EXPECT_EQ(e.balls_left, 0);  // the balls left through the top first
}

TEST(GameEnd, BothWellsToppedOutInOnePassGetThePicture) {
  const Ending e = End(2, [] {
    game::Wells[1].At(2, 3) = 2;
    game::Wells[2].At(2, 9) = 2;
  });
  EXPECT_EQ(PicturePixels(e.screen, 13, 45), 1200);
  EXPECT_EQ(PicturePixels(e.screen, 209, 45), 1200);
}

TEST(GameEnd, ExitQuestionAnsweredWithAnyKeyButYGoesOn) {
  struct Case {
    int answer;
    bool ends;
  };
  for (const Case c : {Case{49, false}, Case{1, false}, Case{21, true}}) {
    InGame(1, [&](testsupport::GameRun& run) {
      Hold(1, true);  // Esc, as the handler left it
      const uint8_t row = Players[1].Row;
      const uint16_t counter = Players[1].FallCounter;
      run.keys.Tap(c.answer, pc::M().Now() + 500 * pc::kMillisecond);
      EXPECT_EQ(game::GamePass(), !c.ends) << c.answer;
      EXPECT_EQ(game::ExitRequested, c.ends ? 1 : 0);
      EXPECT_EQ(input::KeyTable.Pressed[1], 0);
      EXPECT_EQ(Players[1].Row, row);  // the loop stood still meanwhile
      EXPECT_EQ(Players[1].FallCounter, counter + 1);
      if (c.ends) {
        const pc::Time t0 = pc::M().Now();
        game::EndGame();
        // No game-over picture and no key to wait for: the 16-tick fade only.
        EXPECT_LT(pc::M().Now() - t0, 400 * pc::kMillisecond);
      }
    });
  }
}

TEST(GameLoop, PauseLeavesEveryKeyUpAfterwards) {
  InGame(1, [&](testsupport::GameRun&) {
    Hold(pc::key::kPause, true);
    Hold(kLeft, true);
    Hold(30, true);
    EXPECT_TRUE(game::GamePass());
    int held = 0;
    for (int k = 0; k < input::kKeyCount; ++k) held += input::KeyTable.Pressed[k];
    EXPECT_EQ(held, 0);
    const uint8_t column = Players[1].Column;
    game::GamePass();
    EXPECT_EQ(Players[1].Column, column);
  });
}

TEST(GameLoop, BallsStepEveryThirdPassInAOnePlayerGameOnly) {
  for (uint8_t players : {uint8_t(1), uint8_t(2)}) {
    InGame(players, [&](testsupport::GameRun&) {
      // A previous two-player game may have left player 2's counter anywhere.
      int steps = 0;
      for (int pass = 0; pass < 35 * 70; ++pass) {
        game::GamePass();
        steps = game::BallSpawnTimer + 30 * game::BallCount;
      }
      if (players == 1) {
        EXPECT_GE(game::BallCount, 7) << "balls made within 35 s";
      } else {
        EXPECT_EQ(steps, 0);
      }
    }, [] { game::Players[2].FallCounter = 9; });
  }
}

TEST(GameLoop, KeyCodesOutsideTheTableAreNeverHeld) {
  InGame(1, [&](testsupport::GameRun&) {
    std::memset(input::KeyTable.Pressed, 1, sizeof input::KeyTable.Pressed);
    input::KeyTable.Pressed[1] = 0;    // no Esc
    input::KeyTable.Pressed[102] = 0;  // no Pause
    input::KeyTable.Pressed[69] = input::KeyTable.Pressed[58] = input::KeyTable.Pressed[70] = 0;
    input::KeyTable.Pressed[56] = 0;   // no Ctrl+Alt+Del
    const uint8_t column = Players[1].Column;
    const game::PieceMatrix piece = Players[1].Current;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(game::GamePass());
    EXPECT_EQ(Players[1].Column, column);
    EXPECT_EQ(Players[1].Current, piece);
    EXPECT_EQ(Players[1].Row, 3);  // gravity alone
  }, [] {
    assets::RotateKeys[3] = 103;
    assets::DropKeys[3] = 200;
    assets::MoveLeftKeys[3] = 255;
    assets::MoveRightKeys[3] = 128;
  });
}

TEST(GameLoop, MashedKeysKeepTheGameRunningWithWallsAndFloorIntact) {
  // Every key but Y, pressed and released at random for four virtual
  // minutes, in both kinds of game; questions are answered by the mashing.
  for (uint8_t players : {uint8_t(1), uint8_t(2)}) {
    int games = 0, passes = 0;
    InGame(players, [&](testsupport::GameRun& run) {
      std::mt19937 rng(players * 977u);
      const pc::Time start = pc::M().Now();
      const pc::Time end = start + 240 * pc::kSecond;
      for (pc::Time t = start; t < end; t += pc::Time(rng() % 60 + 1) * pc::kMillisecond) {
        int key = int(rng() % 102) + 1;
        if (key == 21) key = 22;
        if (rng() % 2) {
          run.keys.Down(key, t);
        } else {
          run.keys.Up(key, t);
        }
      }
      run.keys.Down(97, start);  // and the drop keys held through it all
      run.keys.Down(33, start);
      while (pc::M().Now() < end) {
        const bool on = game::GamePass();
        ++passes;
        ASSERT_TRUE(WallsAndFloorIntact(game::Wells[1]));
        ASSERT_TRUE(WallsAndFloorIntact(game::Wells[2]));
        for (int p = 1; p <= players; ++p) {
          ASSERT_LE(Players[p].Level, 14);
          ASSERT_LE(Players[p].Column, 12);
          ASSERT_GE(Players[p].Row, 1);
          ASSERT_LE(Players[p].Row, 21);
        }
        if (!on) {
          ASSERT_EQ(game::ExitRequested, 0);  // no Y was ever pressed
          ++games;
          game::SetUpGame();
        }
      }
    });
    EXPECT_GT(passes, 5000) << int(players);
    EXPECT_GT(games, 0) << int(players);
  }
}

}  // namespace
