// The video BIOS (INT 10h): mode set, cursor shape and position, teletype
// output, current mode, display combination, VBE calls refused as by a card
// without VBE; and the teletype output that standard output goes through.
// The BIOS data area holds its state as on a PC: mode at 0040:0049,
// columns at 004A, cursor positions at 0050 (column, row per page), cursor
// shape at 0060, active page at 0062, rows - 1 at 0084.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace pc {

class Machine;

// The shape INT 10h 01h programs into the CRTC for `cx` (start line << 8 |
// end line) in a cell of `char_height` lines: with cursor emulation on (bit
// 0 of 0040:0087 clear, as after power-on) a shape given in the 8 lines of
// a CGA cell is moved to the same place in the taller cell, so 0607h, the
// underline of an 8-line cell, is 0D0Eh in the VGA's 16 lines. The BIOS
// data area keeps `cx` itself.
uint16_t EmulatedCursorShape(uint16_t cx, uint8_t char_height, bool emulate);

class VideoBios {
 public:
  void Attach(Machine& m);
  // Power-on: the data area as the start-up mode set to 03h leaves it.
  void Reset();

  void Int10(Registers& r);

  // Teletype output of standard output: moves the cursor as a text screen
  // would (CR, LF, BS, BEL, wrap at the last column, scroll at the last
  // row), writes the characters into text memory in text mode, and passes
  // every byte on to the host unchanged. Cursor moves caused by printing
  // are not reported to the host: its terminal moves by itself.
  void Tty(const uint8_t* data, size_t n);
  int CursorRow() const;  // of the active page
  int CursorCol() const;

 private:
  void SetMode(uint8_t al);
  void WriteModeData(uint8_t al);
  int Columns() const;
  int Rows() const;
  int ActivePage() const;
  void GetCursor(int page, int& row, int& col) const;
  void SetCursor(int page, int row, int col);
  void ScrollUp();

  Machine* m_ = nullptr;
};

}  // namespace pc
