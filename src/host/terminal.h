// The terminal as the text screen of a real-time host: raw keyboard input
// (one key at a time, no echo) restored on every way out, keys read from a
// terminal or a pipe without waiting, and the ANSI sequences for the BIOS's
// cursor and screen changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Puts the terminal on `fd` into raw mode (no line editing, no echo;
// Ctrl+C still raises SIGINT, Ctrl+\ SIGQUIT), for as long as the program
// reads keys from it. Returns false when fd is no terminal. The mode the
// terminal had first is restored by LeaveRawMode and by RestoreTerminal,
// which is registered with atexit and is safe to call from a signal
// handler.
bool EnterRawMode(int fd);
// The program no longer reads keys from the terminal: its old mode back.
void LeaveRawMode();
// The old mode back on the way out (exit, signals, Ctrl+Z); raw mode stays
// wanted, so ReenterRawMode takes it up again after Ctrl+Z.
void RestoreTerminal();
// Applies raw mode again after RestoreTerminal (resuming after Ctrl+Z), if
// the program still reads keys.
void ReenterRawMode();

class TerminalInput {
 public:
  explicit TerminalInput(int fd) : fd_(fd) {}
  // One key as scan code << 8 | character if one is there; never waits,
  // except a few milliseconds to tell a lone Esc from an escape sequence.
  bool Next(uint16_t& key);
  // The input has ended (end of file or a closed pipe) and no key is left.
  bool AtEnd() const { return eof_ && buf_.empty(); }

 private:
  bool Fill(int timeout_ms);
  int fd_;
  std::vector<uint8_t> buf_;
  bool eof_ = false;
};

inline constexpr char kAnsiClearScreen[] = "\x1b[2J\x1b[H";
inline constexpr char kAnsiHideCursor[] = "\x1b[?25l";
inline constexpr char kAnsiShowCursor[] = "\x1b[?25h";
std::string AnsiCursorTo(int row, int col);  // rows and columns from 0

}  // namespace host
