// The one-pass sharp scaling of the window: the same picture as whole-
// multiple enlarging followed by linear filtering, in the renderer's pixel
// format, and a partial update that touches exactly the rows a change shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/display_layout.h"

namespace {

std::vector<uint8_t> Picture(int w, int h, int seed) {
  std::vector<uint8_t> v(size_t(w) * size_t(h) * 3);
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  for (uint8_t& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 23);
  }
  return v;
}

std::vector<uint32_t> Scale(const std::vector<uint8_t>& pic, int w, int h, int dw, int dh) {
  std::vector<uint32_t> out(size_t(dw) * size_t(dh), 0xDEADBEEF);
  host::ScaleSharp(pic.data(), w, h, out.data(), dw, dw, dh, 16, 8, 0, 0xFF000000u);
  return out;
}

// The two-pass reference in floating point: nearest to k x the picture,
// then a linear filter sampling at pixel centres (edges clamped).
double Reference(const std::vector<uint8_t>& pic, int w, int h, int dw, int dh, int x, int y, int c) {
  const int kx = (dw + w - 1) / w, ky = (dh + h - 1) / h;
  auto axis = [](int o, int n, int up, int k, int& a, int& b, double& f) {
    double u = (o + 0.5) * up / n - 0.5;
    if (u < 0) u = 0;
    const int u0 = int(std::floor(u));
    f = u - u0;
    a = std::min(u0, up - 1) / k;
    b = std::min(u0 + 1, up - 1) / k;
  };
  int xa, xb, ya, yb;
  double fx, fy;
  axis(x, dw, w * kx, kx, xa, xb, fx);
  axis(y, dh, h * ky, ky, ya, yb, fy);
  auto px = [&](int sx, int sy) { return double(pic[(size_t(sy) * size_t(w) + size_t(sx)) * 3 + size_t(c)]); };
  const double top = px(xa, ya) * (1 - fx) + px(xb, ya) * fx;
  const double bottom = px(xa, yb) * (1 - fx) + px(xb, yb) * fx;
  return top * (1 - fy) + bottom * fy;
}

TEST(ScaleSharp, MatchesEnlargingThenFilteringForTheWindowSizes) {
  struct Case {
    int w, h, dw, dh;
  } cases[] = {{320, 200, 960, 720}, {320, 200, 640, 480}, {320, 240, 960, 720}, {640, 480, 640, 480},
               {320, 200, 1000, 750}, {320, 200, 300, 225}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.dw << "x" << c.dh);
    const std::vector<uint8_t> pic = Picture(c.w, c.h, c.dw);
    const std::vector<uint32_t> out = Scale(pic, c.w, c.h, c.dw, c.dh);
    double worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        const uint32_t p = out[size_t(y) * size_t(c.dw) + size_t(x)];
        ASSERT_EQ(p >> 24, 0xFFu);
        const int got[3] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - Reference(pic, c.w, c.h, c.dw, c.dh, x, y, k)));
      }
    }
    EXPECT_LE(worst, 2.0);
  }
}

TEST(ScaleSharp, WholeMultiplesCopyPixelsExactlyInTheGivenFormat) {
  const std::vector<uint8_t> pic = Picture(320, 240, 7);
  std::vector<uint32_t> out(960 * 720);
  host::ScaleSharp(pic.data(), 320, 240, out.data(), 960, 960, 720, 0, 8, 16, 0);  // blue high: ABGR order
  for (int y = 0; y < 720; y += 7) {
    for (int x = 0; x < 960; x += 5) {
      const uint8_t* s = &pic[(size_t(y / 3) * 320 + size_t(x / 3)) * 3];
      EXPECT_EQ(out[size_t(y) * 960 + size_t(x)], uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16);
    }
  }
}

TEST(ScaleSharp, AChangedRowIsRedrawnOnlyWhereItShows) {
  const int w = 320, h = 200, dw = 960, dh = 720;
  const std::vector<uint8_t> a = Picture(w, h, 1);
  for (int changed : {0, 57, 58, 199}) {
    SCOPED_TRACE(changed);
    std::vector<uint8_t> b = a;
    for (int x = 0; x < w * 3; ++x) b[size_t(changed) * w * 3 + size_t(x)] ^= 0x5A;
    int y0 = 0, y1 = 0;
    host::RowsShowing(h, dh, changed, changed, y0, y1);
    ASSERT_LT(y0, y1);
    std::vector<uint32_t> partial = Scale(a, w, h, dw, dh);
    host::ScaleSharp(b.data(), w, h, partial.data() + size_t(y0) * dw, dw, dw, dh, 16, 8, 0, 0xFF000000u, y0, y1);
    EXPECT_EQ(partial, Scale(b, w, h, dw, dh));
    EXPECT_LE(y1 - y0, 6);  // about 3.6 rows, and the blends on either side
  }
}

TEST(ChangedRows, FindsEachRunOfChangedRowsAndJoinsNearOnes) {
  const int w = 4, h = 12;
  const size_t row = size_t(w) * 3;
  const std::vector<uint8_t> a = Picture(w, h, 3);
  auto with_changes = [&](std::initializer_list<int> rows) {
    std::vector<uint8_t> b = a;
    for (int r : rows) b[size_t(r) * row + row - 1] ^= 1;  // the last byte of the row only
    return b;
  };
  using Spans = std::vector<host::RowSpan>;
  struct Case {
    std::initializer_list<int> rows;
    int join;
    Spans want;
  } cases[] = {
      {{}, 1, {}},
      {{0}, 1, {{0, 0}}},
      {{11}, 1, {{11, 11}}},
      {{2, 3, 4, 9}, 1, {{2, 4}, {9, 9}}},
      {{2, 4}, 1, {{2, 2}, {4, 4}}},
      {{2, 4}, 2, {{2, 4}}},
      {{0, 11}, 11, {{0, 11}}},
      {{0, 11}, 10, {{0, 0}, {11, 11}}},
  };
  Spans got{{5, 5}};  // what it held before is replaced
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = with_changes(c.rows);
    host::ChangedRows(a.data(), b.data(), row, h, c.join, got);
    EXPECT_EQ(got, c.want) << "join " << c.join << ", " << c.rows.size() << " rows changed";
  }
}

TEST(ChangedRows, RedrawingEachRunGivesTheWholePicture) {
  const int w = 320, h = 200, dw = 960, dh = 720;
  const size_t row = size_t(w) * 3;
  const std::vector<uint8_t> a = Picture(w, h, 5);
  std::vector<uint8_t> b = a;
  for (int r : {0, 1, 40, 57, 120, 121, 122, 199}) b[size_t(r) * row + size_t(r % w) * 3] ^= 0x80;
  std::vector<host::RowSpan> spans;
  host::ChangedRows(a.data(), b.data(), row, h, 4, spans);
  ASSERT_EQ(spans.size(), 5u);
  std::vector<uint32_t> out = Scale(a, w, h, dw, dh);
  for (const host::RowSpan& s : spans) {
    int y0 = 0, y1 = 0;
    host::RowsShowing(h, dh, s.first, s.last, y0, y1);
    host::ScaleSharp(b.data(), w, h, out.data() + size_t(y0) * dw, dw, dw, dh, 16, 8, 0, 0xFF000000u, y0, y1);
  }
  EXPECT_EQ(out, Scale(b, w, h, dw, dh));
}

}  // namespace
