// The 80 x 25 text screen drawn as a VGA shows it: 9 x 16 dot cells, a
// 720 x 400 picture at 70 Hz, 16 colours through the attribute palette and
// the DAC, blinking characters and the hardware cursor with its shape.
//
// RenderText is a pure function of a TextScreen and a BlinkPhase, so every
// host draws text mode the same way; ReadTextScreen takes a TextScreen from
// the emulated VGA's registers and text memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {
class Vga;
}

namespace host {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kCellWidth = 9;    // 8 dots of the glyph and a ninth
constexpr int kCellHeight = 16;  // scan lines
constexpr int kTextWidth = kTextColumns * kCellWidth;   // 720
constexpr int kTextHeight = kTextRows * kCellHeight;    // 400
// The 720 x 400 picture fills a 4:3 monitor as the graphics modes do, so it
// is shown 720 x 540 before scaling (the lines stretched by 27/20).
constexpr int kTextDisplayWidth = 720;
constexpr int kTextDisplayHeight = 540;

// 16 colours, red, green, blue 0..255 each.
using TextPalette = std::array<uint8_t, 16 * 3>;

struct TextScreen {
  // Character, attribute pairs, row by row, as in video memory at B800h.
  // Attribute: bits 3..0 foreground, 6..4 background, 7 blink (or the
  // background's intensity when blinking is off).
  std::array<uint8_t, kTextColumns * kTextRows * 2> cells{};
  // The cell the cursor is in; outside the screen it is not shown.
  int cursor_row = 0;
  int cursor_col = 0;
  // Cursor start and end scan line (CRTC 0Ah and 0Bh): lines start..end of
  // the cell, nothing when start > end; bit 5 of the start hides it.
  uint8_t cursor_start = 0x0D;
  uint8_t cursor_end = 0x0E;
  // Attribute bit 7 makes the character blink (the VGA's default) instead
  // of giving 16 background colours.
  bool blink_enabled = true;
  // Characters C0h..DFh repeat their 8th column in the 9th, so that line
  // and box drawing characters join; every other character has a blank 9th.
  bool line_graphics = true;
  // The screen is turned off: all black.
  bool screen_off = false;
  TextPalette palette{};
};

// Which half of their blink periods the cursor and the blinking characters
// are in.
struct BlinkPhase {
  bool cursor_on = true;
  bool chars_on = true;
};

// The VGA's blink rates, counted in frames: the cursor is on for 8 frames
// and off for 8, blinking characters are shown for 16 and hidden for 16.
BlinkPhase BlinkPhaseAt(uint64_t frame);

// The 16 colours the BIOS sets for mode 03h: the attribute palette 00h, 01h,
// 02h, 03h, 04h, 05h, 14h, 07h, 38h..3Fh into the DAC's 64 EGA colours.
TextPalette DefaultTextPalette();

// Draws the screen into 720 x 400 RGB bytes (resized as needed).
void RenderText(const TextScreen& screen, BlinkPhase phase, std::vector<uint8_t>& rgb);

// The text screen as the VGA scans it out now: 80 x 25 cells from the CRTC
// start address, the cursor location and shape, the attribute controller's
// blink and line-graphics bits, the 16 colours through the attribute
// palette and the DAC.
TextScreen ReadTextScreen(const pc::Vga& vga);

}  // namespace host
