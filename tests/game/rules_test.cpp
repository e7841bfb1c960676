// Penalty rows for the other player, and the prank questions behind
// Ctrl+Alt+Del and the lock keys.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/options.h"
#include "game/game_fixture.h"
#include "game/rules.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "pc/pc.h"

namespace {

using testsupport::FillRow;

struct Penalty {
  game::Well receiver{};
  std::vector<uint8_t> screen;
  uint8_t receiver_row = 0, receiver_previous_row = 0;
  uint16_t receiver_score = 0;
};

// Player `clearer` clears `rows` full rows (at the bottom of its well);
// player 2's well has a marker stack.
Penalty ClearWithPenalty(uint8_t players, uint8_t penalty, int rows, uint8_t clearer = 1,
                         const std::function<void()>& extra = {}) {
  testsupport::GameRun run;
  Penalty out;
  run.Go([&] {
    testsupport::ResetProgramState(players);
    assets::TwoPlayerPenalty = penalty;
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    const uint8_t other = clearer == 1 ? 2 : 1;
    for (int r = 21 - rows; r <= 20; ++r) FillRow(game::Wells[clearer], r, 3);
    game::Wells[other].At(20, 2) = 1;
    game::Wells[other].At(20, 11) = 7;
    game::Wells[other].At(19, 6) = 4;
    game::Wells[other].At(1, 3) = 5;  // lost once any penalty comes
    game::Wells[other].At(2, 8) = 6;
    game::Players[other].Row = 8;
    game::Players[other].PreviousRow = 8;
    game::Players[other].Score = 33;
    if (extra) extra();
    game::ClearFullRows(clearer, game::WellX[clearer]);
    out.receiver = game::Wells[other];
    out.screen = testsupport::ReadScreen();
    out.receiver_row = game::Players[other].Row;
    out.receiver_previous_row = game::Players[other].PreviousRow;
    out.receiver_score = game::Players[other].Score;
  });
  return out;
}

TEST(Penalty, ThreeRowsRaiseTheOtherStackByThreeWithTwoHolesPerRow) {
  const Penalty p = ClearWithPenalty(2, 1, 3);
  const game::Well& w = p.receiver;
  // The old rows 19 and 20 are now rows 16 and 17.
  EXPECT_EQ(w.At(17, 2), 1);
  EXPECT_EQ(w.At(17, 11), 7);
  EXPECT_EQ(w.At(16, 6), 4);
  EXPECT_EQ(w.At(1, 3), 0);  // the blocks of rows 1..3 went
  for (int c = 2; c <= 11; ++c) EXPECT_EQ(w.At(1, c), 0) << c;
  int blocks = 0;
  for (int r = 18; r <= 20; ++r) {
    EXPECT_EQ(w.At(r, 1), 1) << r;
    EXPECT_EQ(w.At(r, 12), 1) << r;
    EXPECT_EQ(w.At(r, 2), 0) << r;
    EXPECT_EQ(w.At(r, 5), 0) << r;
    for (int c : {3, 4, 6, 7, 8, 9, 10, 11}) {
      EXPECT_LE(w.At(r, c), 7);
      blocks += w.At(r, c) != 0;
    }
  }
  EXPECT_GT(blocks, 8);  // random(8): mostly blocks, some further holes
  for (int r = 21; r <= 24; ++r)
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(w.At(r, c), 1);
  for (int r = 1; r <= 20; ++r) {
    EXPECT_EQ(w.At(r, 1), 1);
    EXPECT_EQ(w.At(r, 12), 1);
  }
  std::string why;
  EXPECT_TRUE(testsupport::ScreenShowsWell(p.screen, 2, w, &why)) << why;
  EXPECT_EQ(p.receiver_score, 33);  // no points for the receiver
  // The falling piece rises with the stack.
  EXPECT_EQ(p.receiver_row, 5);
  EXPECT_EQ(p.receiver_previous_row, 5);
}

TEST(Penalty, PlayerTwoSendsToPlayerOneAndFourRowsSendFour) {
  const Penalty p = ClearWithPenalty(2, 1, 4, 2);
  EXPECT_EQ(p.receiver.At(16, 11), 7);
  EXPECT_EQ(p.receiver.At(2, 8), 0);
  for (int r = 17; r <= 20; ++r) EXPECT_EQ(p.receiver.At(r, 5), 0);
  std::string why;
  EXPECT_TRUE(testsupport::ScreenShowsWell(p.screen, 1, p.receiver, &why)) << why;
}

TEST(Penalty, NothingIsSentForOneRowWithPenaltyOffOrInAOnePlayerGame) {
  struct Case {
    const char* what;
    uint8_t players, penalty;
    int rows;
  };
  for (const Case c : {Case{"one row", 2, 1, 1}, Case{"penalty off", 2, 0, 4}, Case{"one player", 1, 1, 3}}) {
    const Penalty p = ClearWithPenalty(c.players, c.penalty, c.rows);
    EXPECT_EQ(p.receiver.At(20, 11), 7) << c.what;
    EXPECT_EQ(p.receiver.At(1, 3), 5) << c.what;
    EXPECT_EQ(p.receiver_row, 8) << c.what;
    EXPECT_EQ(testsupport::Pixel(p.screen, 300, 190), 0x33) << c.what;  // well 2 not redrawn
  }
}

TEST(Penalty, APieceNearTheTopRisesOnlyAsFarAsRowOne) {
  const Penalty p = ClearWithPenalty(2, 1, 3, 1, [] {
    game::Players[2].Row = 3;
    game::Players[2].PreviousRow = 2;  // a drop moved it from row 2
  });
  EXPECT_EQ(p.receiver_row, 2);
  EXPECT_EQ(p.receiver_previous_row, 1);
}

// Holds `keys`, then runs the special keys with `answer` tapped 300 ms
// later. Reports whether a question was asked (the call waited for the
// answer), whether the machine was reset, the lights and the keys left held.
struct Prank {
  bool asked = false;
  bool reset = false;
  int keys_held = 0;
  uint8_t leds = 0;
  uint8_t lock_states[3] = {};
  uint8_t dimmed_dac4 = 0;
};

Prank SpecialKeysWith(std::vector<int> keys, int answer, int repeat = 1) {
  testsupport::GameRun run;
  Prank out;
  pc::Machine& m = run.machine();
  const pc::Scheduler::Id capture = m.sched.Add("capture", [&](pc::Time) { out.dimmed_dac4 = m.vga.Dac()[4 * 3]; });
  const pc::RunResult r = run.Go([&] {
    testsupport::ResetProgramState(1);
    for (int i = 0; i < repeat; ++i) {
      pc::Time t = pc::M().Now() + 10 * pc::kMillisecond;
      for (int k : keys) {
        run.keys.Down(k, t);
        t += 5 * pc::kMillisecond;
      }
      const pc::Time held = t + 10 * pc::kMillisecond;
      while (pc::M().Now() < held) pc::Idle();
      run.keys.Tap(answer, pc::M().Now() + 300 * pc::kMillisecond);
      pc::M().sched.Set(capture, pc::M().Now() + 150 * pc::kMillisecond);
      const pc::Time t0 = pc::M().Now();
      game::SpecialKeys();
      out.asked = pc::M().Now() - t0 >= 300 * pc::kMillisecond;
      for (int k : keys) run.keys.Up(k, pc::M().Now() + pc::kMillisecond);
      const pc::Time released = pc::M().Now() + 400 * pc::kMillisecond;
      while (pc::M().Now() < released) pc::Idle();
    }
    for (int k = 0; k < input::kKeyCount; ++k) out.keys_held += input::KeyTable.Pressed[k];
    out.leds = pc::M().keyboard.Leds();
    std::memcpy(out.lock_states, input::LockKeyStates, 3);
  });
  out.reset = r.end == pc::RunResult::End::kReset;
  return out;
}

TEST(PrankKeys, RebootQuestionNeedsEitherCtrlLeftAltAndEitherDelete) {
  namespace key = pc::key;
  const int kPadDel = 83, kN = 49;
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool asked;
  };
  const Case cases[] = {
      {"left Ctrl, left Alt, Delete", {key::kLeftCtrl, key::kLeftAlt, key::kDelete}, true},
      {"right Ctrl, left Alt, keypad Del", {key::kRightCtrl, key::kLeftAlt, kPadDel}, true},
      {"left Ctrl, right Alt, Delete", {key::kLeftCtrl, key::kRightAlt, key::kDelete}, false},
      {"right Ctrl, right Alt, keypad Del", {key::kRightCtrl, key::kRightAlt, kPadDel}, false},
      {"Ctrl and Alt only", {key::kLeftCtrl, key::kLeftAlt}, false},
      {"Alt and Delete only", {key::kLeftAlt, key::kDelete}, false},
  };
  for (const Case& c : cases) {
    const Prank p = SpecialKeysWith(c.keys, kN);
    EXPECT_EQ(p.asked, c.asked) << c.what;
    EXPECT_FALSE(p.reset) << c.what;
    if (c.asked) {
      // The screen was dimmed and the text colour set; answering N leaves
      // every key up.
      EXPECT_EQ(p.dimmed_dac4, 27) << c.what;
    }
    EXPECT_EQ(p.keys_held, 0) << c.what;
  }
}

TEST(PrankKeys, AnsweringYesToTheRebootQuestionRestartsTheMachine) {
  const Prank p = SpecialKeysWith({pc::key::kLeftCtrl, pc::key::kLeftAlt, pc::key::kDelete}, 21);
  EXPECT_TRUE(p.reset);
}

TEST(PrankKeys, LockKeyQuestionsToggleTheLightsOnlyOnYes) {
  struct Case {
    const char* what;
    int key;
    int answer;
    int repeat;
    uint8_t num, caps, scroll;
  };
  const int kY = 21, kN = 49;
  const Case cases[] = {
      {"Num Lock starts on; yes turns it off", pc::key::kNumLock, kY, 1, 0, 0, 0},
      {"Caps Lock yes once", pc::key::kCapsLock, kY, 1, 1, 1, 0},
      {"Caps Lock yes twice", pc::key::kCapsLock, kY, 2, 1, 0, 0},
      {"Scroll Lock yes", pc::key::kScrollLock, kY, 1, 1, 0, 1},
      {"Caps Lock no", pc::key::kCapsLock, kN, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Prank p = SpecialKeysWith({c.key}, c.answer, c.repeat);
    EXPECT_TRUE(p.asked) << c.what;
    EXPECT_EQ(p.lock_states[0], c.num) << c.what;
    EXPECT_EQ(p.lock_states[1], c.caps) << c.what;
    EXPECT_EQ(p.lock_states[2], c.scroll) << c.what;
    // The keyboard's lights: bit 0 Scroll, 1 Num, 2 Caps.
    EXPECT_EQ(p.leds, uint8_t(c.scroll | c.num << 1 | c.caps << 2)) << c.what;
  }
}

}  // namespace
