// A data file for whole-program game runs: the spine's fixture with a game
// backdrop whose wells are black, a patterned game-over picture, digit
// glyphs that name themselves and a game palette in which every index has a
// colour of its own, so that a picture taken by pilemax-headless can be
// read back cell by cell and digit by digit. Also readers of the pictures
// the runner takes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/well.h"
#include "support/support.h"

namespace testsupport {

constexpr uint8_t kBackdropColour = 100;  // everything outside the wells
constexpr uint8_t kDigitBase = 30;        // digit glyph k is colour 30 + k (10 the blank)
constexpr uint16_t kGameOverWidth = 60, kGameOverHeight = 40;
// Game-over pixel (x, y): 20 + (x + 2y) % 50, all below the dimmed range.
inline uint8_t GameOverPixel(int x, int y) { return uint8_t(20 + (x + 2 * y) % 50); }

// The game palette (the game-over picture's): entry i is (i & 63, i >> 2, 0).
std::array<uint8_t, 768> GameFixturePalette();
std::vector<uint8_t> GameFixtureDataFile();
// A high-score file whose ten entries score 10 down to 1, so any game ranks.
std::vector<uint8_t> LowHighScoreFile();
// Sound settings with digital sound and FM music both off (port 220h, IRQ 5,
// DMA 1): with this pilemax.cfg the start asks nothing and the game is silent.
std::vector<uint8_t> SilentSoundConfig();
// Script lines that skip the info sequence the program plays before the
// menu: a short Esc while its first scene runs (held longer, it would still
// be down when the menu first looks and end the program). The menu is up
// well before 2 s.
inline constexpr const char* kSkipInfo = "1 tap ESC\n";
// Reads back entry `rank` of a high-score file: name and score.
std::pair<std::string, int> HighScoreEntryOf(const std::vector<uint8_t>& file, int rank);

// "--shot T=@/NAME.png" for `count` consecutive frames from time `first`
// (seconds), named NAME000.png, NAME001.png ...
std::string FrameShots(double first, int count, const std::string& name);

// A picture as 6-bit DAC values per pixel.
struct ShotFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> dac;  // r, g, b per pixel, 0..63
  bool ok = false;
  std::array<uint8_t, 3> At(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {dac[i], dac[i + 1], dac[i + 2]};
  }
};
ShotFrame LoadFrame(const testsupport::ScratchDir& dir, const std::string& name);

// The colour number (0 empty, 1..7) a well cell shows, judged by its face
// colour at full or half brightness; -1 for anything else.
int CellColour(const ShotFrame& f, int player, int row, int column);
// The well as the frame shows it (rows 1..20, columns 2..11 meaningful).
game::Well WellOf(const ShotFrame& f, int player);
// A number field: the digits and ':' for blanks, '?' for anything else.
std::string DigitsAt(const ShotFrame& f, int x, int y, int count);
// The palette index whose game-palette colour (or its half) `c` is, or -1.
int GameIndexOf(std::array<uint8_t, 3> c, bool halved = false);

}  // namespace testsupport

namespace testsupport {
// `value` right-aligned in `width` characters with ':' for the blanks.
std::string NumberFieldText(int value, int width);
}  // namespace testsupport
