#include "game/game_data.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mkdat/chunks.h"
#include "mkdat/layout.h"
#include "screens/highscores.h"
#include "shell/fixture_data.h"
#include "sound/config.h"

namespace testsupport {

namespace {

void Place(std::vector<uint8_t>& file, const char* name, const std::vector<uint8_t>& unpacked) {
  const mkdat::ChunkSpec* spec = mkdat::FindChunk(name);
  if (spec == nullptr) throw std::runtime_error(std::string("no chunk ") + name);
  const std::vector<uint8_t> packed = mkdat::PackChunk(unpacked);
  if (packed.size() > spec->size) throw std::runtime_error(std::string("chunk too big: ") + name);
  std::fill(file.begin() + spec->offset, file.begin() + spec->offset + spec->size, 0);
  std::copy(packed.begin(), packed.end() - 4, file.begin() + spec->offset);
  std::copy(packed.end() - 4, packed.end(), file.begin() + spec->offset + spec->size - 4);
}

std::vector<uint8_t> Build() {
  std::vector<uint8_t> file = testsupport::FixtureDataFile();
  const auto palette = GameFixturePalette();

  mkdat::Picture backdrop;
  backdrop.width = 320;
  backdrop.height = 200;
  backdrop.pixels.assign(320 * 200, kBackdropColour);
  for (int y = 0; y < 198; ++y) {
    for (int x = 0; x < 100; ++x) {
      backdrop.pixels[size_t(y) * 320 + 12 + x] = 0;
      backdrop.pixels[size_t(y) * 320 + 207 + x] = 0;
    }
  }
  std::copy(palette.begin(), palette.end(), backdrop.palette.begin());
  Place(file, "game_backdrop", mkdat::EncodeImage(backdrop));

  mkdat::Picture over;
  over.width = kGameOverWidth;
  over.height = kGameOverHeight;
  over.pixels.resize(size_t(kGameOverWidth) * kGameOverHeight);
  for (int y = 0; y < kGameOverHeight; ++y)
    for (int x = 0; x < kGameOverWidth; ++x) over.pixels[size_t(y) * kGameOverWidth + size_t(x)] = GameOverPixel(x, y);
  std::copy(palette.begin(), palette.end(), over.palette.begin());
  Place(file, "game_over", mkdat::EncodeImage(over));

  // The digit glyphs lie unpacked: 11 glyphs of 5 x 11.
  for (int k = 0; k < 11; ++k)
    for (int i = 0; i < 55; ++i) file[size_t(37168 + k * 55 + i)] = uint8_t(kDigitBase + k);
  return file;
}

}  // namespace

std::array<uint8_t, 768> GameFixturePalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[size_t(i) * 3] = uint8_t(i & 63);
    p[size_t(i) * 3 + 1] = uint8_t(i >> 2);
    p[size_t(i) * 3 + 2] = 0;
  }
  return p;
}

std::vector<uint8_t> GameFixtureDataFile() {
  static const std::vector<uint8_t> file = Build();
  return file;
}

std::vector<uint8_t> SilentSoundConfig() {
  std::vector<uint8_t> cfg(sound::kConfigHeader, sound::kConfigHeader + sizeof sound::kConfigHeader);
  for (uint8_t b : {0, 0, 0x20, 0x02, 5, 0, 1, 0}) cfg.push_back(b);
  return cfg;
}

std::vector<uint8_t> LowHighScoreFile() {
  std::vector<uint8_t> f(147, 0);
  const char head[] = "Norvalis 1995\r\n\x1a";  // and a 0
  std::copy(head, head + 16, f.begin());
  for (int i = 1; i <= 10; ++i) {
    uint8_t* e = f.data() + 17 + 13 * (i - 1);
    e[0] = 1;
    e[1] = uint8_t('Q' ^ screens::HighScoreKey[0]);
    e[11] = uint8_t(11 - i);
  }
  return f;
}

std::pair<std::string, int> HighScoreEntryOf(const std::vector<uint8_t>& file, int rank) {
  if (file.size() != 147) return {"?", -1};
  const uint8_t* e = file.data() + 17 + 13 * (rank - 1);
  std::string name;
  for (int k = 0; k < e[0] && k < 10; ++k) name += char(e[1 + k] ^ screens::HighScoreKey[k % 8]);
  return {name, e[11] | e[12] << 8};
}

std::string FrameShots(double first, int count, const std::string& name) {
  // Mode 13h scans a frame of 449 lines of 800 dots at 25.175 MHz.
  constexpr int64_t kFrameNs = 14268123;
  const int64_t start = int64_t(std::llround(first * 1e9));
  std::string args;
  char buf[128];
  for (int k = 0; k < count; ++k) {
    const int64_t t = start + k * kFrameNs;
    std::snprintf(buf, sizeof buf, " --shot %lld.%09lld=@/%s%03d.png", static_cast<long long>(t / 1000000000),
                  static_cast<long long>(t % 1000000000), name.c_str(), k);
    args += buf;
  }
  return args;
}

ShotFrame LoadFrame(const testsupport::ScratchDir& dir, const std::string& name) {
  ShotFrame f;
  const Picture pic = ReadPng(dir / name);
  if (!pic.ok) return f;
  f.width = pic.width;
  f.height = pic.height;
  f.dac.resize(pic.rgb.size());
  for (size_t i = 0; i < pic.rgb.size(); ++i) f.dac[i] = uint8_t(pic.rgb[i] >> 2);
  f.ok = true;
  return f;
}

int CellColour(const ShotFrame& f, int player, int row, int column) {
  const int x = game::WellX[player] + 10 * (column - 2) + 5;
  const int y = 10 * row - 12 + 5;
  const auto c = f.At(x, y);
  if (c[0] == 0 && c[1] == 0 && c[2] == 0) return 0;
  for (int n = 1; n <= 7; ++n) {
    const uint8_t* face = game::BlockColours[n - 1 + 7];
    bool full = true, half = true;
    for (int k = 0; k < 3; ++k) {
      full = full && c[size_t(k)] == face[k];
      half = half && c[size_t(k)] == face[k] / 2;
    }
    if (full || half) return n;
  }
  return -1;
}

game::Well WellOf(const ShotFrame& f, int player) {
  game::Well w{};
  for (int r = 1; r <= 20; ++r)
    for (int c = 2; c <= 11; ++c) w.At(r, c) = uint8_t(CellColour(f, player, r, c) & 0xFF);
  return w;
}

int GameIndexOf(std::array<uint8_t, 3> c, bool halved) {
  const auto p = GameFixturePalette();
  for (int i = 0; i < 256; ++i) {
    const int d = halved ? 2 : 1;
    if (p[size_t(i) * 3] / d == c[0] && p[size_t(i) * 3 + 1] / d == c[1] && p[size_t(i) * 3 + 2] / d == c[2]) return i;
  }
  return -1;
}

std::string DigitsAt(const ShotFrame& f, int x, int y, int count) {
  std::string s;
  for (int k = 0; k < count; ++k) {
    const int left = x + 7 * k;
    const int index = GameIndexOf(f.At(left, y));
    bool whole = index >= kDigitBase && index <= kDigitBase + 10;
    for (int dy = 0; dy < 11 && whole; ++dy)
      for (int dx = 0; dx < 5 && whole; ++dx)
        if (f.At(left + dx, y + dy) != f.At(left, y)) whole = false;
    s += !whole ? '?' : index == kDigitBase + 10 ? ':' : char('0' + index - kDigitBase);
  }
  return s;
}

}  // namespace testsupport

namespace testsupport {
std::string NumberFieldText(int value, int width) {
  std::string s = std::to_string(value);
  return std::string(size_t(std::max(0, width - int(s.size()))), ':') + s;
}
}  // namespace testsupport
