#include "host/display_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

void DisplaySize(int pic_w, int pic_h, int& w, int& h) {
  w = pic_w;
  h = pic_w * 3 / 4;
  if (w <= 0 || h <= 0) {
    w = std::max(pic_w, 1);
    h = std::max(pic_h, 1);
  }
}

Rect FillPicture(int pic_w, int pic_h, int win_w, int win_h) {
  if (pic_w <= 0 || pic_h <= 0 || win_w <= 0 || win_h <= 0) return Rect{};
  int lw = 0, lh = 0;
  DisplaySize(pic_w, pic_h, lw, lh);
  Rect r;
  if (int64_t(win_w) * lh <= int64_t(win_h) * lw) {  // the width limits
    r.w = win_w;
    r.h = std::max(1, int(int64_t(win_w) * lh / lw));
  } else {
    r.h = win_h;
    r.w = std::max(1, int(int64_t(win_h) * lw / lh));
  }
  r.x = (win_w - r.w) / 2;
  r.y = (win_h - r.h) / 2;
  return r;
}

Rect FitPicture(int pic_w, int pic_h, int win_w, int win_h) {
  if (pic_w <= 0 || pic_h <= 0 || win_w <= 0 || win_h <= 0) return Rect{};
  int lw = 0, lh = 0;
  DisplaySize(pic_w, pic_h, lw, lh);
  const int scale = std::min(win_w / lw, win_h / lh);
  Rect r;
  if (scale >= 1) {
    r.w = lw * scale;
    r.h = lh * scale;
  } else if (win_w * lh <= win_h * lw) {  // the width limits
    r.w = win_w;
    r.h = std::max(1, win_w * lh / lw);
  } else {
    r.h = win_h;
    r.w = std::max(1, win_h * lw / lh);
  }
  r.x = (win_w - r.w) / 2;
  r.y = (win_h - r.h) / 2;
  return r;
}

}  // namespace host

namespace host {

namespace {

// For each output position on one axis: the two source pixels it mixes and
// the second's weight in 1/256.
struct Tap {
  int a = 0, b = 0, wb = 0;
};

std::vector<Tap> Taps(int src, int dst) {
  std::vector<Tap> taps(size_t(std::max(dst, 0)));
  const int k = std::max(1, (dst + src - 1) / src);  // the whole factor
  const int64_t up = int64_t(src) * k;
  for (int x = 0; x < dst; ++x) {
    // Centre of output pixel x in the enlarged picture, in 1/256: the
    // linear filter's sample point, as a GPU's texture unit takes it.
    const int64_t u = ((2 * int64_t(x) + 1) * up * 256) / (2 * int64_t(dst)) - 128;
    const int64_t u0 = u < 0 ? 0 : u >> 8;
    const int64_t frac = u < 0 ? 0 : u & 255;
    const int64_t u1 = std::min(u0 + 1, up - 1);
    Tap& t = taps[size_t(x)];
    t.a = int(std::min(u0, up - 1) / k);
    t.b = int(u1 / k);
    t.wb = t.a == t.b ? 0 : int(frac);
  }
  return taps;
}

// Mixes two pixels of four 8-bit channels, b weighted by wb / 256.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t wb) {
  const uint32_t wa = 256 - wb;
  const uint32_t rb = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ga = ((((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb + 0x00800080u)) & 0xFF00FF00u;
  return rb | ga;
}

}  // namespace

void RowsShowing(int h, int dh, int r0, int r1, int& y0, int& y1) {
  y0 = dh;
  y1 = 0;
  if (h <= 0 || dh <= 0) return;
  const std::vector<Tap> rows = Taps(h, dh);
  for (int y = 0; y < dh; ++y) {
    const Tap& t = rows[size_t(y)];
    if ((t.a >= r0 && t.a <= r1) || (t.wb != 0 && t.b >= r0 && t.b <= r1)) {
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
}

void ChangedRows(const uint8_t* a, const uint8_t* b, size_t row_bytes, int h, int join, std::vector<RowSpan>& out) {
  out.clear();
  for (int y = 0; y < h; ++y) {
    const size_t at = size_t(y) * row_bytes;
    if (std::memcmp(a + at, b + at, row_bytes) == 0) continue;
    if (!out.empty() && y - out.back().last <= join) {
      out.back().last = y;
    } else {
      out.push_back(RowSpan{y, y});
    }
  }
}

void ScaleSharp(const uint8_t* rgb, int w, int h, uint32_t* dst, int dst_pitch_px, int dw, int dh, int rshift,
                int gshift, int bshift, uint32_t alpha_bits, int y0, int y1) {
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return;
  if (y1 < 0 || y1 > dh) y1 = dh;
  const std::vector<Tap> cols = Taps(w, dw), rows = Taps(h, dh);
  const bool sharp_across = std::all_of(cols.begin(), cols.end(), [](const Tap& t) { return t.wb == 0; });
  std::vector<uint32_t> packed(static_cast<size_t>(w));
  // One source row scaled across, in the output format.
  auto row_across = [&](int sy, uint32_t* out) {
    const uint8_t* s = rgb + size_t(sy) * size_t(w) * 3;
    for (int x = 0; x < w; ++x, s += 3) {
      packed[size_t(x)] = alpha_bits | (uint32_t(s[0]) << rshift) | (uint32_t(s[1]) << gshift) | (uint32_t(s[2]) << bshift);
    }
    if (sharp_across) {
      for (int x = 0; x < dw; ++x) out[x] = packed[size_t(cols[size_t(x)].a)];
    } else {
      for (int x = 0; x < dw; ++x) {
        const Tap& t = cols[size_t(x)];
        out[x] = Blend(packed[size_t(t.a)], packed[size_t(t.b)], uint32_t(t.wb));
      }
    }
  };
  std::vector<uint32_t> upper(static_cast<size_t>(dw)), lower(static_cast<size_t>(dw));
  int upper_row = -1, lower_row = -1;
  for (int y = y0; y < y1; ++y) {
    const Tap& t = rows[size_t(y)];
    uint32_t* out = dst + size_t(y - y0) * size_t(dst_pitch_px);
    if (t.wb == 0) {
      if (y > y0 && rows[size_t(y - 1)].wb == 0 && rows[size_t(y - 1)].a == t.a) {
        std::copy(out - dst_pitch_px, out - dst_pitch_px + dw, out);  // the same source row again
      } else {
        row_across(t.a, out);
      }
      continue;
    }
    if (upper_row != t.a) {
      row_across(t.a, upper.data());
      upper_row = t.a;
    }
    if (lower_row != t.b) {
      row_across(t.b, lower.data());
      lower_row = t.b;
    }
    for (int x = 0; x < dw; ++x) out[x] = Blend(upper[size_t(x)], lower[size_t(x)], uint32_t(t.wb));
  }
}

}  // namespace host
