// Key press to changed picture, as an outside observer sees it: presses a
// key through XTEST and reads the window's pixels (through shared memory
// where the server offers it, else XGetImage) until they change. Run it
// against PILEMAX in a one-player game (bench/key_latency.sh sets that up).
// Presses take turns: a turn (Up), which the game draws as soon as it reads
// the key, and a move a column left or right, which it draws in its next
// pass, a frame later. Each kind is counted on its own. Pieces also fall by
// themselves, so each press follows a fall step that was seen, after a
// random 0..15 ms (a player's press has no fixed phase to the display's
// frames), and only changes that come sooner than the next fall count.
//   key_latency WINDOW_ID [PRESSES] [X Y W H]  (region in window pixels)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Reads the region through shared memory (MIT-SHM) where the server has
// it: a grab then costs the server a copy, not a megabyte through the
// socket, so the observer adds well under a millisecond to what it
// measures. Without it, XGetImage.
struct Grabber {
  Display* d;
  Window w;
  int x, y, width, height;
  XImage* shm_img = nullptr;
  XShmSegmentInfo shm{};

  void Open() {
    if (!XShmQueryExtension(d)) return;
    XWindowAttributes wa;
    XGetWindowAttributes(d, w, &wa);
    shm_img = XShmCreateImage(d, wa.visual, unsigned(wa.depth), ZPixmap, nullptr, &shm, unsigned(width),
                              unsigned(height));
    if (shm_img == nullptr) return;
    shm.shmid = shmget(IPC_PRIVATE, size_t(shm_img->bytes_per_line) * size_t(shm_img->height), IPC_CREAT | 0600);
    if (shm.shmid < 0) {
      XDestroyImage(shm_img);
      shm_img = nullptr;
      return;
    }
    shm.shmaddr = shm_img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  void Close() {
    if (shm_img == nullptr) return;
    XShmDetach(d, &shm);
    XDestroyImage(shm_img);
    shmdt(shm.shmaddr);
    shm_img = nullptr;
  }
  std::vector<char> Grab() const {
    if (shm_img != nullptr) {
      if (!XShmGetImage(d, w, shm_img, x, y, AllPlanes)) return {};
      return std::vector<char>(shm_img->data, shm_img->data + size_t(shm_img->bytes_per_line) * size_t(shm_img->height));
    }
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
  g.Open();
  std::printf("key_latency: the window is read through %s\n", g.shm_img != nullptr ? "shared memory" : "XGetImage");
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  const KeyCode moves[2] = {XKeysymToKeycode(d, XK_Left), XKeysymToKeycode(d, XK_Right)};
  const KeyCode turn = XKeysymToKeycode(d, XK_Up);
  struct Kind {
    const char* name;
    std::vector<double> lat;
    int missed = 0;
  } kinds[2] = {{"turn (drawn when read)", {}, 0}, {"move (drawn a pass later)", {}, 0}};
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> phase(0.0, 15.0);
  std::vector<char> now;
  for (int i = 0; i < presses; ++i) {
    Kind& kind = kinds[i % 2];
    // left, left, right, right between the turns: the piece stays near the middle
    const KeyCode k = i % 2 == 0 ? turn : moves[(i / 4) % 2];
    // A fall step (or any change) first, then the press a random moment later.
    std::vector<char> before = g.Grab();
    if (WaitChange(g, before, 1000, now) < 0) {
      ++kind.missed;
      continue;
    }
    before = now;
    const double press_at = NowMs() + phase(rng);
    while (NowMs() < press_at) {
    }
    const double t0 = NowMs();
    XTestFakeKeyEvent(d, k, True, CurrentTime);
    XFlush(d);
    const double t1 = WaitChange(g, before, 150, now);
    XTestFakeKeyEvent(d, k, False, CurrentTime);
    XFlush(d);
    if (t1 < 0) {
      ++kind.missed;  // e.g. a turn of the square piece, or one against a wall
    } else {
      kind.lat.push_back(t1 - t0);
    }
  }
  g.Close();
  XCloseDisplay(d);
  int status = 0;
  for (Kind& kind : kinds) {
    std::vector<double>& lat = kind.lat;
    if (lat.empty()) {
      std::fprintf(stderr, "key_latency: no %s changed the picture\n", kind.name);
      status = 1;
      continue;
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) { return lat[std::min(lat.size() - 1, size_t(p * double(lat.size())))]; };
    std::printf(
        "key to picture, %s: %zu presses, median %.1f ms, p90 %.1f ms, min %.1f ms, max %.1f ms; %d without a "
        "change\n",
        kind.name, lat.size(), pct(0.5), pct(0.9), lat.front(), lat.back(), kind.missed);
  }
  return status;
}
