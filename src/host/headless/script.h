// Input scripts of the headless runner: one event a line,
//   TIME ACTION [ARG]
// TIME in seconds of virtual time since power-on (decimals allowed) or
// +SECONDS after the previous line; actions down KEY, up KEY, tap KEY,
// type TEXT, shot FILE.png, quit (the host asks the program to end, as
// closing the window does); '#' starts a comment; blank lines are ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/text_fields.h"
#include "pc/types.h"

namespace host {

// The most a script may hold: its size in bytes and its events. Far above
// any hand-written script or recorded session, far below what would
// exhaust the host's memory.
constexpr size_t kMaxScriptBytes = 16u << 20;
constexpr size_t kMaxScriptEvents = 500'000;
// The latest moment a script or the command line may name: 10^9 seconds
// (about 31 years) of virtual time.
constexpr pc::Time kMaxScriptTime = kMaxFieldSeconds * pc::kSecond;

struct ScriptEvent {
  enum class Kind { kDown, kUp, kTap, kType, kShot, kQuit };
  pc::Time at = 0;
  Kind kind = Kind::kDown;
  int key = 0;                 // down, up, tap: the KeyCode
  std::vector<uint16_t> keys;  // type: BIOS key words, in order
  std::string file;            // shot
  int line = 0;                // line number in the script, from 1
};

// The text with every byte that is no printable ASCII character written as
// \xNN, so a name or a line from outside shown on the terminal cannot move
// its cursor, change its colours or its title. Printable text stays as it
// is, so applying it twice changes nothing more.
std::string Printable(std::string_view text);

// Reads a script file of at most kMaxScriptBytes. On failure `error` says
// why (no such file, a directory, too large), with the path printable.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error);

// Checks the path of an output file: it ends in `ext` (case-insensitive,
// e.g. ".png") and its directory exists. On failure `error` says why.
bool CheckOutputPath(const std::string& path, std::string_view ext, std::string& error);

// Parses a whole script. On failure returns false with `error` naming the
// line ("NAME:LINE: what is wrong").
bool ParseScript(std::string_view text, const std::string& name, std::vector<ScriptEvent>& events,
                 std::string& error);

}  // namespace host
