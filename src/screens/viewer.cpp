#include "screens/viewer.h"

#include <cstring>

#include "assets/datafile.h"
#include "assets/image.h"
#include "input/keyboard.h"
#include "pc/keycodes.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "screens/font.h"
#include "video/vga13.h"

namespace screens {

uint16_t RowOffset[kRowOffsetCount];
uint16_t GlyphOffset[kViewerBlankGlyph];
ViewerSlot ViewerSlots[kViewerSlots + 1];
uint8_t ViewerLineCount = 0;
uint16_t WindowStart = 0;
uint16_t StartWritten = 0;
uint8_t BottomLine = 0;
GlyphString ViewerLine;

namespace {

constexpr uint16_t kSequencer = pc::port::kVgaSequencerIndex;
constexpr uint16_t kCrtc = pc::port::kVgaCrtcIndex;
constexpr uint16_t kMiscOutput = pc::port::kVgaMiscOutput;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;

// CRT controller registers 00h..17h: 320 x 240 with 80 bytes a row, the
// 480-line timing of the 25 MHz dot clock, each row scanned twice.
constexpr uint8_t kModeX240Crtc[0x18] = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0D, 0x3E, 0x00, 0x41, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x28, 0x00, 0xE7, 0x06, 0xE3,
};

void OutIndexed(uint16_t port, uint8_t index, uint8_t value) {
  pc::outp(port, index);
  pc::outp(uint16_t(port + 1), value);
}

void SelectPlanes(uint8_t mask) { OutIndexed(kSequencer, 0x02, mask); }

void SetMode(uint8_t mode) {
  pc::Registers r;
  r.ax = mode;  // AH = 0: set mode
  pc::Intr(0x10, r);
}

// Copies slot n into ViewerLine and draws it at `row`.
void DrawSlot(int n, uint16_t row) {
  const ViewerSlot& slot = ViewerSlots[n];
  ViewerLine.Length = slot.Length;
  std::memcpy(ViewerLine.Glyphs, slot.Glyphs, slot.Length);
  DrawViewerLine(slot.X, row);
}

// One line down. The new bottom line is drawn where the window about to be
// shown has its last band. When that window is the one at 19200, which the
// jump back to 960 replaces right after the retrace, the line is drawn a
// second time after the retrace into band 20, the last band of the window
// at 960: so the frame shown at 19200 and every frame after the jump show
// the same 20 lines.
void ScrollDown() {
  WindowStart = uint16_t(WindowStart + kBandBytes);
  ++BottomLine;
  DrawSlot(BottomLine, uint16_t(WindowStart / 80 + 228));
  if (WindowStart != StartWritten) {
    SetStartAddress(WindowStart);
    StartWritten = WindowStart;
  }
  video::WaitRetrace();
  if (WindowStart > 0) DrawSlot(BottomLine - 1, uint16_t(WindowStart / 80 - 12));
  if (WindowStart >= kWindowLastStart) {
    DrawSlot(BottomLine, 240);
    WindowStart = kBandBytes;
    SetStartAddress(kBandBytes);
    StartWritten = kBandBytes;
  }
}

// One line up, the mirror image: the new top line goes into the first band
// of the window about to be shown; at start 0 with lines above the first
// twenty it is drawn again after the retrace into band 19, the first band
// of the window at 18240 that the jump moves to.
void ScrollUp() {
  WindowStart = uint16_t(WindowStart - kBandBytes);
  --BottomLine;
  DrawSlot(BottomLine - 19, uint16_t(WindowStart / 80));
  if (WindowStart != StartWritten) {
    SetStartAddress(WindowStart);
    StartWritten = WindowStart;
  }
  video::WaitRetrace();
  if (WindowStart < kWindowLastStart) DrawSlot(BottomLine - 18, uint16_t(WindowStart / 80 + 240));
  if (WindowStart == 0 && BottomLine > kWindowBands) {
    DrawSlot(BottomLine - 19, 228);
    WindowStart = kWindowJumpStart;
    SetStartAddress(kWindowJumpStart);
    StartWritten = kWindowJumpStart;
  }
}

}  // namespace

void SetModeX240() {
  SetMode(0x12);
  SetMode(0x13);
  pc::cli();
  OutIndexed(kSequencer, 0x04, 0x06);  // chain-4 off, odd/even off, extended memory
  pc::outp(kCrtc, 0x11);
  const uint8_t protect = pc::inp(kCrtc + 1);
  pc::outp(kCrtc + 1, uint8_t(protect & 0x7F));  // registers 00h..07h writable
  OutIndexed(kSequencer, 0x00, 0x01);  // synchronous reset while the clock changes
  pc::outp(kMiscOutput, 0xE3);          // 25 MHz clock, 480-line sync polarity
  OutIndexed(kSequencer, 0x00, 0x03);
  for (uint8_t i = 0; i < sizeof kModeX240Crtc; ++i) OutIndexed(kCrtc, i, kModeX240Crtc[i]);
  pc::sti();
}

void SetStartAddress(uint16_t address) {
  pc::cli();
  OutIndexed(kCrtc, 0x0D, uint8_t(address));
  OutIndexed(kCrtc, 0x0C, uint8_t(address >> 8));
  pc::sti();
}

void PrepareViewerLine(std::string_view line, GlyphString& glyphs, uint8_t& start_x) {
  line = line.substr(0, sizeof glyphs.Glyphs);
  uint16_t width = 0;
  glyphs.Length = uint8_t(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const int g = ViewerGlyph(line[i]);
    if (g == kBlank) {
      glyphs.Glyphs[i] = kViewerBlankGlyph;
      width = uint16_t(width + kViewerBlankAdvance);
    } else {
      glyphs.Glyphs[i] = uint8_t(g);
      width = uint16_t(width + GlyphAdvance[g] + 1);
    }
  }
  // Centred on x = 160; a line wider than the screen would start left of
  // it, which an 8-bit x cannot hold, so it starts at the left edge.
  start_x = width / 2 > 160 ? 0 : uint8_t(160 - width / 2);
}

void LoadViewerText(uint8_t which) {
  if (which != 2) which = 1;
  assets::RawChunk text;
  assets::LoadRawChunk(assets::kDataFileName, assets::kViewerTexts[which].offset, assets::kViewerTexts[which].size, text);
  const uint16_t n = text.Size >= 5 ? uint16_t(text.Size - 5) : 0;
  const char* chars = reinterpret_cast<const char*>(text.Data);

  for (ViewerSlot& slot : ViewerSlots) slot = ViewerSlot{};
  ViewerLineCount = 0;
  GlyphString glyphs;
  uint16_t line_start = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (chars[i] != kCr) continue;
    if (ViewerLineCount < kMaxViewerLines) {
      const uint16_t length = uint16_t(i - line_start);
      const std::string_view line(chars + line_start, length < kViewerLineGlyphs ? length : kViewerLineGlyphs);
      ViewerSlot& slot = ViewerSlots[++ViewerLineCount];
      PrepareViewerLine(line, glyphs, slot.X);
      slot.Length = glyphs.Length;
      std::memcpy(slot.Glyphs, glyphs.Glyphs, glyphs.Length);
    }
    if (i + 1 < n && chars[i + 1] == kLf) ++i;
    line_start = uint16_t(i + 1);
  }
  if (text.Data != nullptr) pc::FreeMem(text.Data, text.Size);
}

void DrawViewerLine(uint16_t x, uint16_t row) {
  if (row >= kRowOffsetCount) return;
  const uint16_t band = RowOffset[row];
  SelectPlanes(0x0F);
  pc::MemFill(pc::Far{video::kScreenSegment, band}, 0, kBandBytes);

  const FontRecord& font = GameFont;
  for (uint8_t i = 0; i < ViewerLine.Length; ++i) {
    const uint8_t g = ViewerLine.Glyphs[i];
    if (g >= kViewerBlankGlyph) {
      x = uint16_t(x + kViewerBlankAdvance);
      continue;
    }
    // GlyphOffset is tabulated on entry; a glyph whose slot would lie past
    // the font's data (a font with fewer glyphs) is not read.
    if (font.GlyphData != nullptr && g < font.GlyphCount &&
        uint32_t(GlyphOffset[g]) + font.GlyphStride <= font.DataSize) {
      const uint8_t* slot = font.GlyphData + GlyphOffset[g];
      const uint8_t w = slot[0], h = slot[1];
      const uint8_t* pixels = slot + 2;
      uint16_t address = uint16_t(band + x / 4);
      uint8_t plane = uint8_t(x % 4);
      for (uint16_t column = 0; column < w && x + column < kModeXWidth; ++column) {
        SelectPlanes(uint8_t(1 << plane));
        uint16_t at = address;
        for (uint8_t r = 0; r < h; ++r) {
          pc::PokeB(video::kScreenSegment, at, pixels[r * w + column]);
          at = uint16_t(at + 80);
        }
        if (++plane == 4) {
          plane = 0;
          ++address;
        }
      }
    }
    x = uint16_t(x + GlyphAdvance[g] + 1);
  }
}

void TextViewer(uint8_t which) {
  SetModeX240();
  video::SetDacColour(4, 27, 27, 45);
  video::SetDacColour(2, 45, 45, 63);
  video::SetDacColour(5, 28, 0, 0);
  video::SetDacColour(6, 38, 0, 0);
  video::SetDacColour(7, 63, 0, 0);

  for (int r = 0; r < kRowOffsetCount; ++r) RowOffset[r] = uint16_t(r * 80);
  for (int g = 0; g < kViewerBlankGlyph; ++g) GlyphOffset[g] = uint16_t(g * GameFont.GlyphStride);
  LoadViewerText(which);

  for (int n = 1; n <= kWindowBands; ++n) DrawSlot(n, uint16_t((n - 1) * kBandRows));
  WindowStart = 0;
  StartWritten = 0;
  BottomLine = kWindowBands;

  while (!input::KeyTable.Pressed[pc::key::kEsc]) {
    bool scrolled = false;
    if (input::KeyTable.Pressed[pc::key::kDown] && ViewerLineCount > BottomLine) {
      ScrollDown();
      scrolled = true;
    }
    if (input::KeyTable.Pressed[pc::key::kUp] && (BottomLine > kWindowBands || WindowStart > 0)) {
      ScrollUp();
      scrolled = true;
    }
    // A scroll step has waited for a retrace; a pass without one waits for
    // the next event instead of spinning.
    if (!scrolled) pc::Idle();
  }
  SetMode(0x13);
}

}  // namespace screens
