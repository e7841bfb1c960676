#include "shell/fixture_data.h"

#include <stdexcept>
#include <string>

#include "mkdat/chunks.h"
#include "mkdat/layout.h"

namespace testsupport {

std::array<uint8_t, 768> FixtureMenuPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = uint8_t(i % 64);
    p[i * 3 + 1] = uint8_t((i + 21) % 64);
    p[i * 3 + 2] = uint8_t((i + 42) % 64);
  }
  return p;
}

namespace {

mkdat::Picture Solid(uint16_t w, uint16_t h, uint8_t colour) {
  mkdat::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * h, colour);
  for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t(i % 61);
  return p;
}

mkdat::Picture Heading(uint8_t base) {
  mkdat::Picture p = Solid(176, 55, 0);
  for (int y = 0; y < 55; ++y)
    for (int x = 0; x < 176; ++x) p.pixels[y * 176 + x] = uint8_t(base + (y / 11) * 16 + x / 11);
  return p;
}

void Place(std::vector<uint8_t>& file, const char* name, const std::vector<uint8_t>& unpacked) {
  const mkdat::ChunkSpec* spec = mkdat::FindChunk(name);
  if (spec == nullptr) throw std::runtime_error(std::string("no chunk ") + name);
  const std::vector<uint8_t> packed = mkdat::PackChunk(unpacked);
  if (packed.size() > spec->size) throw std::runtime_error(std::string("chunk too big: ") + name);
  std::copy(packed.begin(), packed.end() - 4, file.begin() + spec->offset);
  std::copy(packed.end() - 4, packed.end(), file.begin() + spec->offset + spec->size - 4);
}

}  // namespace

namespace {

std::vector<uint8_t> BuildFixture() {
  std::vector<uint8_t> file(mkdat::kDataFileSize, 0);

  mkdat::Picture backdrop = Solid(320, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) backdrop.pixels[y * 320 + x] = uint8_t(kBackdropBase + x / 32);
  const auto palette = FixtureMenuPalette();
  std::copy(palette.begin(), palette.end(), backdrop.palette.begin());
  Place(file, "menu_backdrop", mkdat::EncodeImage(backdrop));
  Place(file, "title_logo", mkdat::EncodeImage(Solid(kLogoWidth, kLogoHeight, kLogoColour)));
  Place(file, "hiscore_heading", mkdat::EncodeImage(Heading(kHeading1Base)));
  Place(file, "credits_heading", mkdat::EncodeImage(Heading(kHeading2Base)));
  for (const char* name : {"game_over", "four_row", "level_picture"})
    Place(file, name, mkdat::EncodeImage(Solid(88, 88, 5)));
  for (const char* name : {"pop1", "pop2", "pop3", "choice_marker", "hit1", "hit2", "hit3"})
    Place(file, name, mkdat::EncodeImage(Solid(16, 16, 7)));
  Place(file, "game_backdrop", mkdat::EncodeImage(Solid(320, 200, 6)));
  for (const char* name : {"song_1", "song_2", "song_3", "song_4", "sample_0", "sample_1", "sample_2", "sample_3",
                           "sample_4"})
    Place(file, name, std::vector<uint8_t>(200, 0x80));

  // The font: 49 glyphs of class 1, 2 x 2 pixels of colour 4.
  std::vector<uint8_t> font = {49, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2};
  font.resize(66, 6);
  for (int g = 0; g < 49; ++g) font.insert(font.end(), {1, 0x44, 0x44});
  std::copy(font.begin(), font.end(), file.begin() + 54038);
  return file;
}

}  // namespace

std::vector<uint8_t> FixtureDataFile() {
  static const std::vector<uint8_t> file = BuildFixture();  // packing takes a while: once per process
  return file;
}

}  // namespace testsupport
