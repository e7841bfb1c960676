// A two-player game with the penalty switch on, run by the headless runner
// with an autopilot at player 1's keys: it reads the well and the falling
// piece, turns and moves the piece with player 1's keys and drops it, and
// keeps the right-hand column open until an I, J or L piece can clear two
// or more rows at once. When it does, player 2's stack must rise by as many
// rows, with two holes in every new row, walls intact, and the screen
// showing player 2's well as it now is.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "assets/options.h"
#include "game/game.h"
#include "game/game_data.h"
#include "game/game_fixture.h"
#include "game/well.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/support.h"
#include "shell/program.h"

namespace {

constexpr int kRotate = 19, kDrop = 33, kLeft = 32, kRight = 34;  // key set 1: R, F, D, G
constexpr pc::Time kTick = 15 * pc::kMillisecond;  // longer than a frame

bool Collides(const game::Well& w, int x, int y, const game::PieceMatrix& m) {
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) {
      if (m.At(r, c) == 0) continue;
      const int row = y + r - 1, column = x + c - 1;
      if (row < 1 || row > 24 || column < 1 || column > 12 || w.At(row, column) != 0) return true;
    }
  return false;
}

struct Plan {
  game::PieceMatrix target{};
  int column = 5;
};

// The placement with the best outlook: clears of two or more rows first,
// then few holes, a low stack and column 11 left open.
Plan Choose(const game::Well& well, const game::PieceMatrix& spawn) {
  Plan best;
  long best_score = -1000000000;
  game::PieceMatrix m = spawn;
  for (int turn = 0; turn < 4; ++turn, game::RotateCounterClockwise(m)) {
    if (Collides(well, 5, 1, m)) continue;
    for (int x = 0; x <= 12; ++x) {
      bool path = true;
      for (int k = std::min(5, x); k <= std::max(5, x) && path; ++k) path = !Collides(well, k, 1, m);
      if (!path) continue;
      int y = 1;
      while (!Collides(well, x, y + 1, m)) ++y;
      game::Well w = well;
      bool covers_open_column = false;
      for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
          if (m.At(r, c) != 0) {
            w.At(y + r - 1, x + c - 1) = m.At(r, c);
            covers_open_column = covers_open_column || x + c - 1 == 11;
          }
      int full = 0;
      for (int r = 1; r <= 20; ++r) {
        bool f = true;
        for (int c = 2; c <= 11; ++c) f = f && w.At(r, c) != 0;
        full += f;
      }
      int holes = 0, heights = 0, highest = 0;
      for (int c = 2; c <= 11; ++c) {
        int top = 21;
        for (int r = 20; r >= 1; --r)
          if (w.At(r, c) != 0) top = r;
        for (int r = top + 1; r <= 20; ++r) holes += w.At(r, c) == 0;
        heights += 21 - top;
        highest = std::max(highest, 21 - top);
      }
      long score = -300L * holes - 5L * heights - 10L * highest;
      if (full >= 2) score += 100000L * full;
      if (full == 1) score -= 500;
      if (covers_open_column && full < 2) score -= 3000;
      if (score > best_score) {
        best_score = score;
        best.target = m;
        best.column = x;
      }
    }
  }
  return best;
}

// What the autopilot saw when player 1's clear pushed rows to player 2.
struct Observation {
  int rows = 0;  // rows player 1 cleared at once
  game::Well before{}, after{};
  bool receiver_locked = false;  // player 2's piece locked in the same interval
  std::string screen_mismatch = "not checked";
};

struct Autopilot {
  pc::Scheduler::Id timer = -1;
  bool game_running = false;
  Plan plan;
  uint8_t last_row = 0;
  game::PieceMatrix last_piece{};
  bool down[128] = {};
  uint16_t last_score = 0;
  uint8_t last_receiver_row = 0;
  game::Well last_receiver{};
  std::vector<Observation> seen;
  int pieces = 0;

  void Key(int key, bool on) {
    if (down[key] == on) return;
    down[key] = on;
    if (on) {
      pc::M().keyboard.KeyDown(key);
    } else {
      pc::M().keyboard.KeyUp(key);
    }
  }

  void CheckPenalty() {
    const game::PlayerState& p1 = game::Players[1];
    const int gained = int(p1.Score) - int(last_score);
    const int rows = gained >= 500 ? 4 : gained >= 180 ? 3 : gained >= 80 ? 2 : 0;
    if (rows >= 2) {
      Observation o;
      o.rows = rows;
      o.before = last_receiver;
      o.after = game::Wells[2];
      o.receiver_locked = game::Players[2].Row < last_receiver_row;
      // The screen: well 2 as DrawWell painted it, apart from the cells of
      // player 2's falling piece where it is now and where it was drawn last
      // (the autopilot may look between a fall step and the next drawing).
      std::vector<uint8_t> screen(pc::M().vga.Vram(), pc::M().vga.Vram() + 64000);
      game::Well shown = game::Wells[2];
      const game::PlayerState& p2 = game::Players[2];
      std::vector<bool> skip(25 * 13, false);
      for (const auto& [y, x] : {std::pair<int, int>{p2.Row, p2.Column}, {p2.PreviousRow, p2.PreviousColumn}})
        for (int r = 1; r <= 4; ++r)
          for (int c = 1; c <= 4; ++c)
            if (p2.Current.At(r, c) != 0) {
              const int row = y + r - 1, column = x + c - 1;
              if (row >= 1 && row <= 24 && column >= 1 && column <= 12) {
                skip[size_t(row * 13 + column)] = true;
                shown.At(row, column) = 0;
              }
            }
      std::vector<uint8_t> masked = screen;
      for (int r = 1; r <= 20; ++r)
        for (int c = 2; c <= 11; ++c)
          if (skip[size_t(r * 13 + c)])
            for (int y = std::max(0, 10 * r - 12); y < 10 * r - 2; ++y)
              std::memset(&masked[size_t(y) * 320 + size_t(game::WellX[2] + 10 * (c - 2))], 0, 10);
      std::string why;
      o.screen_mismatch = testsupport::ScreenShowsWell(masked, 2, shown, &why) ? "" : why;
      seen.push_back(o);
    }
    last_score = p1.Score;
    last_receiver = game::Wells[2];
    last_receiver_row = game::Players[2].Row;
  }

  void Tick() {
    pc::M().sched.Set(timer, pc::M().Now() + kTick);
    if (game::PlayerCount != 2 || game::Players[1].Row == 0) return;
    if (!game_running) {
      game_running = true;
      last_score = game::Players[1].Score;
      last_receiver = game::Wells[2];
    }
    CheckPenalty();
    const game::PlayerState& s = game::Players[1];
    bool spawn_orientation = false;
    for (int n = 1; n <= 7; ++n) spawn_orientation = spawn_orientation || s.Current == game::PieceTable[n];
    const bool fresh = s.Row == 1 && spawn_orientation && (last_row > 1 || !(s.Current == last_piece));
    if (fresh && s.Column == 5) {
      plan = Choose(game::Wells[1], s.Current);
      ++pieces;
      for (int k : {kRotate, kDrop, kLeft, kRight}) Key(k, false);
    }
    last_row = s.Row;
    last_piece = s.Current;
    // One control a tick: turn, then move, then drop; every key goes up
    // again before it is pressed once more.
    if (!(s.Current == plan.target)) {
      Key(kRotate, !down[kRotate]);
    } else if (s.Column != plan.column) {
      const int key = s.Column > plan.column ? kLeft : kRight;
      Key(key, !down[key]);
      Key(key == kLeft ? kRight : kLeft, false);
    } else {
      Key(kRotate, false);
      Key(kLeft, false);
      Key(kRight, false);
      Key(kDrop, true);
    }
  }
};

Autopilot* g_pilot = nullptr;

void PilotedProgram() {
  g_pilot->timer = pc::M().sched.Add("autopilot", [](pc::Time) { g_pilot->Tick(); });
  pc::M().sched.Set(g_pilot->timer, pc::M().Now() + kTick);
  shell::ProgramMain();
}

TEST(GamePenaltyScenario, ClearingRowsAtOnceRaisesTheOtherWellByThatMany) {
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", testsupport::GameFixtureDataFile());
  dir.Write("pilemax.cfg", testsupport::SilentSoundConfig());
  testsupport::ResetProgramState(1);
  std::memset(game::Players, 0, sizeof game::Players);
  const std::string script = (dir.path() / "script.txt").string();
  { std::ofstream(script) << testsupport::kSkipInfo << "4 tap F2\n"; }
  Autopilot pilot;
  g_pilot = &pilot;
  std::string err;
  const int status = host::HeadlessMain({"--until", "100", "--script", script}, dir.path().string(), &PilotedProgram,
                                        host::HeadlessOutput{[](const uint8_t*, size_t) {},
                                                             [&](std::string_view e) { err += std::string(e) + "\n"; }});
  g_pilot = nullptr;
  EXPECT_EQ(status, 124) << err;
  EXPECT_GT(pilot.pieces, 5);
  ASSERT_FALSE(pilot.seen.empty()) << "player 1 never cleared two rows at once in " << pilot.pieces << " pieces";
  for (const Observation& o : pilot.seen) {
    const int n = o.rows;
    int moved_mismatches = 0;
    for (int r = 1; r <= 20 - n; ++r)
      for (int c = 1; c <= 12; ++c) moved_mismatches += o.after.At(r, c) != o.before.At(r + n, c);
    EXPECT_LE(moved_mismatches, o.receiver_locked ? 4 : 0) << n << " rows";
    for (int r = 21 - n; r <= 20; ++r) {
      EXPECT_EQ(o.after.At(r, 1), 1);
      EXPECT_EQ(o.after.At(r, 12), 1);
      EXPECT_EQ(o.after.At(r, 2), 0) << "row " << r;
      EXPECT_EQ(o.after.At(r, 5), 0) << "row " << r;
      for (int c = 3; c <= 11; ++c) EXPECT_LE(o.after.At(r, c), 7);
    }
    for (int r = 21; r <= 24; ++r)
      for (int c = 1; c <= 12; ++c) EXPECT_EQ(o.after.At(r, c), 1);
    EXPECT_EQ(o.screen_mismatch, "") << n << " rows";
  }
}

}  // namespace
