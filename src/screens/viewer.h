// The two text viewers (F4 and F5 in the main menu): the VGA in an unchained
// 320 x 240 mode, every line of a text centred in a 12-row band, and smooth
// line-by-line scrolling with the cursor block's Up and Down keys by moving
// the CRT controller's start address. Every line is kept in two bands 19
// bands apart so the window can jump back by 18,240 bytes at either end of
// video memory. The same mode and start-address routine serve the info
// sequence's logo scene.
#pragma once

#include <cstdint>
#include <string_view>

namespace screens {


constexpr int kViewerSlots = 200;        // line slots 1..200
constexpr int kMaxViewerLines = 199;     // lines kept of a text; the rest are dropped
constexpr int kViewerLineGlyphs = 100;   // glyphs kept of a line; the rest are cut off
constexpr uint8_t kViewerBlankGlyph = 56;  // a character with no glyph: 7 pixels of nothing
constexpr uint16_t kViewerBlankAdvance = 7;
constexpr int kRowOffsetCount = 721;     // rows 0..720
constexpr uint16_t kBandRows = 12;
constexpr uint16_t kBandBytes = kBandRows * 80;  // 960
constexpr uint16_t kWindowBands = 20;
constexpr uint16_t kWindowLastStart = 19200;  // 20 bands: where a scroll down jumps back
constexpr uint16_t kWindowJumpStart = 18240;  // 19 bands: where a scroll up jumps forward
constexpr uint16_t kModeXWidth = 320;

// A glyph string: length byte, then up to 255 glyph numbers (56 = blank).
struct GlyphString {
  uint8_t Length = 0;
  uint8_t Glyphs[255] = {};
};

// One prepared text line: its glyphs (at most 100) and the x it starts at.
struct ViewerSlot {
  uint8_t Length = 0;
  uint8_t Glyphs[kViewerLineGlyphs] = {};
  uint8_t X = 0;
};

// Tables filled on entry to the viewer: the byte offset of each row, and
// each glyph slot's offset in the game font's glyph data.
extern uint16_t RowOffset[kRowOffsetCount];
extern uint16_t GlyphOffset[kViewerBlankGlyph];

// The viewer's state for one visit: slots 1..200 (slot 0 unused), the line
// count, the top displayed byte, the last start address written, and the
// line shown in the last band of the window.
extern ViewerSlot ViewerSlots[kViewerSlots + 1];
extern uint8_t ViewerLineCount;
extern uint16_t WindowStart;
extern uint16_t StartWritten;
extern uint8_t BottomLine;

// The line DrawViewerLine draws; callers copy a slot's glyphs into it.
extern GlyphString ViewerLine;

// Mode 12h, mode 13h, then chain-4 off and the CRT controller reprogrammed
// for 240 lines of 80 bytes (four planes, 60 Hz).
void SetModeX240();
// The CRT controller's start address in bytes, written with interrupts off.
void SetStartAddress(uint16_t address);

// The glyphs of a text line with the viewer's mapping and its start x, the
// line centred on x = 160. A line wider than the screen starts at x = 0.
void PrepareViewerLine(std::string_view line, GlyphString& glyphs, uint8_t& start_x);
// Loads text 1 or 2, cuts it at its CRs (an LF right after a CR is skipped,
// text after the last CR is not used) and fills slots 1..line count.
void LoadViewerText(uint8_t which);
// Clears the 12-row band at `row` (an index into RowOffset) and draws
// ViewerLine into it from x on. Glyph columns at x >= 320 are not drawn, so
// an over-long line never wraps round to the left edge of the rows below;
// glyph numbers the game font does not hold draw nothing.
void DrawViewerLine(uint16_t x, uint16_t row);

// Runs the viewer on text 1 or 2 until Esc, then sets mode 13h.
void TextViewer(uint8_t which);

}  // namespace screens
