// A small but complete Content that passes every check: each picture at a
// size its place allows, a 56-glyph font, two-block songs with one pattern
// each, short samples and texts. Tests break one item at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mkdat/content.h"
#include "mkdat/layout.h"

namespace testsupport {

inline mkdat::Picture FlatPicture(uint16_t w, uint16_t h, bool sixteen, uint8_t seed) {
  mkdat::Picture p;
  p.width = w;
  p.height = h;
  p.sixteen_colour = sixteen;
  p.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const size_t x = i % w, y = i / w;
    p.pixels[i] = uint8_t(((x / 16 + y / 16 + seed) % 3) + 1);  // large flat squares
  }
  for (int e = 0; e < 16; ++e) {
    p.palette[size_t(3 * e)] = uint8_t((e * 4 + seed) % 64);
    p.palette[size_t(3 * e + 1)] = uint8_t(e * 2);
    p.palette[size_t(3 * e + 2)] = uint8_t(63 - e);
  }
  return p;
}

// Font block: classes 6x8, 8x8, 2x8 and 6x10; glyph g uses class g % 4 + 1.
inline std::vector<uint8_t> FontBlock(int glyphs = 56) {
  std::vector<uint8_t> b(66, 0);
  b[0] = uint8_t(glyphs);
  b[1] = uint8_t(glyphs >> 8);
  const uint8_t w[4] = {6, 8, 2, 6}, h[4] = {8, 8, 8, 10};
  for (int c = 0; c < 4; ++c) {
    b[size_t(10 + c)] = w[c];
    b[size_t(14 + c)] = h[c];
  }
  for (int g = 0; g < 48; ++g) b[size_t(18 + g)] = 6;
  for (int g = 0; g < glyphs; ++g) {
    const int c = g % 4;
    b.push_back(uint8_t(c + 1));
    for (int k = 0; k < w[c] * h[c] / 2; ++k) b.push_back(uint8_t((g + k) % 2 ? 0x24 : 0x42));
  }
  return b;
}

inline std::vector<uint8_t> SongBlock(bool first) {
  std::vector<uint8_t> b;
  if (first) {
    b.push_back(6);  // speed
    b.push_back(1);  // instrument 1
    for (int k = 0; k < 11; ++k) b.push_back(uint8_t(k * 3));
    b.push_back(0);
  }
  b.push_back(2);  // two order entries: pattern 0, then back to entry 0
  b.push_back(0);
  b.push_back(0x80);
  const size_t offsets = b.size();
  b.resize(offsets + 64, 0);
  const size_t pattern = b.size();
  b[offsets] = uint8_t(pattern);
  b[offsets + 1] = uint8_t(pattern >> 8);
  b.resize(pattern + 2880, 0);
  for (int row = 0; row < 64; row += 4) {
    uint8_t* e = &b[pattern + size_t(row) * 45];
    e[0] = uint8_t(1 + row % 12);  // note
    e[1] = 4;                      // octave
    e[2] = 1;                      // instrument
  }
  return b;
}

inline mkdat::Content ValidContent() {
  mkdat::Content c;
  uint8_t seed = 0;
  for (const mkdat::ChunkSpec& s : mkdat::ChunkMap()) {
    if (s.source != mkdat::Source::kPicture) continue;
    const mkdat::Placement& p = s.placement;
    // The smallest size the place allows, but at least 16 x 16 where it may.
    uint16_t w = std::max<uint16_t>(p.min_width, std::min<uint16_t>(16, p.max_width));
    uint16_t h = std::max<uint16_t>(p.min_height, std::min<uint16_t>(16, p.max_height));
    if (std::string(s.name) == "title_logo") h = 10;  // clear of the panel headings
    c.pictures[s.name] = FlatPicture(w, h, seed % 2 == 1, seed);
    ++seed;
  }
  c.font_block = FontBlock();
  c.digit_glyphs.resize(605);
  for (size_t i = 0; i < 605; ++i) c.digit_glyphs[i] = uint8_t(i % 55 < 20 ? 1 : 10);
  for (int i = 0; i < 4; ++i) c.song_blocks[size_t(i)] = SongBlock(i % 2 == 0);
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 300 + 50 * i; ++k) c.samples[size_t(i)].push_back(uint8_t((k * (i + 3)) & 0x3F));
  }
  c.texts[0] = "HOW TO PLAY\r\n\r\nPRESS F1 (ONE PLAYER) OR F2.\r\n";
  c.texts[1] = "ABOUT PILEMAX\r\n";
  return c;
}

}  // namespace testsupport
