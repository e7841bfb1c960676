// The SDL2 host: a window for the graphics modes, the terminal for text
// mode, an audio device, and the virtual clock tied to the monotonic clock.
//
// Threads: the machine runs on a thread of its own and owns all program
// state; SDL (events, rendering, vsync presentation) runs on the thread that
// calls Run. They meet only in a Mailbox: the latest completed frame, key
// events, mode changes, the quit request and the end of the run. Audio goes
// from the machine thread into SDL's audio queue, paced to hold its depth.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_pacer.h"
#include "host/realtime.h"
#include "host/sdl/key_table.h"
#include "host/terminal.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace host {

class SdlHost : public pc::Host {
 public:
  static constexpr int kAudioRate = 44100;
  // The audio queue is held at this depth, in front of the device's own
  // period of kAudioDeviceFrames.
  static constexpr int kAudioTargetMs = 20;
  static constexpr int kAudioDeviceFrames = 256;

  SdlHost();
  ~SdlHost() override;

  // Runs `program` on a machine configured by `config` until it ends or is
  // told to quit; returns the process's exit status. Call from the main
  // thread.
  int Run(const pc::MachineConfig& config, std::function<void()> program);

  // pc::Host (called on the machine thread)
  pc::Time WaitUntil(pc::Machine& m, pc::Time due) override;
  pc::Time Now(pc::Machine& m, pc::Time current) override;
  void Stdout(const uint8_t* data, size_t n) override;
  void TextCleared() override;
  void CursorMoved(int row, int col) override;
  void CursorShape(uint16_t cx) override;
  void VideoModeChanged(pc::Machine& m, bool graphics) override;
  void FrameDone(pc::Machine& m) override;
  int AudioRate() const override { return audio_dev_ != 0 ? kAudioRate : 0; }
  void Audio(const int16_t* frames, size_t count) override;
  bool TextKey(pc::Machine& m, uint16_t& key) override;
  bool QuitRequested() override;
  void Notice(const char* text) override;

 private:
  // Machine thread.
  void MachineMain(pc::MachineConfig config, std::function<void()> program);
  void DeliverKeys(pc::Machine& m);
  void WriteOut(const std::string& s);

  // Interface thread.
  bool OpenAudio();
  bool OpenWindow();
  static SDL_Renderer* CreateRenderer(SDL_Window* w);
  void CloseWindow();
  void HandleEvent(const SDL_Event& e);
  void KeyEvent(const SDL_KeyboardEvent& k, bool down);
  void ReleaseHeldKeys();
  void Present();

  Mailbox mailbox_;
  RealTimeClock clock_;
  std::thread machine_thread_;
  Uint32 wake_event_ = 0;
  std::atomic<bool> wake_pending_{false};

  // Machine thread state.
  std::vector<host::KeyEvent> key_batch_;
  std::vector<uint8_t> render_buf_;
  // The frame last handed to the interface thread: an unchanged picture is
  // not posted again, so a still screen costs no uploads or presents.
  std::vector<uint8_t> posted_;
  int posted_w_ = 0, posted_h_ = 0;
  // The display's change count when the last frame was rendered: while it
  // stands still a retrace costs no rendering and no compare.
  uint64_t rendered_changes_ = 0;
  TerminalInput input_{0};
  bool stdout_tty_ = false;
  bool cursor_hidden_ = false;
  bool quit_delivered_ = false;  // the program has been told; sleep normally again
  SDL_AudioDeviceID audio_dev_ = 0;
  AudioPacer pacer_{size_t(kAudioRate) * kAudioTargetMs / 1000};
  std::vector<int16_t> paced_;

  // Interface thread state.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // the picture scaled to its place in the window
  Uint32 tex_format_ = SDL_PIXELFORMAT_RGB888;
  int tex_w_ = 0, tex_h_ = 0;
  std::vector<uint8_t> shown_;  // the frame the texture holds, scaled
  int shown_w_ = 0;
  std::vector<uint8_t> frame_;
  int frame_w_ = 0, frame_h_ = 0;
  bool have_frame_ = false;
  bool held_[128] = {};
  bool enter_swallowed_ = false;  // the Enter of Alt+Enter: its release is not passed on
};

// The command line of `pilemax`: [--dir DIR]. Returns false with a message
// for anything else.
bool ParseSdlArgs(int argc, char** argv, std::string& dir, std::string& error);

// pilemax's main: parses the arguments, then runs `program` in the SDL host
// with `default_dir` mounted unless --dir names another; an empty one asks
// for the program directory rule of ResolveProgramDir (host/paths.h).
int SdlMain(int argc, char** argv, const std::string& default_dir, std::function<void()> program);

}  // namespace host
