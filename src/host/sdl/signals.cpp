#include "host/sdl/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/terminal.h"

namespace host {

namespace {

std::atomic<int> g_quit_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnQuitSignal(int) {
  if (g_quit_signals.fetch_add(1) >= 1) {
    RestoreTerminal();
    static const char msg[] = "\x1b[?25h\npilemax: stopped\n";
    [[maybe_unused]] ssize_t n = write(2, msg, sizeof msg - 1);
    _exit(130);
  }
}

void OnStop(int);
void OnContinue(int) {
  ReenterRawMode();
  signal(SIGTSTP, OnStop);
}
void OnStop(int) {  // Ctrl+Z: give the shell a cooked terminal
  RestoreTerminal();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGTSTP, OnStop);
  signal(SIGCONT, OnContinue);
}


bool QuitSignalled() { return g_quit_signals.load() > 0; }

}  // namespace host
