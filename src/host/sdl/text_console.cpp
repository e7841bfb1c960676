// Text mode on the terminal (the terminal option): the program's standard
// output as UTF-8, the BIOS's screen clears and cursor moves as ANSI
// sequences (when standard output is a terminal), and keys typed at the
// terminal for INT 16h. Without the option text mode is in the window, its
// keys come from the emulated keyboard, and the terminal gets none of this.
#include <errno.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/sdl/sdl_host.h"

namespace host {

namespace {

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed terminal or pipe: the output is lost, the program goes on
    }
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

void SdlHost::WriteOut(const std::string& s) { WriteAll(1, s.data(), s.size()); }

void SdlHost::Stdout(const uint8_t* data, size_t n) {
  if (TerminalText()) WriteOut(Cp437ToUtf8(data, n));
}

void SdlHost::TextCleared() {
  if (TerminalText() && stdout_tty_) WriteOut(kAnsiClearScreen);
}

void SdlHost::CursorMoved(int row, int col) {
  if (TerminalText() && stdout_tty_) WriteOut(AnsiCursorTo(row, col));
}

void SdlHost::CursorShape(uint16_t cx) {
  if (!TerminalText()) return;
  // Bits 6..5 of the start line = 01 make the cursor invisible (2607h).
  const bool hidden = ((cx >> 8) & 0x60) == 0x20;
  if (stdout_tty_ && hidden != cursor_hidden_) WriteOut(hidden ? kAnsiHideCursor : kAnsiShowCursor);
  cursor_hidden_ = hidden;
}


bool SdlHost::TextKey(pc::Machine& m, uint16_t& key) {
  if (playback_) return false;  // a replay types its own keys
  if (!TerminalText()) return false;  // in the window, text mode's keys are the emulated keyboard's
  // Raw mode only from the first key read on, and until the program leaves
  // text mode: the terminal stays as the shell had it otherwise.
  if (!raw_mode_) {
    EnterRawMode(0);  // nothing when standard input is no terminal
    raw_mode_ = true;
  }
  if (input_.Next(key)) {
    ReplayEvent e;
    e.at = m.Now();
    e.kind = ReplayEvent::Kind::kBios;
    e.word = key;
    recorder_.Input(e);
    return true;
  }
  if (input_.AtEnd()) {
    m.SetTextInputEnded(true);
    recorder_.TextInputEnded(m.Now());
  }  // INT 16h answers Enter from now on
  return false;
}

}  // namespace host
