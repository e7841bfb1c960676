// Where a VGA picture goes in a window of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The VGA's modes fill a 4:3 monitor: 320 x 200 and 320 x 240 both show as
// 320 x 240 square pixels (200 lines stretched to 240), 640 x 480 as itself.
// The picture is scaled by the largest whole factor that fits the window and
// centred (letterboxed); a window smaller than one factor gets the largest
// 4:3 rectangle that fits.
Rect FitPicture(int pic_w, int pic_h, int win_w, int win_h);

// The largest 4:3 rectangle that fits the window, centred, at any factor.
Rect FillPicture(int pic_w, int pic_h, int win_w, int win_h);

// The 4:3 size a picture is shown at before scaling (320 x 200 -> 320 x 240).
void DisplaySize(int pic_w, int pic_h, int& w, int& h);

}  // namespace host

namespace host {

// The picture scaled sharply in one pass: as if first enlarged by the
// smallest whole factor that reaches the target on each axis, with square
// pixels, then filtered linearly down to the target, so pixels stay crisp
// and the rows of 200 stretched to 240 stay even. `rgb` holds three bytes
// a pixel; each output pixel is written as a 32-bit value with its red,
// green and blue at the given bit shifts (the renderer's own pixel format,
// so the upload needs no conversion) and `alpha_bits` set. Only output
// rows [y0, y1) are written, `dst` pointing at row y0 (y1 < 0: to the end).
void ScaleSharp(const uint8_t* rgb, int w, int h, uint32_t* dst, int dst_pitch_px, int dw, int dh, int rshift,
                int gshift, int bshift, uint32_t alpha_bits, int y0 = 0, int y1 = -1);
// The output rows [y0, y1) of that scaling that show any of the source
// rows r0..r1 (y0 >= y1 when none).
void RowsShowing(int h, int dh, int r0, int r1, int& y0, int& y1);

// A run of rows, first..last.
struct RowSpan {
  int first = 0, last = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
// The runs of rows in which two pictures of `h` rows of `row_bytes` bytes
// differ, top to bottom, into `out`; runs fewer than `join` equal rows
// apart are one run (each run is a separate update of the window).
void ChangedRows(const uint8_t* a, const uint8_t* b, size_t row_bytes, int h, int join, std::vector<RowSpan>& out);

}  // namespace host
