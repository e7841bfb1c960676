#include "host/headless/script.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "host/text_fields.h"
#include "host/text_keys.h"

namespace host {

namespace {

constexpr pc::Time kMaxSeconds = kMaxScriptTime / pc::kSecond;

// The line up to its comment. In `type` text "\#" stands for '#', so a '#'
// after a backslash does not start a comment.
std::string_view StripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
    } else if (line[i] == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

bool DecodeTypeText(std::string_view text, std::vector<uint16_t>& keys, std::string& error) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        error = "a backslash ends the text (write \\\\ for a backslash)";
        return false;
      }
      const char e = text[++i];
      switch (e) {
        case 'n': c = '\r'; break;  // Enter
        case 't': c = '\t'; break;
        case 'e': c = 0x1B; break;
        case 'b': c = 0x08; break;
        case 's': c = ' '; break;
        case '\\': c = '\\'; break;
        case '#': c = '#'; break;
        default:
          error = "unknown escape \\" + Printable(std::string_view(&e, 1)) + " (known: \\n \\t \\e \\b \\s \\\\ \\#)";
          return false;
      }
    } else if (c < 0x20 || c >= 0x7F) {
      error = "the text holds a character that has no key";
      return false;
    }
    uint16_t key = 0;
    if (!BiosKeyForChar(c, key)) {
      error = "no key types '" + Printable(std::string_view(reinterpret_cast<const char*>(&c), 1)) + "'";
      return false;
    }
    keys.push_back(key);
  }
  return true;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

bool ReadScriptFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "script '" + Printable(path) + "' is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read script '" + Printable(path) + "'";
    return false;
  }
  // Read in pieces up to one byte past the limit: a device that never ends
  // (/dev/zero) or a huge file is refused without being held in memory.
  char buf[1 << 16];
  while (in && text.size() <= kMaxScriptBytes) {
    in.read(buf, sizeof buf);
    text.append(buf, size_t(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot read script '" + Printable(path) + "'";
    text.clear();
    return false;
  }
  if (text.size() > kMaxScriptBytes) {
    error = "script '" + Printable(path) + "' is larger than " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
    text.clear();
    return false;
  }
  return true;
}

bool CheckOutputPath(const std::string& path, std::string_view ext, std::string& error) {
  if (path.size() <= ext.size() || Lower(path.substr(path.size() - ext.size())) != Lower(ext)) {
    error = "'" + Printable(path) + "' is not a " + std::string(ext) + " file name";
    return false;
  }
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "the directory of '" + Printable(path) + "' does not exist";
      return false;
    }
  }
  if (path.back() == '/') {
    error = "'" + Printable(path) + "' is a directory";
    return false;
  }
  return true;
}

bool ParseScript(std::string_view text, const std::string& name, std::vector<ScriptEvent>& events,
                 std::string& error) {
  events.clear();
  pc::Time previous = 0;
  int line_no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (end == text.size() && line.empty()) break;

    auto fail = [&](const std::string& what) {
      error = Printable(name) + ":" + std::to_string(line_no) + ": " + what;
      events.clear();
      return false;
    };

    std::string_view rest = Trim(StripComment(line));
    if (rest.empty()) continue;

    const std::string_view time_word = NextWord(rest);
    const bool relative = time_word.front() == '+';
    pc::Time t = 0;
    if (!ParseSeconds(relative ? time_word.substr(1) : time_word, t)) {
      return fail("'" + Printable(time_word) + "' is not a time in seconds (e.g. 1.5 or +0.25)");
    }
    if (relative) {
      if (t > kMaxScriptTime - previous) {
        return fail("'" + std::string(time_word) + "' goes past the latest time, " +
                    std::to_string(kMaxSeconds) + " s");
      }
      t += previous;
    }
    if (t < previous) return fail("time goes backwards (the previous line is at a later time)");
    previous = t;

    ScriptEvent ev;
    ev.at = t;
    ev.line = line_no;
    const std::string action = Lower(NextWord(rest));
    if (action.empty()) return fail("an action is missing after the time");
    if (action == "down" || action == "up" || action == "tap") {
      ev.kind = action == "down" ? ScriptEvent::Kind::kDown
                : action == "up" ? ScriptEvent::Kind::kUp
                                 : ScriptEvent::Kind::kTap;
      const std::string_view key = NextWord(rest);
      if (key.empty()) return fail(action + " needs a key name");
      if (!rest.empty()) return fail("unexpected '" + Printable(rest) + "' after the key name");
      ev.key = KeyCodeForName(key);
      if (ev.key < 0) return fail("unknown key name '" + Printable(key) + "'");
    } else if (action == "type") {
      ev.kind = ScriptEvent::Kind::kType;
      if (rest.empty()) return fail("type needs the text to type");
      std::string why;
      if (!DecodeTypeText(rest, ev.keys, why)) return fail(why);
    } else if (action == "shot") {
      ev.kind = ScriptEvent::Kind::kShot;
      const std::string_view file = NextWord(rest);
      if (file.empty()) return fail("shot needs a file name");
      if (!rest.empty()) return fail("unexpected '" + Printable(rest) + "' after the file name");
      ev.file = std::string(file);
      std::string why;
      if (!CheckOutputPath(ev.file, ".png", why)) return fail(why);
    } else if (action == "quit") {
      ev.kind = ScriptEvent::Kind::kQuit;
      if (!rest.empty()) return fail("unexpected '" + Printable(rest) + "' after quit");
    } else {
      return fail("unknown action '" + Printable(action) + "' (down, up, tap, type, shot, quit)");
    }
    if (events.size() == kMaxScriptEvents) {
      return fail("more than " + std::to_string(kMaxScriptEvents) + " events");
    }
    events.push_back(std::move(ev));
  }
  return true;
}

}  // namespace host
