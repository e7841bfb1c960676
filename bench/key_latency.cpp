// Key press to changed picture, as an outside observer sees it: presses a
// key through XTEST and polls the window's pixels with XGetImage until they
// change. Run it against PILEMAX in a one-player game (bench/key_latency.sh
// sets that up): the piece moves a column left or right at each press.
// Pieces also fall by themselves, so each press follows right after a fall
// step was seen, and only changes that come sooner than the next fall can
// be counted.
//   key_latency WINDOW_ID [PRESSES] [X Y W H]  (region in window pixels)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Grabber {
  Display* d;
  Window w;
  int x, y, width, height;
  std::vector<char> Grab() const {
    XImage* img = XGetImage(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (img == nullptr) return {};
    std::vector<char> v(img->data, img->data + size_t(img->bytes_per_line) * size_t(img->height));
    XDestroyImage(img);
    return v;
  }
};

// Polls until the region differs from `before` or `limit_ms` passes;
// returns the time of the change or a negative number.
double WaitChange(const Grabber& g, const std::vector<char>& before, double limit_ms, std::vector<char>& now) {
  const double end = NowMs() + limit_ms;
  while (NowMs() < end) {
    now = g.Grab();
    if (now != before) return NowMs();
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: key_latency WINDOW_ID [PRESSES] [X Y W H]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "key_latency: cannot open the display\n");
    return 2;
  }
  int ev = 0, er = 0, maj = 0, min = 0;
  if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) {
    std::fprintf(stderr, "key_latency: the X server has no XTEST\n");
    return 2;
  }
  const Window w = Window(std::strtoul(argv[1], nullptr, 0));
  const int presses = argc > 2 ? std::atoi(argv[2]) : 100;
  XWindowAttributes wa;
  XGetWindowAttributes(d, w, &wa);
  Grabber g{d, w, 0, 0, wa.width, wa.height};
  if (argc > 6) {
    g.x = std::atoi(argv[3]);
    g.y = std::atoi(argv[4]);
    g.width = std::atoi(argv[5]);
    g.height = std::atoi(argv[6]);
  }
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  const KeyCode keys[2] = {XKeysymToKeycode(d, XK_Left), XKeysymToKeycode(d, XK_Right)};
  std::vector<double> lat;
  int missed = 0;
  std::vector<char> now;
  for (int i = 0; i < presses; ++i) {
    // A fall step (or any change) first, then the press at once.
    std::vector<char> before = g.Grab();
    if (WaitChange(g, before, 1000, now) < 0) {
      ++missed;
      continue;
    }
    before = now;
    const KeyCode k = keys[(i / 2) % 2];  // left, left, right, right: the piece stays near the middle
    const double t0 = NowMs();
    XTestFakeKeyEvent(d, k, True, CurrentTime);
    XFlush(d);
    const double t1 = WaitChange(g, before, 150, now);
    XTestFakeKeyEvent(d, k, False, CurrentTime);
    XFlush(d);
    if (t1 < 0) {
      ++missed;
    } else {
      lat.push_back(t1 - t0);
    }
  }
  XCloseDisplay(d);
  if (lat.empty()) {
    std::fprintf(stderr, "key_latency: no press changed the picture\n");
    return 1;
  }
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double p) { return lat[std::min(lat.size() - 1, size_t(p * double(lat.size())))]; };
  std::printf("key to picture: %zu presses, median %.1f ms, p90 %.1f ms, min %.1f ms, max %.1f ms; %d without a change\n",
              lat.size(), pct(0.5), pct(0.9), lat.front(), lat.back(), missed);
  return 0;
}
