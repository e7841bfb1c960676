// mkicon --data DIR --out DIR: draws the desktop icon from the game's logo
// picture (its chrome "P" over a row of the game's blocks) and writes it as
// OUT/pilemax-N.png for every size N of the desktop's icon theme.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/image_file.h"
#include "mkdat/art/art.h"
#include "mkdat/content.h"

namespace {

constexpr int kBase = 64;  // the drawn icon; every size is resampled from it
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

struct Rgb {
  std::vector<uint8_t> px;  // kBase x kBase x 3
  uint8_t* at(int x, int y) { return &px[size_t(y * kBase + x) * 3]; }
};

// The picture's colour at (x, y), 6-bit DAC values widened as the VGA's are.
void Colour(const mkdat::Picture& p, int x, int y, uint8_t out[3]) {
  const uint8_t v = p.pixels[size_t(y) * p.width + size_t(x)];
  for (int k = 0; k < 3; ++k) {
    const uint8_t c = p.palette[size_t(v) * 3 + size_t(k)];
    out[k] = uint8_t(c << 2 | c >> 4);
  }
}

bool Ink(const mkdat::Picture& p, int x, int y) {
  uint8_t c[3];
  Colour(p, x, y, c);
  return c[0] | c[1] | c[2];
}

bool ColumnInk(const mkdat::Picture& p, int x, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    if (Ink(p, x, y)) return true;
  return false;
}

bool RowInk(const mkdat::Picture& p, int y, int x0, int x1) {
  for (int x = x0; x < x1; ++x)
    if (Ink(p, x, y)) return true;
  return false;
}

// Box-filter resampling: every target pixel averages the source area it covers.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& src, int n) {
  std::vector<uint8_t> out(size_t(n) * size_t(n) * 3);
  for (int ty = 0; ty < n; ++ty) {
    for (int tx = 0; tx < n; ++tx) {
      const double x0 = double(tx) * kBase / n, x1 = double(tx + 1) * kBase / n;
      const double y0 = double(ty) * kBase / n, y1 = double(ty + 1) * kBase / n;
      double sum[3] = {0, 0, 0}, area = 0;
      for (int sy = int(y0); sy < kBase && sy < y1; ++sy) {
        const double h = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        for (int sx = int(x0); sx < kBase && sx < x1; ++sx) {
          const double w = std::min(x1, sx + 1.0) - std::max(x0, double(sx));
          for (int k = 0; k < 3; ++k) sum[k] += w * h * src[size_t(sy * kBase + sx) * 3 + size_t(k)];
          area += w * h;
        }
      }
      for (int k = 0; k < 3; ++k) out[size_t(ty * n + tx) * 3 + size_t(k)] = uint8_t(sum[k] / area + 0.5);
    }
  }
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: mkicon --data DIR --out DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir, out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (data_dir.empty() || out_dir.empty()) return Usage();

  mkdat::Content content;
  try {
    mkdat::art::BuildInfoPictures(data_dir, content);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicon: reading %s: %s\n", data_dir.c_str(), e.what());
    return 1;
  }
  const mkdat::Picture& logo = content.pictures["info3"];
  // The name's band lies between the two lines of small print, rows 40..99;
  // its first letter is the first run of columns with ink there.
  const int band0 = 40, band1 = std::min<int>(100, logo.height);
  int px0 = 0;
  while (px0 < logo.width && !ColumnInk(logo, px0, band0, band1)) ++px0;
  int px1 = px0;
  while (px1 < logo.width && ColumnInk(logo, px1, band0, band1)) ++px1;
  int py0 = band0;
  while (py0 < band1 && !RowInk(logo, py0, px0, px1)) ++py0;
  int py1 = py0;
  while (py1 < band1 && RowInk(logo, py1, px0, px1)) ++py1;
  // The row of blocks: the first inked rows below the small print at the
  // picture's left edge.
  int by0 = 120;
  while (by0 < logo.height && !Ink(logo, 2, by0)) ++by0;
  int by1 = by0;
  while (by1 < logo.height && Ink(logo, 2, by1)) ++by1;
  const int pw = px1 - px0, ph = py1 - py0, bh = by1 - by0;
  if (pw <= 0 || ph <= 0 || bh <= 0 || pw > kBase - 4 || ph + bh + 4 > kBase || logo.width < kBase) {
    std::fprintf(stderr, "mkicon: the logo picture has no letter and block row that fit a %d-pixel icon\n", kBase);
    return 1;
  }

  Rgb icon{std::vector<uint8_t>(size_t(kBase * kBase * 3), 0)};
  const int ox = (kBase - pw) / 2, oy = (kBase - bh - ph) / 2;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) Colour(logo, px0 + x, py0 + y, icon.at(ox + x, oy + y));
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < kBase; ++x) Colour(logo, x, by0 + y, icon.at(x, kBase - bh + y));

  for (int n : kSizes) {
    const std::vector<uint8_t> rgb = n == kBase ? icon.px : Resample(icon.px, n);
    const std::string path = out_dir + "/pilemax-" + std::to_string(n) + ".png";
    if (!host::WritePng(path, rgb.data(), n, n)) {
      std::fprintf(stderr, "mkicon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
