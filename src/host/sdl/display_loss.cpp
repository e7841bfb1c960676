// The X server going away (the session ends, the server is killed) under a
// running game. Xlib then calls its I/O error handler, which must not
// return; its default one exits the process at once, while the machine
// thread still runs the program: the program never saves what it holds
// (a high-score table being entered), and the static destructors that exit
// runs may pull the machine from under that thread, which then crashes.
// Instead the program is asked to end as a closed window asks it, and the
// process ends when it has, without the destructors.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/sdl/sdl_host.h"

namespace host {

namespace {

std::atomic<SdlHost*> g_display_host{nullptr};

// Xlib's handler type, int (*)(Display*), without Xlib's headers: SDL loads
// the X library itself, and this host only borrows its handler slot.
using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

int OnDisplayIoError(void*) {
  if (SdlHost* host = g_display_host.load()) host->DisplayLost();
  _exit(1);
}

}  // namespace

void SdlHost::WatchDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  // The X library SDL opened (RTLD_NOLOAD: no other copy is loaded).
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  if (set != nullptr) {
    g_display_host = this;
    set(&OnDisplayIoError);
  }
  dlclose(x11);  // SDL keeps it loaded
}

void SdlHost::DisplayLost() {
  // From here on no thread goes through the display: the machine thread's
  // wake-ups for the interface thread stop (wake_ui).
  display_lost_ = true;
  if (std::this_thread::get_id() != ui_thread_) {
    // The interface thread ends the run (its next read of the connection
    // fails too); any other thread that met the lost connection waits.
    for (;;) pause();
  }
  std::fprintf(stderr, "pilemax: the display has gone; the game ends\n");
  mailbox_.RequestQuit();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayLostWaitMs);
  std::optional<int> done;
  while (!(done = mailbox_.Finished()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) std::fprintf(stderr, "pilemax: the program did not end in time\n");
  RestoreTerminal();
  _exit(done ? *done : 1);
}

}  // namespace host
