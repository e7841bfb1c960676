// Test-side rendering of the pictures as the program shows them: a mode 13h
// screen with a palette, DrawText with the built font block, and PNG output.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/image_file.h"
#include "mkdat/content.h"
#include "mkdat/font/font_layout.h"

namespace testsupport {

struct Screen {
  int width = 320, height = 200;
  std::vector<uint8_t> px = std::vector<uint8_t>(320 * 200, 0);
  std::array<uint8_t, 768> palette{};

  Screen() = default;
  Screen(int w, int h) : width(w), height(h), px(size_t(w * h), 0) {}
  uint8_t Get(int x, int y) const { return px[size_t(y * width + x)]; }
  void Put(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) px[size_t(y * width + x)] = c;
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c);
  }
  void Draw(const mkdat::Picture& p, int x, int y) {
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c) Put(x + c, y + r, p.pixels[size_t(r * p.width + c)]);
  }
  void SetColour(int i, int r, int g, int b) {
    palette[size_t(i * 3)] = uint8_t(r); palette[size_t(i * 3 + 1)] = uint8_t(g); palette[size_t(i * 3 + 2)] = uint8_t(b);
  }
  void UsePalette(const std::array<uint8_t, 768>& p, int first = 0, int last = 255) {
    for (int i = first * 3; i < (last + 1) * 3; ++i) palette[size_t(i)] = p[size_t(i)];
  }
  bool WritePng(const std::string& path, int zoom = 2) const {
    std::vector<uint8_t> rgb(size_t(width * zoom * height * zoom * 3));
    for (int y = 0; y < height * zoom; ++y)
      for (int x = 0; x < width * zoom; ++x) {
        uint8_t v = Get(x / zoom, y / zoom);
        for (int k = 0; k < 3; ++k) {
          int c = palette[size_t(v * 3 + k)];
          rgb[size_t((y * width * zoom + x) * 3 + k)] = uint8_t(c * 255 / 63);
        }
      }
    return host::WritePng(path, rgb.data(), width * zoom, height * zoom);
  }
};

// The font block read back into glyph slots, as LoadFont does.
struct Font {
  struct Glyph { int w = 0, h = 0; std::vector<uint8_t> px; };
  std::vector<Glyph> glyphs;
  explicit Font(const std::vector<uint8_t>& b) {
    int n = b[0] | b[1] << 8;
    size_t at = 66;
    for (int g = 0; g < n; ++g) {
      int cls = b[at++];
      Glyph gl;
      gl.w = b[size_t(9 + cls)];
      gl.h = b[size_t(13 + cls)];
      for (int i = 0; i < gl.w * gl.h / 2; ++i) {
        gl.px.push_back(uint8_t(b[at] >> 4));
        gl.px.push_back(uint8_t(b[at] & 15));
        ++at;
      }
      glyphs.push_back(gl);
    }
  }
};

enum Align { kLeft = 1, kCentre = 2, kRight = 3 };

// DrawText's rules: map, measure, align, draw opaque glyph cells.
inline int TextWidth(const std::string& text, bool viewer = false) {
  int w = 0;
  for (char c : text) {
    int g = mkdat::font::GlyphOf(c, viewer);
    w += g == mkdat::font::kBlank ? (viewer ? 7 : 8) : mkdat::font::GlyphAdvance(g) + 1;
  }
  return w;
}

inline void DrawText(Screen& s, const Font& f, int x, int y, const std::string& text, int align = kLeft,
                     bool viewer = false) {
  int w = TextWidth(text, viewer);
  if (align == kRight) x -= w;
  if (align == kCentre) x -= w / 2;
  for (char c : text) {
    int g = mkdat::font::GlyphOf(c, viewer);
    if (g == mkdat::font::kBlank) { x += viewer ? 7 : 8; continue; }
    const auto& gl = f.glyphs[size_t(g)];
    for (int r = 0; r < gl.h; ++r)
      for (int k = 0; k < gl.w; ++k) s.Put(x + k, y + r, gl.px[size_t(r * gl.w + k)]);
    x += mkdat::font::GlyphAdvance(g) + 1;
  }
}

// Where previews go: the folder named by PILEMAX_ART_PREVIEW, or nothing.
inline std::string PreviewDir() {
  const char* d = std::getenv("PILEMAX_ART_PREVIEW");
  return d ? std::string(d) : std::string();
}

}  // namespace testsupport
