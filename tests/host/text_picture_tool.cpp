// Reads a picture of the 80 x 25 text screen back into text, for the
// window tests: pilemax_text_picture [--fuzzy] FILE.ppm
//
// The picture (binary PPM, any size: the window's or a screenshot's) is
// sampled at the centre of each of the 720 x 400 dots; each 9 x 16 cell
// splits into its darker and lighter dots, and the 8 x 16 glyph it shows is
// looked up in the code page 437 font. A cell that is no glyph exactly (the
// cursor's lines across it, a scaled and filtered picture) prints '?', or
// with --fuzzy the glyph that differs in the fewest dots. Prints 25 lines
// in UTF-8, trailing blanks removed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/cp437_font.h"

namespace {

bool ReadPpm(const char* path, std::vector<uint8_t>& rgb, int& w, int& h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0 || w > 16384 ||
      h > 16384) {
    return false;
  }
  in.get();
  rgb.resize(size_t(w) * size_t(h) * 3);
  return bool(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
}

}  // namespace

int main(int argc, char** argv) {
  bool fuzzy = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--fuzzy") {
      fuzzy = true;
    } else {
      file = argv[i];
    }
  }
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (file == nullptr || !ReadPpm(file, rgb, w, h)) {
    std::fprintf(stderr, "usage: pilemax_text_picture [--fuzzy] FILE.ppm (binary PPM)\n");
    return 2;
  }
  auto luma = [&](int dx, int dy) {
    const int x = int((int64_t(dx) * 2 + 1) * w / (720 * 2));
    const int y = int((int64_t(dy) * 2 + 1) * h / (400 * 2));
    const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return int(p[0]) * 30 + int(p[1]) * 59 + int(p[2]) * 11;
  };
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      int lo = 1 << 30, hi = -1;
      int l[16][8];
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          l[y][x] = luma(col * 9 + x, row * 16 + y);
          lo = std::min(lo, l[y][x]);
          hi = std::max(hi, l[y][x]);
        }
      }
      uint8_t bits[16] = {};
      if (hi - lo > 2000) {  // two colours (else a blank cell)
        const int mid = (lo + hi) / 2;
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 8; ++x) {
            if (l[y][x] > mid) bits[y] |= uint8_t(0x80 >> x);
          }
        }
      }
      int best = -1, best_diff = 1 << 30;
      for (int c = 0; c < 256; ++c) {
        int diff = 0;
        for (int y = 0; y < 16; ++y) diff += __builtin_popcount(unsigned(bits[y] ^ host::kCp437Font8x16[c][y]));
        // The blank of 00h, 20h and FFh reads as a space.
        if (diff < best_diff || (diff == best_diff && c == 0x20)) {
          best_diff = diff;
          best = c;
        }
      }
      if (best == 0 || best == 0xFF) best = 0x20;
      if (best_diff != 0 && !fuzzy) {
        line += '?';
      } else {
        host::AppendUtf8(line, host::Cp437ToUnicode(uint8_t(best)));
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << "\n";
  }
  return 0;
}
