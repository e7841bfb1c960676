#include "support/test_host.h"

#include <algorithm>
#include <cstdio>

#include "pc/machine.h"

namespace testsupport {

TestHost::TestHost(int audio_rate) : audio_rate_(audio_rate) { ClearScreen(); }

void TestHost::ClearScreen() {
  for (auto& line : screen) line = std::string(80, ' ');
  row = col = 0;
}

void TestHost::Stdout(const uint8_t* data, size_t n) {
  const std::string text(reinterpret_cast<const char*>(data), n);
  out += text;
  if (!events.empty() && events.back().rfind("out:", 0) == 0) {
    events.back() += text;
  } else {
    events.push_back("out:" + text);
  }
  if (on_stdout) on_stdout(text);
  auto new_line = [this] {
    if (++row == 25) {
      std::rotate(screen.begin(), screen.begin() + 1, screen.end());
      screen[24] = std::string(80, ' ');
      row = 24;
    }
  };
  for (const char c : text) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      new_line();
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c != '\a') {
      screen[size_t(row)][size_t(col)] = c;
      if (++col == 80) {
        col = 0;
        new_line();
      }
    }
  }
}

void TestHost::TextCleared() {
  events.push_back("clear");
  if (on_text_cleared) on_text_cleared();
  ClearScreen();
}

void TestHost::CursorMoved(int r, int c) {
  events.push_back("move:" + std::to_string(r) + "," + std::to_string(c));
  row = r;
  col = c;
}

void TestHost::CursorShape(uint16_t cx) {
  cursor_shape = cx;
  char text[16];
  std::snprintf(text, sizeof text, "cursor:%04X", cx);
  events.push_back(text);
}

void TestHost::VideoModeChanged(pc::Machine&, bool graphics) {
  mode_changes.push_back(graphics);
  events.push_back(graphics ? "mode:graphics" : "mode:text");
}

void TestHost::FrameDone(pc::Machine& m) {
  ++frames;
  frame_times.push_back(m.Now());
  if (on_frame) on_frame(m);
}

void TestHost::Audio(const int16_t* data, size_t count) {
  blocks.push_back(count);
  for (size_t i = 0; i < count; ++i) {
    const int16_t l = data[2 * i], r = data[2 * i + 1];
    left.push_back(l);
    mono.push_back(int16_t((l + r) / 2));
    if (l != r) stereo_differs = true;
  }
}

bool TestHost::TextKey(pc::Machine&, uint16_t& key) {
  if (text_keys.empty()) return false;
  key = text_keys.front();
  text_keys.pop_front();
  return true;
}

std::vector<std::string> TestHost::ScreenLines() const {
  std::vector<std::string> lines;
  for (const auto& line : screen) {
    const size_t end = line.find_last_not_of(' ');
    lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace testsupport
