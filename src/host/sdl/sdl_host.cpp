// The interface thread: SDL's event loop, the window's life and the keys
// of the window passed to the machine thread.
#include "host/sdl/sdl_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/sdl/key_table.h"
#include "host/sdl/signals.h"
#include "pc/keycodes.h"

namespace host {

SdlHost::SdlHost(SdlHostOptions options) : options_(std::move(options)) {}

SdlHost::~SdlHost() {
  if (machine_thread_.joinable()) {
    mailbox_.RequestQuit();
    machine_thread_.join();
  }
  StopWaker();
}

void SdlHost::StopWaker() {
  if (!waker_.joinable()) return;
  waker_stop_ = true;
  wake_request_.release();
  waker_.join();
}


int SdlHost::Run(const pc::MachineConfig& config, std::function<void()> program) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, options_.settings.window.vsync ? "1" : "0");
  InstallSignalHandlers();
  // The terminal is the text screen only with the terminal option; raw
  // mode comes with the first key read (TextKey).
  stdout_tty_ = TerminalText() && isatty(1) != 0;

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    RestoreTerminal();
    std::fprintf(stderr, "pilemax: cannot open the display: %s\n", SDL_GetError());
    return 1;
  }
  ui_thread_ = std::this_thread::get_id();
  WatchDisplay();
  wake_event_ = SDL_RegisterEvents(1);
  // The machine thread's wake-ups reach SDL's event queue through a thread
  // of their own: pushing an event writes to the display's connection, and
  // the machine thread must never be the one to find that connection gone
  // (DisplayLost needs it to run the program to its end).
  waker_ = std::thread([this] {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);  // a frame's way to the window
    for (;;) {
      wake_request_.acquire();
      if (waker_stop_.load() || display_lost_.load()) return;
      SDL_Event e{};
      e.type = wake_event_;
      SDL_PushEvent(&e);
    }
  });
  mailbox_.wake_ui = [this] {
    if (!wake_pending_.exchange(true)) wake_request_.release();
  };
  mount_dir_ = config.mount_dir;
  if (!playback_) pads_.Open(play_.pad, UserConfigDir() + "/gamecontrollerdb.txt");
  if (!OpenAudio()) std::fprintf(stderr, "pilemax: no audio device (%s); running silently\n", SDL_GetError());
  // Without the terminal option the window is the screen from the start.
  if (!TerminalText() && !OpenWindow()) {
    SDL_Quit();
    RestoreTerminal();
    return 1;
  }
  if (options_.silent_notice) SetTitleNote("no sound: run pilemax --setup-sound", 20000);

  clock_.SetRunAhead(kRunAheadNs);
  clock_.Start(0);
  machine_thread_ = std::thread(&SdlHost::MachineMain, this, config, program);

  int status = 0;
  bool dirty = false;  // a new frame to show
  bool whole = false;  // the window needs all of it again
  for (;;) {
    // The machine thread wakes this one for its frames, mode changes and
    // its end (wake_event_); the timeout only bounds how late a signal or
    // the end of a title note is seen.
    int timeout = kEventWaitMs;
    if (title_note_until_ != 0) {
      const Uint32 now = SDL_GetTicks();
      timeout = SDL_TICKS_PASSED(now, title_note_until_) ? 0 : int(std::min<Uint32>(title_note_until_ - now, kEventWaitMs));
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout)) {
      do {
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          whole = true;
        }
        HandleEvent(e);
      } while (SDL_PollEvent(&e));
    }
    if (QuitSignalled()) mailbox_.RequestQuit();
    if (std::optional<bool> graphics = mailbox_.TakeMode(); graphics && TerminalText()) {
      if (*graphics) {
        if (OpenWindow()) whole = true;
      } else {
        CloseWindow();
      }
    }
    if (title_note_until_ != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), title_note_until_)) {
      title_note_until_ = 0;
      if (window_ != nullptr) SDL_SetWindowTitle(window_, "PILEMAX");
    }
    if (window_ != nullptr && mailbox_.TakeFrame(frame_, frame_w_, frame_h_)) {
      have_frame_ = true;
      dirty = true;
    }
    if (window_ != nullptr && (dirty || whole)) {
      Present(whole);
      dirty = whole = false;
    }
    if (std::optional<int> done = mailbox_.Finished()) {
      status = *done;
      break;
    }
  }
  machine_thread_.join();
  StopWaker();
  pads_.Close();
  ShowLastTextScreen();
  CloseWindow();
  if (audio_dev_ != 0) SDL_CloseAudioDevice(audio_dev_);
  audio_dev_ = 0;
  SDL_Quit();
  if (cursor_hidden_ && stdout_tty_) WriteOut(kAnsiShowCursor);
  RestoreTerminal();
  return status;
}


// A program that ends in text mode by itself leaves its last words (the
// farewell) on the screen: the window stays until a key, a click or its
// close button, or kLingerMs, unless the end was asked for.
void SdlHost::ShowLastTextScreen() {
  if (TerminalText() || window_ == nullptr || mailbox_.QuitRequested() || QuitSignalled()) return;
  if (mailbox_.TakeFrame(frame_, frame_w_, frame_h_)) have_frame_ = true;
  if (!have_frame_ || frame_w_ != kTextWidth || frame_h_ != kTextHeight) return;
  SDL_SetWindowTitle(window_, "PILEMAX - press a key to close");
  Present(true);
  const Uint32 start = SDL_GetTicks();
  const Uint32 until = start + kLingerMs;
  while (!SDL_TICKS_PASSED(SDL_GetTicks(), until) && !QuitSignalled()) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) return;
    // A key or click ends it, but not one of the keys that ended the game
    // (still held, or pressed again at once): the first second is the
    // farewell's own.
    const bool settled = SDL_TICKS_PASSED(SDL_GetTicks(), start + kLingerGraceMs);
    if (settled && (e.type == SDL_MOUSEBUTTONDOWN || (e.type == SDL_KEYDOWN && e.key.repeat == 0))) return;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      Present(true);
    }
  }
}

void SdlHost::HandleEvent(const SDL_Event& e) {
  if (e.type == wake_event_) {
    wake_pending_ = false;
    return;
  }
  std::vector<host::KeyEvent> pad_keys;
  pads_.router().SetOnGameScreen(on_game_screen_);
  if (pads_.Event(e, pad_keys)) {
    for (const host::KeyEvent& k : pad_keys) PostKey(k.key, k.down);
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      mailbox_.RequestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) mailbox_.RequestQuit();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        ReleaseHeldKeys();
        FocusChanged(false);
      }
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) FocusChanged(true);
      break;
    case SDL_KEYDOWN:
      KeyEvent(e.key, true);
      break;
    case SDL_KEYUP:
      KeyEvent(e.key, false);
      break;
    default:
      break;
  }
}

void SdlHost::SetPlaySettings(const PlaySettings& s) {
  play_ = s;
  auto key = [](const std::string& name) {
    const SDL_Scancode c = name.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(name.c_str());
    if (!name.empty() && c == SDL_SCANCODE_UNKNOWN) std::fprintf(stderr, "pilemax: no key is called '%s'\n", name.c_str());
    return c;
  };
  pause_key_ = key(s.pause_key);
  music_down_ = key(s.music_down_key);
  music_up_ = key(s.music_up_key);
  effects_down_ = key(s.effects_down_key);
  effects_up_ = key(s.effects_up_key);
  music_volume_ = std::clamp(s.music_volume, 0, 100);
  effects_volume_ = std::clamp(s.effects_volume, 0, 100);
}

void SdlHost::ChangeVolume(std::atomic<int>& v, int delta, const char* what) {
  const int now = std::clamp(v.load() + delta, 0, 100);
  v = now;
  std::fprintf(stderr, "pilemax: %s volume %d\n", what, now);
  mailbox_.PostKey(0, false);  // wakes the machine thread, which hands it to the mixer (key 0 is no key)
}

bool SdlHost::HostKey(const SDL_KeyboardEvent& k, bool down) {
  const SDL_Scancode c = k.keysym.scancode;
  if (c == SDL_SCANCODE_UNKNOWN) return false;
  if (c == pause_key_) {
    // The emulated Pause key sends its whole sequence on the press and
    // nothing on the release.
    if (down && k.repeat == 0) {
      mailbox_.PostKey(pc::key::kPause, true);
      mailbox_.PostKey(pc::key::kPause, false);
    }
    return true;
  }
  const int step = std::max(1, play_.volume_step);
  if (c == music_down_ || c == music_up_) {
    if (down) ChangeVolume(music_volume_, c == music_up_ ? step : -step, "music");
    return true;
  }
  if (c == effects_down_ || c == effects_up_) {
    if (down) ChangeVolume(effects_volume_, c == effects_up_ ? step : -step, "effects");
    return true;
  }
  return false;
}

void SdlHost::KeyEvent(const SDL_KeyboardEvent& k, bool down) {
  if (!playback_ && HostKey(k, down)) return;
  if (down && k.repeat != 0) return;  // the emulated keyboard makes its own repeats
  if (playback_) {  // a replay plays its own keys; Esc ends it
    if (down && k.keysym.scancode == SDL_SCANCODE_ESCAPE) mailbox_.RequestQuit();
    return;
  }
  if (k.keysym.scancode == SDL_SCANCODE_RETURN) {
    if (down && (k.keysym.mod & KMOD_ALT) != 0) {
      if (window_ != nullptr) {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
          std::fprintf(stderr, "pilemax: cannot switch full screen: %s\n", SDL_GetError());
        }
      }
      enter_swallowed_ = true;
      return;
    }
    if (!down && enter_swallowed_) {
      enter_swallowed_ = false;
      return;
    }
  }
  // Ctrl+F5 takes a screenshot; the F5 is not passed on (the Ctrl is, as
  // it went down before anyone could know).
  if (k.keysym.scancode == SDL_SCANCODE_F5) {
    if (down && (k.keysym.mod & KMOD_CTRL) != 0) {
      TakeScreenshot();
      f5_swallowed_ = true;
      return;
    }
    if (!down && f5_swallowed_) {
      f5_swallowed_ = false;
      return;
    }
  }
  const int code = KeyCodeForScancode(k.keysym.scancode);
  if (code <= 0 || code >= 128 || held_[code] == down) return;
  held_[code] = down;
  PostKey(code, down);
}

void SdlHost::PostKey(int code, bool down) {
  if (down && (code == pc::key::kF1 || code == pc::key::kF2) && !on_game_screen_) {
    // A game may start: the pads follow its player count and the key sets
    // as the options screen last saved them.
    const auto dat = ReadProgramFile(mount_dir_, "PILEMAX.DAT");
    pads_.router().GameStarted(code == pc::key::kF2 ? 2 : 1, dat ? KeySets::FromDataFile(*dat) : KeySets{});
  }
  mailbox_.PostKey(code, down);
}

void SdlHost::ReleaseHeldKeys() {
  for (int code = 0; code < 128; ++code) {
    if (held_[code]) {
      held_[code] = false;
      mailbox_.PostKey(code, false);
    }
  }
  enter_swallowed_ = false;
  f5_swallowed_ = false;
}

void SdlHost::FocusChanged(bool focused) {
  focused_ = focused;
  mailbox_.PostKey(0, false);  // wakes the machine thread when it is paused
}

}  // namespace host
