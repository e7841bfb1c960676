#include "host/sdl/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/terminal.h"

namespace host {

namespace {

std::atomic<int> g_quit_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void ShowCursorOnStderr() {
  static const char msg[] = "\x1b[?25h";
  if (isatty(2)) [[maybe_unused]] ssize_t n = write(2, msg, sizeof msg - 1);
}

void OnQuitSignal(int) {
  if (g_quit_signals.fetch_add(1) >= 1) {
    RestoreTerminal();
    ShowCursorOnStderr();
    static const char msg[] = "\npilemax: stopped\n";
    [[maybe_unused]] ssize_t n = write(2, msg, sizeof msg - 1);
    _exit(130);
  }
}

// A signal that ends the process: the terminal gets its mode back, then
// the signal takes its default course (a core dump for SIGQUIT and the
// faults), so whoever started the program sees how it ended.
void OnFatalSignal(int sig) {
  RestoreTerminal();
  ShowCursorOnStderr();
  signal(sig, SIG_DFL);
  raise(sig);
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
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  // A closed pipe or terminal on standard output, and a file at the size
  // limit, are write errors the host and the DOS handle, not an end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_NODEFER;
  for (const int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGALRM,
                        SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPWR}) {
    // A handler already there (a sanitizer's, a debugger's) keeps its signal.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && (old.sa_flags & SA_SIGINFO) == 0) {
      sigaction(sig, &fatal, nullptr);
    }
  }
  signal(SIGTSTP, OnStop);
  signal(SIGCONT, OnContinue);
}

bool QuitSignalled() { return g_quit_signals.load() > 0; }

}  // namespace host
