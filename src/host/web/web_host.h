// The browser host: the emulated PC compiled to WebAssembly, on the page's
// event loop. The program blocks in its waits; WaitUntil gives the browser
// its turn (emscripten_sleep under Asyncify), so the page stays responsive.
// Each turn is an unwind and rewind of the whole stack and a browser timer,
// so the machine does not sleep for every event: it runs up to kLeadNs ahead
// of the real clock, then sleeps until the real clock has caught up. Pictures
// and sound go to the page once per turn, which is as often as the page can
// show them. Frames go to the canvas (text mode drawn by the shared text
// renderer), audio to Web Audio, keys come from the page's keyboard events,
// the program's directory is a folder in the browser's storage (see pre.js).
#pragma once

#include <cstdint>
#include <vector>

#include "host/realtime.h"
#include "host/textmode.h"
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
  // How far the machine's clock may run ahead of the real clock before it
  // sleeps. The page shows a picture per display refresh (16.7 ms at 60 Hz)
  // and keys reach the machine at its own time, which is never behind the
  // real clock; the sound queue holds this much more.
  static constexpr int64_t kLeadNs = 10'000'000;

  // Counts for the page's measure: retraces scanned out, turns given to
  // the browser.
  uint64_t Retraces() const { return retraces_; }
  uint64_t Sleeps() const { return sleeps_; }

 private:
  void DeliverKeys(pc::Machine& m);
  void Sleep(int64_t ns);
  // Takes the picture the display shows now (text mode drawn from the text
  // screen, and only when it changed).
  void Capture(pc::Machine& m);
  // Hands the newest picture and the sound since the last turn to the page.
  void Flush();
  bool TextChanged(const TextScreen& screen, BlinkPhase phase) const;

  int audio_rate_;
  RealTimeClock clock_;
  std::vector<KeyEvent> keys_;
  bool held_[128] = {};
  int64_t last_yield_ = 0;
  uint64_t retraces_ = 0, sleeps_ = 0;
  std::vector<uint8_t> rgb_, shown_;
  int shown_w_ = 0, shown_h_ = 0;
  bool picture_new_ = false;  // rgb_ holds a picture the page has not had
  bool picture_text_ = false;
  int picture_w_ = 0, picture_h_ = 0;
  // The text screen last drawn, and whether one was.
  TextScreen text_;
  BlinkPhase text_phase_;
  bool text_drawn_ = false;
  std::vector<int16_t> audio_;  // frames not yet handed to the page
};

// Runs the program in the page's machine until it ends, hands the exit status
// to the page and returns it. The page's callbacks reach this host.
int RunInPage(void (*program)());

}  // namespace host
