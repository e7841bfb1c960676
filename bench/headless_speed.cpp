// How much faster than real time the headless host runs, side by side in
// one run:
// - a wait-heavy minute: mode 13h, waiting for every vertical retrace and,
//   every tenth frame, for the next BIOS timer tick (goal: >= 1,000x);
// - the program itself with sound on: the title screen with the FM chip
//   and without it (--no-opl), no WAV (goal: FM on within 1.5x of FM off);
//   a scripted one-player game without and with --wav (goal with the WAV:
//   >= 1,000x).
// Exits non-zero when a goal is missed.
//
// Each figure is the best (shortest) of a benchmark's runs, which Google
// Benchmark repeats for at least half a second of wall time (every run
// does the same work): on a busy machine a run's time varies with what
// else is running, and only the shortest says what the code costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/pc.h"
#include "shell/program.h"
#include "sound/config.h"

namespace {

constexpr double kVirtualSeconds = 60.0;
double g_ratio = 0;  // of the last (longest) measurement
// The BIOS tick runs at 1,193,182 / 65,536 = 18.2065 Hz.
constexpr uint16_t kTicks = uint16_t(kVirtualSeconds * 18.2065);

void WaitHeavy() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  int frame = 0;
  while (pc::PeekW(0x0040, 0x006C) < kTicks) {
    while ((pc::inp(0x3DA) & 0x08) == 0) pc::Idle();
    if (++frame % 10 == 0) {
      const uint16_t tick = pc::PeekW(0x0040, 0x006C);
      while (pc::PeekW(0x0040, 0x006C) == tick) pc::Idle();
    }
  }
}

constexpr double kMinTime = 0.5;  // seconds of runs per benchmark, at least

// The shortest of a benchmark's runs, as times real time.
struct Best {
  double seconds = 1e30;
  void Add(std::chrono::steady_clock::time_point t0) {
    seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double Report(benchmark::State& state, double virtual_seconds) const {
    const double ratio = virtual_seconds / seconds;
    state.counters["times_real_time_best"] = ratio;
    state.counters["runs"] = double(state.iterations());
    return ratio;
  }
};

host::HeadlessOutput QuietOutput() {
  host::HeadlessOutput out;
  out.out = [](const uint8_t*, size_t) {};
  out.err = [](std::string_view) {};
  return out;
}

void BM_WaitHeavyMinute(benchmark::State& state) {
  host::HeadlessOutput out = QuietOutput();
  out.err = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
  host::HeadlessOptions opt;
  opt.dir = ".";
  opt.until = pc::Time(2 * kVirtualSeconds) * pc::kSecond;  // a guard: ends a run that stops waiting right
  Best best;
  for (auto _ : state) {
    host::HeadlessHost h(out);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = h.Run(opt, {}, nullptr, &WaitHeavy);
    best.Add(t0);
    if (status != 0) state.SkipWithError("the program did not end by itself");
  }
  g_ratio = best.Report(state, kVirtualSeconds);
}
BENCHMARK(BM_WaitHeavyMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);

// ---- the program ------------------------------------------------------------

// A scratch directory with the data file, a sound-on configuration (Sound
// Blaster at 220h, IRQ 5, DMA 1: no set-up dialogue) and the scripts.
struct Stage {
  std::filesystem::path dir;
  Stage() {
    char tmpl[] = "/tmp/pilemax-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::copy_file(std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT", dir / "PILEMAX.DAT");
    std::ofstream cfg(dir / "PILEMAX.CFG", std::ios::binary);
    cfg.write(reinterpret_cast<const char*>(sound::kConfigHeader), sizeof sound::kConfigHeader);
    for (char b : {1, 1, 0x20, 2, 5, 0, 1, 0}) cfg.put(b);
    std::ofstream(dir / "title.txt") << "1 tap ESC\n";
    // A game to the top of the well: pieces moved, turned and dropped.
    std::ofstream game(dir / "game.txt");
    game << "1 tap ESC\n4 tap F1\n";
    const int shifts[] = {-4, -2, 0, 2, 4, -3, -1, 1, 3};
    double t = 6.0;
    for (int k = 1; t < 50; ++k) {
      const int s = shifts[(k - 1) % 9];
      if (k % 2 == 0) {
        game << t << " tap UP\n";
        t += 0.15;
      }
      for (int i = 0; i < std::abs(s); ++i, t += 0.12) game << t << (s < 0 ? " tap LEFT\n" : " tap RIGHT\n");
      game << t + 0.1 << " tap SPACE\n";
      t += 1.2;
    }
  }
  ~Stage() { std::filesystem::remove_all(dir); }
};

Stage& TheStage() {
  static Stage s;
  return s;
}

struct Run {
  const char* name;
  const char* script;
  double seconds;
  bool opl;
  bool wav;
};
const Run kRuns[] = {
    {"title_fm_on", "title.txt", 120, true, false},
    {"title_fm_off", "title.txt", 120, false, false},
    {"game", "game.txt", 50, true, false},
    {"game_wav", "game.txt", 50, true, true},
};
double g_program_ratio[std::size(kRuns)] = {};

void BM_Program(benchmark::State& state) {
  const Run& run = kRuns[state.range(0)];
  state.SetLabel(run.name);
  const std::string dir = TheStage().dir.string();
  std::vector<std::string> args = {"--dir", dir, "--script", dir + "/" + run.script, "--until",
                                   std::to_string(int(run.seconds))};
  if (!run.opl) args.push_back("--no-opl");
  if (run.wav) {
    args.push_back("--wav");
    args.push_back(dir + "/out.wav");
  }
  Best best;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = host::HeadlessMain(args, dir, &shell::ProgramMain, QuietOutput());
    best.Add(t0);
    if (status != host::kExitPoweredOff) state.SkipWithError("the run did not last to --until");
  }
  g_program_ratio[state.range(0)] = best.Report(state, run.seconds);
}
BENCHMARK(BM_Program)
    ->DenseRange(0, int(std::size(kRuns)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(kMinTime);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool ok = true;
  std::printf("headless: each figure is the best of its benchmark's runs\n");
  std::printf("headless: a wait-heavy minute runs %.0f times faster than real time (goal: at least 1000)\n", g_ratio);
  ok = ok && g_ratio >= 1000;
  for (size_t i = 0; i < std::size(kRuns); ++i) {
    std::printf("headless: %-13s %6.0fx real time\n", kRuns[i].name, g_program_ratio[i]);
  }
  if (g_program_ratio[0] > 0) {
    const double slower = g_program_ratio[1] / g_program_ratio[0];
    std::printf("headless: title screen, FM on is %.2fx slower than FM off (goal: at most 1.5)\n", slower);
    ok = ok && slower <= 1.5;
  }
  if (g_program_ratio[3] > 0) {
    std::printf("headless: game with --wav %.0fx real time (goal: at least 1000); without the WAV %.0fx\n",
                g_program_ratio[3], g_program_ratio[2]);
    ok = ok && g_program_ratio[3] >= 1000;
  }
  return ok ? 0 : 1;
}
