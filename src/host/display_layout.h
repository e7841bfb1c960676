// Where a VGA picture goes in a window of any size.
#pragma once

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
