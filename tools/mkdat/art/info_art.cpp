// The info sequence's three pictures, each with its own palette.
//
// Logo (scene 1, drawn at (10, 240) of the 320 x 240 screen and seen in
// rows 14..213 when it stops): the name in chrome, ringed by a glow in
// colours 241..255 that run from left to right, so that the scene's
// highlight sweep passes over it as a wave of light.
// City (scene 2, smeared in at (13, 77)): a skyline over a river in colours
// below 40 on a sky of colour 0, where the rockets burst.
// Names (scene 3, slid in from the left at row 0): three signs beside the
// rows where the team's names are written.
#include <algorithm>
#include <cmath>

#include "mkdat/art/art.h"
#include "mkdat/art/canvas.h"
#include "mkdat/art/lettering.h"

namespace mkdat::art {

namespace {

bool Near(const Canvas& m, int x, int y, int r) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy <= r * r + 1 && m.Get(x + dx, y + dy)) return true;
  return false;
}

Canvas Logo(const Sheet& letters, const Sheet& font) {
  Canvas c(300, 200, 0);
  Canvas name = TextMask(letters, "PILEMAX", 4, 2);
  int nx = (c.width() - name.width()) / 2, ny = 52;
  Canvas m(c.width(), c.height());
  m.Blit(name, nx, ny);
  // Glow ring (three pixels out), the extruded depth, the outline, then the
  // chrome faces in bands of four rows.
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (!m.Get(x, y) && Near(m, x, y, 4)) c.Put(x, y, uint8_t(241 + std::min(14, (x - nx + 4) * 15 / (name.width() + 8))));
  for (int d = 4; d >= 1; --d)
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x)
        if (m.Get(x - d, y - d) && !m.Get(x, y)) c.Put(x, y, d > 2 ? 74 : 75);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (!m.Get(x, y) && Near(m, x, y, 1) && c.Get(x, y) != 74 && c.Get(x, y) != 75) c.Put(x, y, 73);
  PaintMask(c, name, nx, ny, [&](int, int my) { return 64 + my / 4; });
  auto small = [&](const std::string& text, int y) {
    Canvas t = SmallTextMask(font, text);
    int x = (c.width() - t.width()) / 2;
    for (int ty = 0; ty < t.height(); ++ty)
      for (int tx = 0; tx < t.width(); ++tx)
        if (t.Get(tx, ty) && !t.Get(tx + 1, ty + 1)) c.Put(x + tx + 1, y + ty + 1, 81);
    PaintMask(c, t, x, y, [](int, int) { return 80; });
  };
  small("NORVALIS PRESENTS", 24);
  small("THE BUILDING OF A MASTERPIECE", 110);
  // A row of the game's blocks along the bottom.
  const char* row = "1122233344455566677711122233344";
  for (int k = 0; k < 30; ++k) {
    int hue = row[k] - '0', x0 = k * 10, y0 = 160;
    uint8_t light = uint8_t(8 + 3 * (hue - 1));
    c.Fill(x0, y0, x0 + 10, y0 + 10, uint8_t(light + 1));
    c.Fill(x0, y0, x0 + 9, y0 + 1, light);
    c.Fill(x0, y0, x0 + 1, y0 + 9, light);
    c.Fill(x0 + 9, y0, x0 + 10, y0 + 10, uint8_t(light + 2));
    c.Fill(x0, y0 + 9, x0 + 10, y0 + 10, uint8_t(light + 2));
  }
  small("1995", 180);
  return c;
}

Canvas City(const Sheet& s) {
  const int w = 306, h = 123, water = s.param("water"), shore = h - water;
  Canvas c(w, h, 0);
  Noise n(uint32_t(s.param("seed")));
  int x = 0;
  while (x < w) {
    int bw = 14 + 2 * n.Below(8), bh = 18 + n.Below(58);
    if (n.Below(5) == 0) bh += 20;
    uint8_t shade = uint8_t(1 + n.Below(3));
    int top = shore - bh;
    c.Fill(x, top, std::min(x + bw, w), shore, shade);
    if (bh > 60) {  // a mast with its light
      c.Fill(x + bw / 2, top - 8, x + bw / 2 + 1, top, shade);
      c.Put(x + bw / 2, top - 9, 10);
    }
    // Windows: two pixels wide, on floors of four rows; whole floors lit or
    // dark, a few lit windows on dark floors.
    for (int fy = top + 3; fy + 2 < shore - 2; fy += 4) {
      bool lit = n.Below(3) != 0;
      for (int wx = x + 2; wx + 2 <= std::min(x + bw - 2, w); wx += 4)
        if (lit || n.Below(9) == 0) c.Fill(wx, fy, wx + 2, fy + 2, n.Below(6) == 0 ? 9 : 8);
    }
    x += bw + (n.Below(4) == 0 ? 2 + n.Below(4) : 0);
  }
  // The river at night: the sky's own colour (so the 13 columns left of the
  // picture, which stay colour 0, read as the same sky and water), with the
  // city mirrored in it, foreshortened (two rows of city to a row of water)
  // and broken by ripples: the buildings a shade lighter than the water,
  // their lit windows as gold and orange streaks that grow dimmer and more
  // broken towards the bottom, and a sparse glitter of the sky's light.
  for (int y = shore; y < h; ++y) {
    const int k = y - shore;
    for (int xx = 0; xx < w; ++xx) {
      // Ripples: the mirror image sways by a pixel, in bands that drift
      // along the river.
      const int sway = ((xx / 6 + k * 2) % 4 == 0) ? 1 : ((xx / 6 + k) % 5 == 0 ? -1 : 0);
      const int sx = std::clamp(xx + sway, 0, w - 1);
      const int src = shore - 1 - k * 2;
      // A window reflects over the two rows of water under its own row and
      // the next, so each one leaves a short vertical streak.
      uint8_t v = src >= 0 ? c.Get(sx, src) : 0;
      const uint8_t v2 = src - 1 >= 0 ? c.Get(sx, src - 1) : 0;
      if (v2 == 8 || v2 == 9) v = v2;
      uint8_t out = 12;
      if (k == 0 && v != 0) out = 13;  // the embankment's edge under the buildings
      else if (v == 1 || v == 2) out = 5;
      else if (v == 3) out = 6;
      else if (v == 8 || v == 9) {
        const bool broken = k > 6 && (xx + k * 3) % (k > 12 ? 3 : 5) == 0;
        if (broken) out = 6;
        else if (k > 12) out = 15;
        else out = v == 9 ? 14 : 11;
      } else if (v == 10) out = 14;  // the masts' red lights
      if (out == 12 && (xx * 7 + k * 13) % 53 == 0) out = 13;
      c.Put(xx, y, out);
    }
  }
  return c;
}

Canvas Names() {
  Canvas c(104, 200, 0);
  // Divider glow at the right edge.
  for (int y = 0; y < 200; ++y) {
    int d = std::abs(y - 100);
    uint8_t v = uint8_t(27 - std::min(7, d / 14));
    c.Put(100, y, v);
    c.Put(101, y, uint8_t(std::max(20, v - 3)));
  }
  // Code: a monitor with lines of code, beside rows 32..53.
  {
    int x0 = 44, y0 = 24;
    c.Bevel(x0, y0, x0 + 40, y0 + 30, 1, 5, 3);
    c.Fill(x0 + 4, y0 + 4, x0 + 36, y0 + 24, 6);
    int lens[5] = {18, 12, 22, 8, 16};
    for (int l = 0; l < 5; ++l) {
      int indent = (l == 1 || l == 2) ? 4 : 0;
      c.Fill(x0 + 6 + indent, y0 + 6 + 4 * l, x0 + 6 + indent + lens[l], y0 + 8 + 4 * l, l == 4 ? 8 : 7);
    }
    c.Fill(x0 + 30, y0 + 26, x0 + 34, y0 + 27, 7);
    c.Fill(x0 + 16, y0 + 30, x0 + 24, y0 + 33, 3);
    c.Bevel(x0 + 8, y0 + 33, x0 + 32, y0 + 36, 1, 5, 3);
  }
  // Tunes: two notes on a beam, beside row 104.
  {
    auto head = [&](int cx, int cy) {
      for (int y = -3; y <= 3; ++y)
        for (int x = -5; x <= 5; ++x)
          if (x * x * 9 + y * y * 25 <= 225 - 6 * x * y) c.Put(cx + x, cy + y, (x < 0 && y < 0) ? 9 : 10);
    };
    head(52, 118);
    head(76, 114);
    c.Fill(56, 92, 59, 118, 10);
    c.Fill(80, 88, 83, 114, 10);
    for (int k = 0; k < 6; ++k) c.Fill(56, 92 + k - (k / 2) * 0, 83, 93 + k, 9);
    for (int x = 56; x < 83; ++x)
      for (int k = 0; k < 6; ++k) c.Put(x, 92 - (x - 56) * 4 / 27 + k, k < 2 ? 9 : 10);
    c.Fill(56, 92, 83, 88, 0);
  }
  // Graphics: a painter's board with dabs of colour and a brush, beside
  // row 164.
  {
    int cx = 62, cy = 168;
    for (int y = -14; y <= 14; ++y)
      for (int x = -22; x <= 22; ++x) {
        int d = x * x * 196 + y * y * 484;
        if (d <= 196 * 484) {
          bool hole = (x + 10) * (x + 10) + (y - 5) * (y - 5) <= 16;
          if (!hole) c.Put(cx + x, cy + y, y < -8 + x / 4 ? 11 : 12);
        }
      }
    int dabs[5][3] = {{-8, -7, 13}, {3, -9, 14}, {13, -5, 15}, {14, 5, 16}, {4, 8, 17}};
    for (auto& d : dabs)
      for (int y = -2; y <= 2; ++y)
        for (int x = -3; x <= 3; ++x)
          if (x * x + y * y <= 6) c.Put(cx + d[0] + x, cy + d[1] + y, uint8_t(d[2]));
    for (int k = 0; k < 26; ++k) {
      int x = cx + 6 + k, y = cy + 12 - k;
      c.Put(x, y, k < 6 ? 19 : 18);
      c.Put(x + 1, y, k < 6 ? 19 : 18);
    }
  }
  return c;
}

}  // namespace

void BuildInfoPictures(const std::string& data_dir, Content& out) {
  Sheet letters = LoadSheet(data_dir + "/pictures/display_font.txt");
  Sheet font = LoadSheet(data_dir + "/font/font.txt");
  Sheet logo = LoadSheet(data_dir + "/pictures/info.txt");
  Sheet city = LoadSheet(data_dir + "/pictures/fireworks.txt");
  Sheet names = LoadSheet(data_dir + "/pictures/names.txt");
  std::array<uint8_t, 768> p1{}, p2{}, p3{};
  logo.ApplyPalette(p3);
  city.ApplyPalette(p2);
  names.ApplyPalette(p1);
  out.pictures["info3"] = ToPicture(Logo(letters, font), p3);
  out.pictures["info2"] = ToPicture(City(city), p2);
  out.pictures["info1"] = ToPicture(Names(), p1);
}

}  // namespace mkdat::art
