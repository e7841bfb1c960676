#include "host/terminal.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "host/text_keys.h"

namespace host {

namespace {

// Written once before raw mode is entered, then only read, so the signal
// handlers may use it.
struct termios g_saved;
struct termios g_raw;
int g_fd = -1;
std::atomic<bool> g_raw_on{false};
std::atomic<bool> g_raw_wanted{false};  // the program reads keys from the terminal

}  // namespace

bool EnterRawMode(int fd) {
  if (g_fd >= 0) {
    if (g_fd != fd) return false;
    g_raw_wanted = true;
    ReenterRawMode();
    return true;
  }
  if (!isatty(fd)) return false;
  if (tcgetattr(fd, &g_saved) != 0) return false;
  g_raw = g_saved;
  g_raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  g_raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
  g_raw.c_cc[VMIN] = 1;
  g_raw.c_cc[VTIME] = 0;
  g_fd = fd;
  g_raw_on = true;  // before the change: a signal now restores the old mode
  if (tcsetattr(fd, TCSANOW, &g_raw) != 0) {
    g_raw_on = false;
    g_fd = -1;
    return false;
  }
  g_raw_wanted = true;
  std::atexit(RestoreTerminal);
  return true;
}

void LeaveRawMode() {
  g_raw_wanted = false;
  RestoreTerminal();
}

void RestoreTerminal() {
  if (g_fd >= 0 && g_raw_on.exchange(false)) tcsetattr(g_fd, TCSANOW, &g_saved);
}

void ReenterRawMode() {
  if (g_fd >= 0 && g_raw_wanted && !g_raw_on.exchange(true)) tcsetattr(g_fd, TCSANOW, &g_raw);
}

bool TerminalInput::Fill(int timeout_ms) {
  if (eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  uint8_t tmp[256];
  const ssize_t n = read(fd_, tmp, sizeof tmp);
  if (n > 0) {
    buf_.insert(buf_.end(), tmp, tmp + n);
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof_ = true;
  return false;
}

bool TerminalInput::Next(uint16_t& key) {
  if (buf_.size() < 16) Fill(0);
  while (!buf_.empty()) {
    size_t used = DecodeTerminalKey(buf_.data(), buf_.size(), eof_, key);
    if (used == 0) {
      // Perhaps the start of an escape sequence: its rest follows at once.
      Fill(25);
      used = DecodeTerminalKey(buf_.data(), buf_.size(), true, key);
    }
    buf_.erase(buf_.begin(), buf_.begin() + long(used));
    if (key != 0) return true;
    if (buf_.size() < 16) Fill(0);
  }
  return false;
}

std::string AnsiCursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace host
