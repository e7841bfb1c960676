#include "host/display_layout.h"

#include <algorithm>
#include <cstdint>

namespace host {

void DisplaySize(int pic_w, int pic_h, int& w, int& h) {
  w = pic_w;
  h = pic_w * 3 / 4;
  if (w <= 0 || h <= 0) {
    w = std::max(pic_w, 1);
    h = std::max(pic_h, 1);
  }
}

Rect FillPicture(int pic_w, int pic_h, int win_w, int win_h) {
  if (pic_w <= 0 || pic_h <= 0 || win_w <= 0 || win_h <= 0) return Rect{};
  int lw = 0, lh = 0;
  DisplaySize(pic_w, pic_h, lw, lh);
  Rect r;
  if (int64_t(win_w) * lh <= int64_t(win_h) * lw) {  // the width limits
    r.w = win_w;
    r.h = std::max(1, int(int64_t(win_w) * lh / lw));
  } else {
    r.h = win_h;
    r.w = std::max(1, int(int64_t(win_h) * lw / lh));
  }
  r.x = (win_w - r.w) / 2;
  r.y = (win_h - r.h) / 2;
  return r;
}

Rect FitPicture(int pic_w, int pic_h, int win_w, int win_h) {
  if (pic_w <= 0 || pic_h <= 0 || win_w <= 0 || win_h <= 0) return Rect{};
  int lw = 0, lh = 0;
  DisplaySize(pic_w, pic_h, lw, lh);
  const int scale = std::min(win_w / lw, win_h / lh);
  Rect r;
  if (scale >= 1) {
    r.w = lw * scale;
    r.h = lh * scale;
  } else if (win_w * lh <= win_h * lw) {  // the width limits
    r.w = win_w;
    r.h = std::max(1, win_w * lh / lw);
  } else {
    r.h = win_h;
    r.w = std::max(1, win_h * lw / lh);
  }
  r.x = (win_w - r.w) / 2;
  r.y = (win_h - r.h) / 2;
  return r;
}

}  // namespace host
