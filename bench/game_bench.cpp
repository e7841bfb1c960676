// Host time of the game's work on the emulated PC: one pass of the game
// loop at its busiest (a well stacked to row 5, seven balls stepping, both
// meter banks and the blank number fields drawn, the piece erased and drawn,
// and the wait for the retrace), and ClearFullRows with four rows (the
// flash, its 64-step fade through the BIOS wait, the redraw).
#include <benchmark/benchmark.h>

#include "assets/options.h"
#include "game/display.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "pc/pc.h"
#include "shell/timer.h"
#include "sound/meters.h"
#include "support/run_program.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace {

// Runs `body` as the program on the emulated PC: the game's set-up with
// what start-up would have done before it, then the measured body.
void RunOnPc(benchmark::State& state, void (*body)(benchmark::State&)) {
  testsupport::Run run;
  const pc::RunResult r = run.Go([&state, body] {
    video::InitPalette();
    video::InitVideo();
    video::SetVideoMode(0x13);
    input::InstallKeyboard();
    shell::InstallTimer();
    assets::SetDefaultOptions();
    game::PlayerCount = 1;
    game::SetUpGame();
    body(state);
    shell::RestoreTimer();
    input::RestoreKeyboard();
  });
  // A run that did not end as the body does (a run-time error, a reset)
  // measured something else.
  if (r.end != pc::RunResult::End::kExit || r.exit_code != 0) state.SkipWithError(run.host.out.c_str());
}

// Rows 5..20 hold blocks with one hole each, so no row is ever full.
void StackWell(game::Well& w) {
  for (int r = 5; r <= 20; ++r)
    for (int c = 2; c <= 11; ++c) w.At(r, c) = c == 2 + r % 10 ? 0 : uint8_t(1 + (r + c) % 7);
}

void BusiestPasses(benchmark::State& state) {
  StackWell(game::Wells[1]);
  game::DrawWell(game::WellX[1], -2, game::Wells[1], game::BlockSprite);
  for (int i = 1; i <= game::kMaxBalls; ++i) {
    game::Balls[i] = game::Ball{int16_t(10 * i), int16_t(20 * i), int16_t(2 + i % 4), 0, uint8_t(181 + i)};
  }
  game::BallCount = game::kMaxBalls;
  for (auto _ : state) {
    // Every part of the pass does its work: a fall never comes, the balls
    // and meters are due on every pass.
    game::Players[1].FallCounter = 0;
    game::Players[2].FallCounter = 2;
    video::PaceTicks = 2;
    sound::MetersChanged = 1;
    game::GamePass();
  }
}
void BM_GamePassFullWellSevenBalls(benchmark::State& state) { RunOnPc(state, &BusiestPasses); }
BENCHMARK(BM_GamePassFullWellSevenBalls)->Unit(benchmark::kMicrosecond);

void FourRowClears(benchmark::State& state) {
  game::ResetWells();
  for (int r = 10; r <= 16; ++r)
    for (int c = 2; c <= 11; ++c) game::Wells[1].At(r, c) = c % 3 == 0 ? 0 : 3;
  const game::Well prepared = [] {
    game::Well w = game::Wells[1];
    for (int r = 17; r <= 20; ++r)
      for (int c = 2; c <= 11; ++c) w.At(r, c) = uint8_t(1 + c % 7);
    return w;
  }();
  for (auto _ : state) {
    game::Wells[1] = prepared;
    game::ClearFullRows(1, game::WellX[1]);
  }
}
void BM_ClearFullRowsFourRows(benchmark::State& state) { RunOnPc(state, &FourRowClears); }
BENCHMARK(BM_ClearFullRowsFourRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
