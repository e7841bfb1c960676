// Runs the front-end screens on a fresh emulated PC with a data file built
// from synthetic content: the game font loaded, the keyboard handler and
// the 50 Hz tick installed, as the main menu leaves them. Host-side steps
// run at every frame (vertical retrace) and act when the program reaches a
// state: a key press once the program waits for one, a key held until a
// condition holds, a picture captured.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/datafile.h"
#include "assets/options.h"
#include "assets/reboot.h"
#include "input/keyboard.h"
#include "mkdat/chunks.h"
#include "mkdat/layout.h"
#include "mkdat/synthetic_content.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "support/support.h"
#include "shell/timer.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace testsupport {

// The data file of `content`; the test fails if it cannot be built.
inline std::vector<uint8_t> BuildFile(const mkdat::Content& content) {
  std::vector<uint8_t> file;
  std::string report;
  EXPECT_TRUE(mkdat::BuildDataFile(content, file, report)) << report;
  return file;
}

inline std::vector<uint8_t> ValidFile() { return BuildFile(testsupport::ValidContent()); }

// Puts `unpacked` packed into the chunk at `offset` with its budget, as the
// builder lays chunks out (stream, zeros, unpacked length in the last 4
// bytes). For contents the builder itself would refuse.
inline void PlaceChunk(std::vector<uint8_t>& file, uint32_t offset, uint16_t budget,
                       const std::vector<uint8_t>& unpacked) {
  const std::vector<uint8_t> packed = mkdat::PackChunk(unpacked);
  ASSERT_LE(packed.size(), budget);
  std::fill(file.begin() + offset, file.begin() + offset + budget, 0);
  std::copy(packed.begin(), packed.end() - 4, file.begin() + offset);
  std::copy(packed.end() - 4, packed.end(), file.begin() + offset + budget - 4);
}

inline void PlaceText(std::vector<uint8_t>& file, uint32_t offset, uint16_t budget, const std::string& text) {
  PlaceChunk(file, offset, budget, std::vector<uint8_t>(text.begin(), text.end()));
}

inline void PlacePicture(std::vector<uint8_t>& file, uint32_t offset, uint16_t budget, const mkdat::Picture& p) {
  PlaceChunk(file, offset, budget, mkdat::EncodeImage(p));
}

// A picture as the screens see it: DAC indices and the DAC itself.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  std::array<uint8_t, 768> dac{};
  uint16_t start = 0;  // CRT start address when it was taken
  pc::Time at = 0;
  uint8_t At(int x, int y) const { return px[size_t(y * width + x)]; }
  // The colour a pixel shows, 6-bit components.
  std::array<uint8_t, 3> Rgb(int x, int y) const {
    const uint8_t i = At(x, y);
    return {dac[size_t(3 * i)], dac[size_t(3 * i + 1)], dac[size_t(3 * i + 2)]};
  }
};

inline Frame Grab(pc::Machine& m) {
  Frame f;
  m.vga.RenderIndexed(f.px, f.width, f.height);
  f.dac = m.vga.Dac();
  f.start = m.vga.StartAddress();
  f.at = m.Now();
  return f;
}

// The synthetic font (testsupport::FontBlock): glyph g has class
// g % 4 + 1 of 6x8, 8x8, 2x8, 6x10 pixels; byte k of its pixels is 24h or
// 42h by the parity of g + k, high nibble first.
struct SyntheticGlyph {
  int w = 0, h = 0;
  uint8_t Pixel(int g, int col, int row) const {
    const int i = row * w + col;
    const uint8_t byte = (g + i / 2) % 2 ? 0x24 : 0x42;
    return i % 2 == 0 ? uint8_t(byte >> 4) : uint8_t(byte & 15);
  }
};
inline SyntheticGlyph GlyphOf(int g) {
  static const int kW[4] = {6, 8, 2, 6}, kH[4] = {8, 8, 8, 10};
  return {kW[g % 4], kH[g % 4]};
}

// A mode 13h screen as the program should have drawn it, built from the
// rules rather than the program's routines: DrawText's mapping, advances,
// 8-pixel blanks and alignment with the synthetic font, opaque pictures.
struct Screen13 {
  std::vector<uint8_t> px = std::vector<uint8_t>(320 * 200, 0);
  void Put(int x, int y, uint8_t c) {
    if (x >= 0 && x < 320 && y >= 0 && y < 200) px[size_t(y * 320 + x)] = c;
  }
  void Fill(int x1, int y1, int x2, int y2, uint8_t c) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) Put(x, y, c);
  }
  static int Width(const std::string& text) {
    int w = 0;
    for (char ch : text) {
      const int g = screens::TextGlyph(ch);
      w += g < 0 ? 8 : screens::GlyphAdvance[g] + 1;
    }
    return w;
  }
  // align: 1 left, 2 centre, 3 right.
  void Text(int x, int y, const std::string& text, int align = 1) {
    if (align == 3) x -= Width(text);
    if (align == 2) x -= Width(text) / 2;
    for (char ch : text) {
      const int g = screens::TextGlyph(ch);
      if (g < 0) {
        x += 8;
        continue;
      }
      const SyntheticGlyph glyph = GlyphOf(g);
      for (int r = 0; r < glyph.h; ++r)
        for (int c = 0; c < glyph.w; ++c) Put(x + c, y + r, glyph.Pixel(g, c, r));
      x += screens::GlyphAdvance[g] + 1;
    }
  }
  void Picture(int x, int y, const mkdat::Picture& p) {
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c) Put(x + c, y + r, p.pixels[size_t(r * p.width + c)]);
  }
};

// The first pixel of rows y1..y2 - 1 where a frame differs from `want`, as
// "(x, y): got g, want w", or "" when they agree.
inline std::string FirstDifference(const Frame& f, const Screen13& want, int y1 = 0, int y2 = 200) {
  if (f.width != 320 || f.height != 200) {
    return "frame is " + std::to_string(f.width) + " x " + std::to_string(f.height);
  }
  for (int y = y1; y < y2; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t g = f.At(x, y), w = want.px[size_t(y * 320 + x)];
      if (g != w) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(g) + ", want " +
               std::to_string(w);
      }
    }
  return "";
}

// A picture with a pattern that shows every misplaced row or column.
inline mkdat::Picture PatternPicture(uint16_t w, uint16_t h, uint8_t first_colour, uint8_t colours) {
  mkdat::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.pixels[size_t(y * w + x)] = uint8_t(first_colour + (x * 7 + y * 3) % colours);
  for (int e = 0; e < 256; ++e) {
    p.palette[size_t(3 * e)] = uint8_t(e % 64);
    p.palette[size_t(3 * e + 1)] = uint8_t((e * 3) % 64);
    p.palette[size_t(3 * e + 2)] = uint8_t((e * 5) % 64);
  }
  return p;
}

// Records every start address the program writes (at the write of its
// high byte, which SetStartAddress writes last).
struct StartRecorder {
  std::vector<uint16_t> writes;
  uint8_t index = 0;
  void Attach(pc::Machine& m) {
    m.MapPorts(
        0x3D4, 0x3D5, [&m](uint16_t port) { return m.vga.In(port); },
        [this, &m](uint16_t port, uint8_t v) {
          m.vga.Out(port, v);
          if (port == 0x3D4) index = v;
          if (port == 0x3D5 && index == 0x0C) writes.push_back(m.vga.StartAddress());
        });
  }
};

// Every byte of planar video memory at planar address a, plane p.
inline uint8_t Planar(pc::Machine& m, uint32_t a, int p) { return m.vga.Vram()[4 * a + uint32_t(p)]; }

class ScreenRun {
 public:
  explicit ScreenRun(const std::vector<uint8_t>& data_file) : run_(dir_.Config()) {
    dir_.Write("PILEMAX.DAT", data_file);
    run_.host.on_frame = [this](pc::Machine& m) { OnFrame(m); };
  }

  // A host-side step: called at every frame until it returns true.
  ScreenRun& Then(std::function<bool(pc::Machine&)> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // Presses `key` once the program waits in WaitKeyPress, and releases it
  // when the program has handled it and waits again. The program is known
  // to wait when LastEvent reads 255 (WaitKeyPress sets it), or when the
  // last tap's release came while it was waiting (a release does not end
  // the wait but overwrites the 255).
  ScreenRun& Tap(int key) {
    Then([this, key](pc::Machine& m) {
      const uint8_t e = input::KeyTable.LastEvent;
      if (e != 255 && !(waiting_ && e >= 128)) return false;
      waiting_ = false;
      m.keyboard.KeyDown(key);
      return true;
    });
    return Then([this, key](pc::Machine& m) {
      if (input::KeyTable.LastEvent != 255) return false;
      m.keyboard.KeyUp(key);
      waiting_ = true;
      return true;
    });
  }
  // Presses `key` at the next frame and releases it at the one after,
  // whatever the program is doing.
  ScreenRun& Press(int key) {
    Then([key](pc::Machine& m) {
      m.keyboard.KeyDown(key);
      return true;
    });
    return Then([key](pc::Machine& m) {
      m.keyboard.KeyUp(key);
      return true;
    });
  }
  // Presses `key` at the next frame and keeps it held (Esc to leave a
  // screen: the run may end before a release would come).
  ScreenRun& Down(int key) {
    return Then([key](pc::Machine& m) {
      m.keyboard.KeyDown(key);
      return true;
    });
  }
  // Whether the program waits in WaitKeyPress (see Tap).
  std::function<bool(pc::Machine&)> Waiting() {
    return [this](pc::Machine&) {
      const uint8_t e = input::KeyTable.LastEvent;
      return e == 255 || (waiting_ && e >= 128);
    };
  }
  ScreenRun& Taps(std::initializer_list<int> keys) {
    for (int k : keys) Tap(k);
    return *this;
  }
  // Holds `key` down from the next frame until `until` holds. The release
  // also clears the key's held state at once, so a loop that polls it stops
  // right there rather than when the release bytes arrive a millisecond
  // later (headless, the program's own drawing takes no virtual time).
  ScreenRun& Hold(int key, std::function<bool(pc::Machine&)> until) {
    Then([key](pc::Machine& m) {
      m.keyboard.KeyDown(key);
      return true;
    });
    return Then([key, until](pc::Machine& m) {
      if (!until(m)) return false;
      m.keyboard.KeyUp(key);
      input::KeyTable.Pressed[key] = 0;
      return true;
    });
  }
  // Waits `frames` frames before the next step.
  ScreenRun& Wait(int frames) {
    auto left = std::make_shared<int>(frames);
    return Then([left](pc::Machine&) { return --*left <= 0; });
  }
  // Takes a picture into `out` at the first frame where `when` holds.
  ScreenRun& Capture(Frame& out, std::function<bool(pc::Machine&)> when = nullptr) {
    return Then([&out, when](pc::Machine& m) {
      if (when && !when(m)) return false;
      out = Grab(m);
      return true;
    });
  }
  // Called at every frame, beside the steps.
  ScreenRun& EveryFrame(std::function<void(pc::Machine&)> fn) {
    watchers_.push_back(std::move(fn));
    return *this;
  }

  // Runs `body` with the screens' surroundings set up. Returns whether the
  // run ended normally: no run-time error, and within `limit` of virtual
  // time (a screen that never returns is powered off there).
  bool Go(std::function<void()> body, pc::Time limit = 300 * pc::kSecond) {
    run_.machine().PowerOffAt(limit);
    static uint16_t error_code;
    error_code = 0;
    uint32_t heap_before = 0;
    result_ = run_.Go([&] {
      pc::ExitProc() = [] {
        error_code = pc::ErrorAddr().IsNull() ? 0 : pc::ExitCode();
        pc::ErrorAddr() = pc::Far{};
        pc::ExitCode() = 0;
      };
      pc::dos::ChDir("C:\\PILEMAX");
      assets::SetDefaultOptions();
      pc::RandSeed = 12345;
      assets::RebootTicks = 0;
      assets::RebootLimit = 65535;  // a switched-on random reboot must not end a test
      video::InitPalette();
      video::InitVideo();
      video::SetVideoMode(0x13);
      screens::GameFont = screens::FontRecord{};
      screens::LoadFont("PILEMAX.DAT", assets::kFontBlock.offset, screens::GameFont);
      input::InstallKeyboard();
      std::fill(std::begin(input::KeyTable.Pressed), std::end(input::KeyTable.Pressed), 0);
      shell::InstallTimer();
      heap_before = pc::HeapInUse();
      body();
      leaked_ = pc::HeapInUse() - heap_before;
      shell::RestoreTimer();
      input::RestoreKeyboard();
      screens::FreeFont(screens::GameFont);
      // The tests share one process: leave the tick counters as a fresh
      // start has them, for the tests that count ticks from there.
      video::TickCount = 0;
      video::PaceTicks = 0;
    });
    error_code_ = error_code;
    return error_code == 0 && result_.end == pc::RunResult::End::kExit;
  }

  bool StepsDone() const { return steps_.empty(); }
  uint32_t Leaked() const { return leaked_; }
  uint16_t ErrorCode() const { return error_code_; }
  pc::Machine& machine() { return run_.machine(); }
  const testsupport::ScratchDir& dir() const { return dir_; }
  testsupport::Run& run() { return run_; }

 private:
  void OnFrame(pc::Machine& m) {
    for (auto& w : watchers_) w(m);
    // One step a frame at most, so a press and its release are a frame apart.
    if (!steps_.empty() && steps_.front()(m)) steps_.pop_front();
  }

  testsupport::ScratchDir dir_;
  testsupport::Run run_;
  std::deque<std::function<bool(pc::Machine&)>> steps_;
  std::vector<std::function<void(pc::Machine&)>> watchers_;
  pc::RunResult result_;
  uint32_t leaked_ = 0;
  uint16_t error_code_ = 0;
  bool waiting_ = false;
};

}  // namespace testsupport
