// The SDL2 host: one window for the whole run (text mode drawn as a VGA
// shows it, and the graphics modes), or with the terminal option the
// terminal for text mode and the window for graphics only; an audio device,
// and the virtual clock tied to the monotonic clock.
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
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_pacer.h"
#include "host/display_layout.h"
#include "host/key_hold.h"
#include "host/realtime.h"
#include "host/play_settings.h"
#include "host/replay.h"
#include "host/sdl/key_table.h"
#include "host/sdl/pads.h"
#include "host/settings.h"
#include "host/textmode.h"
#include "host/terminal.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace host {

struct SdlHostOptions {
  Settings settings;
  // The stored sound settings leave the game silent: say so in the title.
  bool silent_notice = false;
};

class SdlHost : public pc::Host {
 public:
  static constexpr int kAudioRate = 44100;
  // The audio queue is held at this depth, in front of the device's own
  // period of kAudioDeviceFrames.
  static constexpr int kAudioTargetMs = 24;
  static constexpr int kAudioDeviceFrames = 256;
  // The machine runs ahead of the clock by this much at most, so events
  // that close together cost one wake-up.
  static constexpr int64_t kRunAheadNs = 2'000'000;
  static constexpr Uint32 kLingerMs = 10000;     // the last text screen stays this long at most
  static constexpr Uint32 kLingerGraceMs = 1000;  // and at least this long
  static constexpr int kEventWaitMs = 250;  // the event loop's longest sleep
  static constexpr int kDisplayLostWaitMs = 10000;

  explicit SdlHost(SdlHostOptions options = {});
  ~SdlHost() override;

  // Runs `program` on a machine configured by `config` until it ends or is
  // told to quit; returns the process's exit status. Call from the main
  // thread.
  int Run(const pc::MachineConfig& config, std::function<void()> program);

  // Host keys, volumes and pads (before Run).
  void SetPlaySettings(const PlaySettings& s);

  // Where the replays of the games played go (empty: none are recorded).
  void RecordReplaysIn(std::string dir) { replay_dir_ = std::move(dir); }
  // Plays `replay` back instead of taking keys from the window (Esc ends
  // it); `config` of Run must then mount a directory prepared from it.
  void PlayBack(Replay replay) { playback_ = std::move(replay); }

  // pc::Host (called on the machine thread)
  pc::Time WaitUntil(pc::Machine& m, pc::Time due) override;
  pc::Time Now(pc::Machine& m, pc::Time current) override;
  void Stdout(const uint8_t* data, size_t n) override;
  void TextCleared() override;
  void CursorMoved(int row, int col) override;
  void CursorShape(uint16_t cx) override;
  void VideoModeChanged(pc::Machine& m, bool graphics) override;
  void FrameDone(pc::Machine& m) override;
  void ScanOutStarts(pc::Machine& m) override;
  void Post(int w, int h);  // render_buf_ to the window, unless it is what it shows
  bool RenderGraphics(pc::Machine& m);  // render_buf_ up to date; false in text mode
  int AudioRate() const override { return audio_dev_ != 0 ? kAudioRate : 0; }
  void Audio(const int16_t* frames, size_t count) override;
  pc::Time QueuedAudio() const;  // the sound in SDL's queue, as time
  bool TextKey(pc::Machine& m, uint16_t& key) override;
  bool QuitRequested() override;
  void Notice(const char* text) override;

  // The display's connection is gone: asks the program to end, waits for
  // it (kDisplayLostWaitMs at most) and ends the process with its status.
  [[noreturn]] void DisplayLost();

 private:
  // Machine thread.
  void MachineMain(pc::MachineConfig config, std::function<void()> program);
  void ApplyInput(pc::Machine& m, pc::Time now);
  void PlaybackStep(pc::Machine& m, pc::Time now);
  void WriteOut(const std::string& s);

  // Interface thread.
  bool OpenAudio();
  void WatchDisplay();  // DisplayLost when the X server goes away
  bool OpenWindow();
  std::string RendererChoice() const;
  bool CreateRenderer(bool vsync);  // renderer_, or the framebuffer
  void CloseWindow();
  void HandleEvent(const SDL_Event& e);
  void KeyEvent(const SDL_KeyboardEvent& k, bool down);
  void ReleaseHeldKeys();
  bool HostKey(const SDL_KeyboardEvent& k, bool down);
  void PostKey(int code, bool down);  // to the machine, noting the menu keys that start a game  // a host key: handled, not passed on
  void ChangeVolume(std::atomic<int>& v, int delta, const char* what);
  // Shows the newest frame; `whole`: the window needs all of it again
  // (exposed, resized).
  void Present(bool whole);
  void PresentFramebuffer(bool whole);
  void PresentRenderer();
  bool FrameReady() const;
  Rect PictureRect(int out_w, int out_h) const;
  void RowsToDraw();
  void TakeScreenshot();
  void ShowLastTextScreen();
  void SetTitleNote(const std::string& note, uint32_t ms);
  void FocusChanged(bool focused);
  void WaitWhilePaused();
  bool TerminalText() const { return options_.settings.host.terminal; }

  SdlHostOptions options_;

  Mailbox mailbox_;
  RealTimeClock clock_;
  std::thread machine_thread_;
  Uint32 wake_event_ = 0;
  std::atomic<bool> wake_pending_{false};
  // The thread that pushes wake_event_ for the machine thread.
  std::thread waker_;
  // Released at most twice before an acquire: once while no wake-up is
  // pending (wake_pending_), once to stop.
  std::counting_semaphore<2> wake_request_{0};
  std::atomic<bool> waker_stop_{false};
  void StopWaker();
  std::thread::id ui_thread_;
  std::atomic<bool> display_lost_{false};  // nothing goes through the display any more

  // Machine thread state. Input from the interface thread is applied by a
  // timer of the host on the virtual clock, at the moment the machine's
  // wait ended, so a replay run headless applies it at the same point.
  std::vector<host::KeyEvent> key_batch_;
  pc::Scheduler::Id audio_timer_ = -1;  // the mixer's block timer (-1: no audio)
  std::vector<host::KeyEvent> pending_input_;
  KeyHold key_hold_;  // releases wait until their key was down a frame
  bool quit_pending_ = false;
  bool quit_applied_ = false;
  pc::Scheduler::Id input_timer_ = -1;
  pc::Scheduler::Id playback_timer_ = -1;
  size_t playback_next_ = 0;
  std::string replay_dir_;
  ReplayRecorder recorder_;
  std::optional<Replay> playback_;
  std::vector<uint8_t> render_buf_;
  // The frame last handed to the interface thread: an unchanged picture is
  // not posted again, so a still screen costs no uploads or presents.
  std::vector<uint8_t> posted_;
  int posted_w_ = 0, posted_h_ = 0;
  // render_buf_ holds the graphics picture of this display change count
  // (rendered_), the recorder saw that of recorded_changes_ (recorded_), the
  // window was sent that of sent_changes_ (sent_). While a count stands
  // still its picture costs no rendering and no compare.
  bool rendered_ = false, recorded_ = false, sent_ = false;
  uint64_t rendered_changes_ = 0, recorded_changes_ = 0, sent_changes_ = 0;
  int rendered_w_ = 0, rendered_h_ = 0;
  TerminalInput input_{0};
  bool stdout_tty_ = false;
  bool cursor_hidden_ = false;
  bool raw_mode_ = false;        // the program reads keys from the terminal
  bool quit_delivered_ = false;  // the program has been told; sleep normally again
  SDL_AudioDeviceID audio_dev_ = 0;
  AudioPacer pacer_{size_t(kAudioRate) * kAudioTargetMs / 1000};
  std::vector<int16_t> paced_;
  std::vector<int16_t> silence_;  // the lead-in of an empty queue
  // The text screen drawn last and its blink phase: an unchanged screen is
  // not drawn again.
  TextScreen text_last_{};
  BlinkPhase text_phase_{};
  bool text_drawn_ = false;

  // Shared: set by the interface thread, read by the machine thread.
  std::atomic<bool> focused_{true};

  // Settings, and the volumes the interface thread sets and the machine
  // thread hands to the mixer.
  PlaySettings play_;
  SDL_Scancode pause_key_ = SDL_SCANCODE_UNKNOWN;
  SDL_Scancode music_down_ = SDL_SCANCODE_UNKNOWN, music_up_ = SDL_SCANCODE_UNKNOWN;
  SDL_Scancode effects_down_ = SDL_SCANCODE_UNKNOWN, effects_up_ = SDL_SCANCODE_UNKNOWN;
  std::atomic<int> music_volume_{100}, effects_volume_{100};
  int applied_music_ = 100, applied_effects_ = 100;  // machine thread

  // Pads (interface thread); whether the game screen shows, from the
  // machine thread's reading of the picture.
  SdlPads pads_;
  std::string mount_dir_;
  std::atomic<bool> on_game_screen_{false};

  // Interface thread state.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none when drawing into the framebuffer
  bool framebuffer_ = false;          // the window's framebuffer, written directly
  SDL_Surface* surface_ = nullptr;    // that framebuffer as last drawn into
  int surface_w_ = 0, surface_h_ = 0;
  Rect shown_rect_;                   // where the picture stands in it
  std::vector<SDL_Rect> rects_;       // the window's parts to send
  std::vector<RowSpan> spans_;        // the frame's rows to draw again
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
  bool f5_swallowed_ = false;     // the F5 of Ctrl+F5
  uint32_t title_note_until_ = 0;  // SDL ticks; 0: the plain title is shown
};

// What the command line of `pilemax` asks for; the unset ones leave the
// settings file's value.
struct SdlOptions {
  std::string dir;  // empty: the default directory
  bool setup_sound = false;
  std::optional<bool> fullscreen;
  std::optional<int> scale;
  std::optional<int> volume;
  std::optional<bool> terminal;
  std::string replay;  // --replay FILE: play a replay back instead
};

// Parses pilemax's command line. Returns -1 to go on, or the status to end
// with: 0 after --help or --version (their text in `out`), 2 for a bad
// command line (a message in `err`).
int ParseSdlArgs(int argc, const char* const* argv, SdlOptions& opt, std::string& out, std::string& err);
// The flags given, over the settings.
void ApplySdlOptions(const SdlOptions& opt, Settings& s);
// Whether a pilemax.cfg leaves the game without sound (both switches off).
bool SoundConfigLeavesSilent(const std::string& cfg_path);

// The size of a screenshot of a `w` x `h` picture: its 4:3 display size at
// the largest whole factor up to 1200 lines (1600 x 1200 for 320 x 200 and
// 320 x 240), and the picture scaled to it, nearest pixel.
void ScreenshotSize(int w, int h, int& out_w, int& out_h);
void ScaleForScreenshot(const std::vector<uint8_t>& rgb, int w, int h, std::vector<uint8_t>& out, int out_w,
                        int out_h);
// The first free name pilemax-NNNN.png in `dir`.
std::string NextScreenshotName(const std::string& dir);

// pilemax's main: parses the arguments, then runs `program` in the SDL host
// with `default_dir` mounted unless --dir names another; an empty one asks
// for the program directory rule of ResolveProgramDir (host/paths.h).
int SdlMain(int argc, char** argv, const std::string& default_dir, std::function<void()> program);

}  // namespace host
