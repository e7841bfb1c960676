#include "game/game_fixture.h"

#include "assets/reboot.h"
#include "game/game.h"
#include "input/keyboard.h"
#include "pc/pc.h"
#include "screens/highscores.h"
#include "shell/reset.h"
#include "shell/timer.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace testsupport {

void ResetProgramState(uint8_t players) {
  // Inside GameRun::Go the run's set-up is done again after the reset, so
  // that the handlers are installed as the menu leaves them.
  const bool installed = shell::TimerInstalled != 0;
  if (installed) {
    shell::RestoreTimer();
    input::RestoreKeyboard();
  }
  shell::ResetProgramState();
  if (installed) {
    video::InitPalette();
    video::InitVideo();
    input::InstallKeyboard();
    shell::InstallTimer();
  }
  // What a test game starts from beyond a fresh program: the menu's player
  // count, a known seed, the default high-score table, empty wells inside
  // their walls, and a random reboot that cannot come during a test.
  game::PlayerCount = players;
  pc::RandSeed = 12345;
  screens::SetDefaultHighScores();  // 5000 down to 500
  assets::RebootLimit = 40000;
  game::ResetWells();
}

KeyFeeder::KeyFeeder(pc::Machine& m) : m_(m) {
  timer_ = m_.sched.Add("test-keys", [this](pc::Time) { Fire(); });
}

void KeyFeeder::Down(int key, pc::Time at) {
  events_.emplace(at, std::make_pair(key, true));
  Arm();
}

void KeyFeeder::Up(int key, pc::Time at) {
  events_.emplace(at, std::make_pair(key, false));
  Arm();
}

void KeyFeeder::Tap(int key, pc::Time at, pc::Time hold) {
  Down(key, at);
  Up(key, at + hold);
}

void KeyFeeder::Arm() {
  if (events_.empty()) {
    m_.sched.Cancel(timer_);
  } else {
    m_.sched.Set(timer_, events_.begin()->first);
  }
}

void KeyFeeder::Fire() {
  const pc::Time now = m_.sched.Now();
  while (!events_.empty() && events_.begin()->first <= now) {
    const auto [key, down] = events_.begin()->second;
    events_.erase(events_.begin());
    if (down) {
      m_.keyboard.KeyDown(key);
    } else {
      m_.keyboard.KeyUp(key);
    }
  }
  Arm();
}

GameRun::GameRun() : keys(run.machine()) {}

pc::RunResult GameRun::Go(const std::function<void()>& body) {
  return run.Go([&] {
    video::InitPalette();
    video::InitVideo();
    video::SetVideoMode(0x13);
    input::InstallKeyboard();
    shell::InstallTimer();
    body();
    shell::RestoreTimer();
    input::RestoreKeyboard();
  });
}

std::vector<uint8_t> ReadScreen() {
  std::vector<uint8_t> s(64000);
  pc::MemRead(s.data(), pc::Far{0xA000, 0}, 64000);
  return s;
}

std::array<uint8_t, 768> ReadDac() {
  std::array<uint8_t, 768> dac{};
  video::GetPalette(dac.data());
  return dac;
}

void FillRow(game::Well& w, int row, uint8_t colour, std::initializer_list<int> holes) {
  for (int c = 2; c <= 11; ++c) w.At(row, c) = colour;
  for (int c : holes) w.At(row, c) = 0;
}

std::string WellText(const game::Well& w) {
  std::string s;
  for (int r = 1; r <= game::kWellRows; ++r) {
    for (int c = 1; c <= game::kWellColumns; ++c) s += w.At(r, c) == 0 ? '.' : char('0' + w.At(r, c) % 10);
    s += '\n';
  }
  return s;
}

int Passes(int passes) {
  int n = 0;
  while (n < passes) {
    ++n;
    if (!game::GamePass()) break;
  }
  return n;
}

}  // namespace testsupport

namespace testsupport {

bool ScreenShowsWell(const std::vector<uint8_t>& screen, int p, const game::Well& w, std::string* why) {
  for (int r = 1; r <= 20; ++r) {
    for (int c = 2; c <= 11; ++c) {
      const uint8_t v = w.At(r, c);
      const int left = game::WellX[p] + 10 * (c - 2), top = 10 * r - 12;
      const std::pair<int, int> probes[] = {{0, 2}, {9, 9}, {5, 5}, {0, 9}};
      for (const auto& [dx, dy] : probes) {
        if (top + dy < 0) continue;
        const uint8_t expected = v == 0 ? 0 : uint8_t(game::BlockSprite[dy][dx] + v);
        const uint8_t got = Pixel(screen, left + dx, top + dy);
        if (got != expected) {
          if (why != nullptr)
            *why = "row " + std::to_string(r) + " column " + std::to_string(c) + ": pixel " + std::to_string(got) +
                   ", expected " + std::to_string(expected);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace testsupport
