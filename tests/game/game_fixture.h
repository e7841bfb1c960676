// Runs pieces of the game on a fresh emulated PC in mode 13h with the
// program's keyboard handler and 50 Hz timer installed, with key events that
// a test can schedule while its body runs, and helpers to read the screen,
// the DAC and the wells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/well.h"
#include "pc/machine.h"
#include "support/support.h"

namespace testsupport {

// The program's module state as a fresh run has it when the menu calls the
// game: default options, no pictures, a known random seed, no keys held.
void ResetProgramState(uint8_t players);

// Key events at virtual times, schedulable from inside a running body.
class KeyFeeder {
 public:
  explicit KeyFeeder(pc::Machine& m);
  void Down(int key, pc::Time at);
  void Up(int key, pc::Time at);
  // Down at `at`, up `hold` later.
  void Tap(int key, pc::Time at, pc::Time hold = 40 * pc::kMillisecond);

 private:
  void Arm();
  void Fire();
  pc::Machine& m_;
  pc::Scheduler::Id timer_;
  std::multimap<pc::Time, std::pair<int, bool>> events_;
};

class GameRun {
 public:
  GameRun();
  // Runs `body` after mode 13h, the keyboard handler and the timer are set up.
  pc::RunResult Go(const std::function<void()>& body);
  pc::Machine& machine() { return run.machine(); }
  testsupport::Run run;
  KeyFeeder keys;
};

// Inside a body: the 64,000 bytes of the mode 13h screen, and the DAC.
std::vector<uint8_t> ReadScreen();
std::array<uint8_t, 768> ReadDac();
inline uint8_t Pixel(const std::vector<uint8_t>& screen, int x, int y) { return screen[size_t(y) * 320 + size_t(x)]; }

// Fills interior columns 2..11 of a well row with `colour`, leaving the
// columns in `holes` empty.
void FillRow(game::Well& w, int row, uint8_t colour, std::initializer_list<int> holes = {});
// The well as text, one line per row 1..24: '.' empty, digits for blocks.
std::string WellText(const game::Well& w);

// Runs `passes` game loop passes (or until the game ends); returns the
// number run.
int Passes(int passes);

}  // namespace testsupport

namespace testsupport {
// Whether every interior cell of player p's well shows on `screen` as
// DrawWell paints it (checked at each square's corners and centre); the
// first mismatch is described in `why`.
bool ScreenShowsWell(const std::vector<uint8_t>& screen, int p, const game::Well& w, std::string* why = nullptr);
}  // namespace testsupport
