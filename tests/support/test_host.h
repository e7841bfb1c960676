// The host every test runs the emulated PC on. Virtual time jumps to each
// due time at once, so runs are fast and repeatable. It keeps what the
// program shows: standard output, the 80 x 25 text screen the BIOS would
// show, the text-mode and video-mode changes in order, the frames and, when
// it is given an audio rate, the mixed audio. Callbacks let a test act when
// a frame is done, the text screen is cleared or output arrives.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/types.h"

namespace testsupport {

class TestHost : public pc::Host {
 public:
  // `audio_rate` 0: the host asks for no audio.
  explicit TestHost(int audio_rate = 0);

  pc::Time WaitUntil(pc::Machine&, pc::Time due) override { return due; }
  void Stdout(const uint8_t* data, size_t n) override;
  void TextCleared() override;
  void CursorMoved(int row, int col) override;
  void CursorShape(uint16_t cx) override;
  void VideoModeChanged(pc::Machine& m, bool graphics) override;
  void FrameDone(pc::Machine& m) override;
  int AudioRate() const override { return audio_rate_; }
  void Audio(const int16_t* frames, size_t count) override;
  bool TextKey(pc::Machine&, uint16_t& key) override;

  std::string out;  // everything written to standard output
  // What the screen went through, in order: "clear", "out:TEXT",
  // "cursor:XXXX" (hex shape), "move:ROW,COL", "mode:graphics", "mode:text".
  std::vector<std::string> events;
  std::array<std::string, 25> screen;  // the text screen, rows of 80 cells
  int row = 0, col = 0;
  uint16_t cursor_shape = 0;

  uint64_t frames = 0;
  std::vector<pc::Time> frame_times;  // when each frame was done
  std::vector<bool> mode_changes;     // true: to graphics

  // Audio as it came: the left channel, the mean of both channels, the size
  // of each block, and whether the two channels ever differed.
  std::vector<int16_t> left, mono;
  std::vector<size_t> blocks;
  bool stereo_differs = false;

  // Keys typed at the host's terminal (scan code << 8 | character), handed
  // to the BIOS one at a time when its buffer is empty.
  std::deque<uint16_t> text_keys;

  std::function<void(pc::Machine&)> on_frame;
  std::function<void()> on_text_cleared;
  std::function<void(const std::string&)> on_stdout;

  // The screen rows without trailing spaces, up to the last non-empty one.
  std::vector<std::string> ScreenLines() const;

 private:
  void ClearScreen();
  int audio_rate_;
};

}  // namespace testsupport
