#include "host/textmode.h"

#include "host/cp437_font.h"
#include "pc/vga.h"

namespace host {

namespace {

uint8_t Scale6To8(uint8_t v) {
  v &= 0x3F;
  return uint8_t((v << 2) | (v >> 4));
}

// One of the DAC's first 64 entries as the BIOS loads them: bits 2, 1, 0
// give two thirds of red, green, blue, bits 5, 4, 3 one third.
void Ega64(int i, uint8_t* rgb) {
  rgb[0] = Scale6To8(uint8_t(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1)));
  rgb[1] = Scale6To8(uint8_t(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1)));
  rgb[2] = Scale6To8(uint8_t(42 * (i & 1) + 21 * ((i >> 3) & 1)));
}

}  // namespace

BlinkPhase BlinkPhaseAt(uint64_t frame) {
  BlinkPhase p;
  p.cursor_on = (frame & 8) == 0;
  p.chars_on = (frame & 16) == 0;
  return p;
}

TextPalette DefaultTextPalette() {
  static constexpr uint8_t kAttr[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  TextPalette p{};
  for (int i = 0; i < 16; ++i) Ega64(kAttr[i], &p[size_t(i) * 3]);
  return p;
}

void RenderText(const TextScreen& s, BlinkPhase phase, std::vector<uint8_t>& rgb) {
  rgb.assign(size_t(kTextWidth) * kTextHeight * 3, 0);
  if (s.screen_off) return;
  const bool cursor_shown = phase.cursor_on && (s.cursor_start & 0x20) == 0 && s.cursor_row >= 0 &&
                            s.cursor_row < kTextRows && s.cursor_col >= 0 && s.cursor_col < kTextColumns;
  const int cursor_first = s.cursor_start & 0x1F;
  const int cursor_last = s.cursor_end & 0x1F;  // past the cell's last line: up to its end
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const size_t at = (size_t(row) * kTextColumns + size_t(col)) * 2;
      const uint8_t ch = s.cells[at];
      const uint8_t attr = s.cells[at + 1];
      const int fg_index = attr & 0x0F;
      int bg_index = attr >> 4;
      bool hide_glyph = false;
      if (s.blink_enabled) {
        bg_index &= 7;
        hide_glyph = (attr & 0x80) != 0 && !phase.chars_on;
      }
      const uint8_t* fg = &s.palette[size_t(fg_index) * 3];
      const uint8_t* bg = &s.palette[size_t(bg_index) * 3];
      const bool ninth_repeats = s.line_graphics && ch >= 0xC0 && ch <= 0xDF;
      const bool cursor_here = cursor_shown && row == s.cursor_row && col == s.cursor_col;
      for (int y = 0; y < kCellHeight; ++y) {
        const uint8_t bits = hide_glyph ? 0 : kCp437Font8x16[ch][y];
        // The cursor is drawn in the cell's foreground colour, even while
        // a blinking character is hidden.
        const bool cursor_line = cursor_here && y >= cursor_first && y <= cursor_last;
        uint8_t* out = &rgb[((size_t(row) * kCellHeight + size_t(y)) * kTextWidth + size_t(col) * kCellWidth) * 3];
        for (int x = 0; x < kCellWidth; ++x) {
          bool on;
          if (x < 8) {
            on = (bits >> (7 - x)) & 1;
          } else {
            on = ninth_repeats && (bits & 1);
          }
          const uint8_t* c = (on || cursor_line) ? fg : bg;
          out[x * 3] = c[0];
          out[x * 3 + 1] = c[1];
          out[x * 3 + 2] = c[2];
        }
      }
    }
  }
}

TextScreen ReadTextScreen(const pc::Vga& vga) {
  TextScreen s;
  constexpr uint32_t kCells = pc::Vga::kTextRamSize / 2;  // character positions in text memory
  const uint8_t* text = vga.TextRam();
  const uint32_t start = vga.StartAddress();
  // Each row is twice the offset register's value in character positions.
  const uint32_t stride = vga.Crtc(0x13) != 0 ? uint32_t(vga.Crtc(0x13)) * 2 : uint32_t(kTextColumns);
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const uint32_t cell = (start + uint32_t(row) * stride + uint32_t(col)) % kCells;
      const size_t at = (size_t(row) * kTextColumns + size_t(col)) * 2;
      s.cells[at] = text[cell * 2];
      s.cells[at + 1] = text[cell * 2 + 1];
    }
  }

  const uint32_t location = uint32_t(vga.Crtc(0x0E)) << 8 | vga.Crtc(0x0F);
  const uint32_t rel = (location + kCells - start % kCells) % kCells;
  if (rel / stride < uint32_t(kTextRows) && rel % stride < uint32_t(kTextColumns)) {
    s.cursor_row = int(rel / stride);
    s.cursor_col = int(rel % stride);
  } else {
    s.cursor_row = s.cursor_col = -1;
  }
  s.cursor_start = vga.Crtc(0x0A);
  s.cursor_end = vga.Crtc(0x0B);

  const uint8_t mode_control = vga.Attr(0x10);
  const uint8_t colour_select = vga.Attr(0x14);
  s.blink_enabled = (mode_control & 0x08) != 0;
  s.line_graphics = (mode_control & 0x04) != 0;
  // Blanked by the clocking mode's screen-off bit, or a sequencer in reset.
  s.screen_off = (vga.Seq(1) & 0x20) != 0 || (vga.Seq(0) & 0x03) != 0x03;

  const auto& dac = vga.Dac();
  for (int i = 0; i < 16; ++i) {
    const uint8_t p = vga.Attr(i);
    uint8_t index = uint8_t((p & 0x0F) | (colour_select & 0x0C) << 4);
    index |= (mode_control & 0x80) ? uint8_t((colour_select & 0x03) << 4) : uint8_t(p & 0x30);
    for (int k = 0; k < 3; ++k) s.palette[size_t(i) * 3 + size_t(k)] = Scale6To8(dac[size_t(index) * 3 + size_t(k)]);
  }
  return s;
}

}  // namespace host
