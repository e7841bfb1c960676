// The browser host: the emulated PC compiled to WebAssembly, on the page's
// event loop. The program blocks in its waits; WaitUntil gives the browser
// its turn (emscripten_sleep under Asyncify) until the machine's next event
// is due, so the page stays responsive and an idle game costs little CPU.
// Frames go to the canvas, audio to Web Audio, keys come from the page's
// keyboard events, the program's directory is a folder in the browser's
// storage (see pre.js).
#pragma once

#include <cstdint>
#include <vector>

#include "host/realtime.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace host {

class WebHost : public pc::Host {
 public:
  // `audio_rate`: the sample rate of the page's audio output, 0 for none.
  explicit WebHost(int audio_rate);

  // Runs `program` until it ends; returns its exit status.
  int Run(const pc::MachineConfig& config, void (*program)());

  // The page's keyboard, called between the machine's turns. Host repeats
  // and a second press of a held key are dropped (the emulated keyboard
  // makes its own repeats).
  void Key(int code, bool down);
  // The page lost focus: every held key goes up.
  void ReleaseHeldKeys();

  // pc::Host
  pc::Time WaitUntil(pc::Machine& m, pc::Time due) override;
  pc::Time Now(pc::Machine& m, pc::Time current) override;
  void Stdout(const uint8_t* data, size_t n) override;
  void VideoModeChanged(pc::Machine& m, bool graphics) override;
  void FrameDone(pc::Machine& m) override;
  int AudioRate() const override { return audio_rate_; }
  void Audio(const int16_t* frames, size_t count) override;
  void Notice(const char* text) override;

  // Longest the machine runs without giving the browser a turn, when it is
  // too busy to wait on its own.
  static constexpr int64_t kMaxBusyNs = 50'000'000;

 private:
  void DeliverKeys(pc::Machine& m);
  void Sleep(int64_t ns);

  int audio_rate_;
  RealTimeClock clock_;
  std::vector<KeyEvent> keys_;
  bool held_[128] = {};
  int64_t last_yield_ = 0;
  std::vector<uint8_t> rgb_, shown_;
  int shown_w_ = 0, shown_h_ = 0;
};

}  // namespace host
