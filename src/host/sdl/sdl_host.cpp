#include "host/sdl/sdl_host.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/cp437.h"
#include "host/display_layout.h"
#include "host/pilemax_machine.h"

namespace host {

namespace {

// SIGINT and SIGTERM ask the program to end; a second one ends the process
// at once (with the terminal restored) in case the program no longer
// reaches a poll point.
std::atomic<int> g_quit_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnQuitSignal(int) {
  if (g_quit_signals.fetch_add(1) >= 1) {
    RestoreTerminal();
    static const char msg[] = "\x1b[?25h\npilemax: stopped\n";
    [[maybe_unused]] ssize_t n = write(2, msg, sizeof msg - 1);
    _exit(130);
  }
}

void OnStop(int);
void OnContinue(int) {
  ReenterRawMode();
  signal(SIGTSTP, OnStop);
}
void OnStop(int) {  // Ctrl+Z: give the shell a cooked terminal
  RestoreTerminal();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGTSTP, OnStop);
  signal(SIGCONT, OnContinue);
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed terminal or pipe: the output is lost, the program goes on
    }
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

int KeyCodeForScancode(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_1: return 2;
    case SDL_SCANCODE_2: return 3;
    case SDL_SCANCODE_3: return 4;
    case SDL_SCANCODE_4: return 5;
    case SDL_SCANCODE_5: return 6;
    case SDL_SCANCODE_6: return 7;
    case SDL_SCANCODE_7: return 8;
    case SDL_SCANCODE_8: return 9;
    case SDL_SCANCODE_9: return 10;
    case SDL_SCANCODE_0: return 11;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_BACKSPACE: return 14;
    case SDL_SCANCODE_TAB: return 15;
    case SDL_SCANCODE_Q: return 16;
    case SDL_SCANCODE_W: return 17;
    case SDL_SCANCODE_E: return 18;
    case SDL_SCANCODE_R: return 19;
    case SDL_SCANCODE_T: return 20;
    case SDL_SCANCODE_Y: return 21;
    case SDL_SCANCODE_U: return 22;
    case SDL_SCANCODE_I: return 23;
    case SDL_SCANCODE_O: return 24;
    case SDL_SCANCODE_P: return 25;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_RETURN: return 28;
    case SDL_SCANCODE_LCTRL: return 29;
    case SDL_SCANCODE_A: return 30;
    case SDL_SCANCODE_S: return 31;
    case SDL_SCANCODE_D: return 32;
    case SDL_SCANCODE_F: return 33;
    case SDL_SCANCODE_G: return 34;
    case SDL_SCANCODE_H: return 35;
    case SDL_SCANCODE_J: return 36;
    case SDL_SCANCODE_K: return 37;
    case SDL_SCANCODE_L: return 38;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;
    case SDL_SCANCODE_LSHIFT: return 42;
    case SDL_SCANCODE_BACKSLASH: return 43;
    case SDL_SCANCODE_NONUSHASH: return 43;  // the ISO key beside Enter sends 2Bh too
    case SDL_SCANCODE_Z: return 44;
    case SDL_SCANCODE_X: return 45;
    case SDL_SCANCODE_C: return 46;
    case SDL_SCANCODE_V: return 47;
    case SDL_SCANCODE_B: return 48;
    case SDL_SCANCODE_N: return 49;
    case SDL_SCANCODE_M: return 50;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH: return 53;
    case SDL_SCANCODE_RSHIFT: return 54;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_LALT: return 56;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_CAPSLOCK: return 58;
    case SDL_SCANCODE_F1: return 59;
    case SDL_SCANCODE_F2: return 60;
    case SDL_SCANCODE_F3: return 61;
    case SDL_SCANCODE_F4: return 62;
    case SDL_SCANCODE_F5: return 63;
    case SDL_SCANCODE_F6: return 64;
    case SDL_SCANCODE_F7: return 65;
    case SDL_SCANCODE_F8: return 66;
    case SDL_SCANCODE_F9: return 67;
    case SDL_SCANCODE_F10: return 68;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 69;
    case SDL_SCANCODE_SCROLLLOCK: return 70;
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 83;
    case SDL_SCANCODE_KP_ENTER: return 84;
    case SDL_SCANCODE_RCTRL: return 85;
    case SDL_SCANCODE_NONUSBACKSLASH: return 86;
    case SDL_SCANCODE_F11: return 87;
    case SDL_SCANCODE_F12: return 88;
    case SDL_SCANCODE_KP_DIVIDE: return 89;
    case SDL_SCANCODE_RALT: return 90;
    case SDL_SCANCODE_MODE: return 90;  // AltGr on some layouts
    case SDL_SCANCODE_HOME: return 91;
    case SDL_SCANCODE_UP: return 92;
    case SDL_SCANCODE_PAGEUP: return 93;
    case SDL_SCANCODE_LEFT: return 94;
    case SDL_SCANCODE_RIGHT: return 95;
    case SDL_SCANCODE_END: return 96;
    case SDL_SCANCODE_DOWN: return 97;
    case SDL_SCANCODE_PAGEDOWN: return 98;
    case SDL_SCANCODE_INSERT: return 99;
    case SDL_SCANCODE_DELETE: return 100;
    case SDL_SCANCODE_PRINTSCREEN: return 101;
    case SDL_SCANCODE_PAUSE: return 102;
    default: return 0;
  }
}

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() {
  if (machine_thread_.joinable()) {
    mailbox_.RequestQuit();
    machine_thread_.join();
  }
}

// ---- interface thread ------------------------------------------------------

int SdlHost::Run(const pc::MachineConfig& config, std::function<void()> program) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  InstallSignalHandlers();
  stdout_tty_ = isatty(1) != 0;
  EnterRawMode(0);

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    RestoreTerminal();
    std::fprintf(stderr, "pilemax: cannot open the display: %s\n", SDL_GetError());
    return 1;
  }
  wake_event_ = SDL_RegisterEvents(1);
  mailbox_.wake_ui = [this] {
    if (!wake_pending_.exchange(true)) {
      SDL_Event e{};
      e.type = wake_event_;
      SDL_PushEvent(&e);
    }
  };
  if (!OpenAudio()) std::fprintf(stderr, "pilemax: no audio device (%s); running silently\n", SDL_GetError());

  clock_.Start(0);
  machine_thread_ = std::thread(&SdlHost::MachineMain, this, config, program);

  int status = 0;
  bool dirty = false;
  for (;;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 50)) {
      do {
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          dirty = true;
        }
        HandleEvent(e);
      } while (SDL_PollEvent(&e));
    }
    if (g_quit_signals.load() > 0) mailbox_.RequestQuit();
    if (std::optional<bool> graphics = mailbox_.TakeMode()) {
      if (*graphics) {
        if (OpenWindow()) dirty = true;
      } else {
        CloseWindow();
      }
    }
    if (window_ != nullptr && mailbox_.TakeFrame(frame_, frame_w_, frame_h_)) {
      have_frame_ = true;
      dirty = true;
    }
    if (window_ != nullptr && dirty) {
      Present();
      dirty = false;
    }
    if (std::optional<int> done = mailbox_.Finished()) {
      status = *done;
      break;
    }
  }
  machine_thread_.join();
  CloseWindow();
  if (audio_dev_ != 0) SDL_CloseAudioDevice(audio_dev_);
  audio_dev_ = 0;
  SDL_Quit();
  if (cursor_hidden_ && stdout_tty_) WriteOut(kAnsiShowCursor);
  RestoreTerminal();
  return status;
}

bool SdlHost::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // 11.6 ms: the device's own share of the latency
  audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_dev_ == 0) return false;
  SDL_PauseAudioDevice(audio_dev_, 0);
  return true;
}

bool SdlHost::OpenWindow() {
  if (window_ != nullptr) return false;
  // The largest whole multiple of 320 x 240 (at most 3) that fits the desktop.
  int scale = 3;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
    while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
  }
  window_ = SDL_CreateWindow("PILEMAX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot draw in the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  have_frame_ = false;
  SDL_RaiseWindow(window_);
  return true;
}

void SdlHost::CloseWindow() {
  ReleaseHeldKeys();
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  scaled_ = texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  tex_w_ = tex_h_ = scaled_w_ = scaled_h_ = 0;
  have_frame_ = false;
}

void SdlHost::Present() {
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (have_frame_ && frame_w_ > 0 && frame_h_ > 0 && frame_.size() >= size_t(frame_w_) * size_t(frame_h_) * 3) {
    if (texture_ == nullptr || tex_w_ != frame_w_ || tex_h_ != frame_h_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame_w_, frame_h_);
      tex_w_ = frame_w_;
      tex_h_ = frame_h_;
      if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Rect r = FitPicture(frame_w_, frame_h_, out_w, out_h);
    if (texture_ != nullptr && r.w > 0 && r.h > 0) {
      SDL_UpdateTexture(texture_, nullptr, frame_.data(), frame_w_ * 3);
      const SDL_Rect dst{r.x, r.y, r.w, r.h};
      // Sharp scaling: whole multiples with square texels first, then the
      // small rest (200 lines to 240) with filtering, so rows stay even.
      const int kx = std::max(1, (r.w + frame_w_ - 1) / frame_w_);
      const int ky = std::max(1, (r.h + frame_h_ - 1) / frame_h_);
      const bool exact = r.w == frame_w_ * kx && r.h == frame_h_ * ky;
      if (!exact && SDL_RenderTargetSupported(renderer_)) {
        const int sw = frame_w_ * kx, sh = frame_h_ * ky;
        if (scaled_ == nullptr || scaled_w_ != sw || scaled_h_ != sh) {
          if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
          scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
          scaled_w_ = sw;
          scaled_h_ = sh;
          if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        }
      }
      if (!exact && scaled_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
      } else {
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      }
    }
  }
  SDL_RenderPresent(renderer_);
}

void SdlHost::HandleEvent(const SDL_Event& e) {
  if (e.type == wake_event_) {
    wake_pending_ = false;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      mailbox_.RequestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) mailbox_.RequestQuit();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseHeldKeys();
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

void SdlHost::KeyEvent(const SDL_KeyboardEvent& k, bool down) {
  if (down && k.repeat != 0) return;  // the emulated keyboard makes its own repeats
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
  const int code = KeyCodeForScancode(k.keysym.scancode);
  if (code <= 0 || code >= 128 || held_[code] == down) return;
  held_[code] = down;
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
}

// ---- machine thread --------------------------------------------------------

void SdlHost::MachineMain(pc::MachineConfig config, std::function<void()> program) {
  int status = 1;
  try {
    pc::Machine m(config, *this);
    const pc::RunResult r = m.Run(program);
    switch (r.end) {
      case pc::RunResult::End::kExit:
        status = r.exit_code;
        break;
      case pc::RunResult::End::kReset:
        std::fprintf(stderr, "pilemax: the machine was reset; the run ends\n");
        status = 0;
        break;
      case pc::RunResult::End::kPowerOff:
        std::fprintf(stderr, "pilemax: nothing is left to happen; powered off\n");
        status = 124;
        break;
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "pilemax: %s\n", ex.what());
    status = 1;
  }
  mailbox_.PostFinished(status);
}

void SdlHost::DeliverKeys(pc::Machine& m) {
  mailbox_.TakeKeys(key_batch_);
  for (const host::KeyEvent& k : key_batch_) {
    if (k.down) {
      m.KeyDown(k.key);
    } else {
      m.KeyUp(k.key);
    }
  }
}

pc::Time SdlHost::WaitUntil(pc::Machine& m, pc::Time due) {
  DeliverKeys(m);
  mailbox_.WaitUntil(clock_.MonoFor(due), !quit_delivered_);
  DeliverKeys(m);
  return clock_.Reached(due);
}

pc::Time SdlHost::Now(pc::Machine& m, pc::Time current) {
  if (mailbox_.KeysPending()) DeliverKeys(m);
  return clock_.Now(current);
}

bool SdlHost::QuitRequested() {
  if (mailbox_.QuitRequested() || g_quit_signals.load() > 0) {
    quit_delivered_ = true;
    return true;
  }
  return false;
}

void SdlHost::WriteOut(const std::string& s) { WriteAll(1, s.data(), s.size()); }

void SdlHost::Stdout(const uint8_t* data, size_t n) { WriteOut(Cp437ToUtf8(data, n)); }

void SdlHost::TextCleared() {
  if (stdout_tty_) WriteOut(kAnsiClearScreen);
}

void SdlHost::CursorMoved(int row, int col) {
  if (stdout_tty_) WriteOut(AnsiCursorTo(row, col));
}

void SdlHost::CursorShape(uint16_t cx) {
  // Bits 6..5 of the start line = 01 make the cursor invisible (2607h).
  const bool hidden = ((cx >> 8) & 0x60) == 0x20;
  if (stdout_tty_ && hidden != cursor_hidden_) WriteOut(hidden ? kAnsiHideCursor : kAnsiShowCursor);
  cursor_hidden_ = hidden;
}

void SdlHost::VideoModeChanged(pc::Machine&, bool graphics) {
  posted_w_ = posted_h_ = 0;  // a new window gets its first frame whatever it shows
  mailbox_.PostMode(graphics);
}

void SdlHost::FrameDone(pc::Machine& m) {
  int w = 0, h = 0;
  if (!m.RenderPicture(render_buf_, w, h)) return;
  if (w == posted_w_ && h == posted_h_ && render_buf_ == posted_) return;
  posted_ = render_buf_;
  posted_w_ = w;
  posted_h_ = h;
  mailbox_.PostFrame(render_buf_, w, h);
}

void SdlHost::Audio(const int16_t* frames, size_t count) {
  if (audio_dev_ == 0 || count == 0) return;
  const Uint32 max_queued = Uint32(kAudioRate) * 4 * kAudioMaxQueuedMs / 1000;
  // The device plays a little slower or faster than the machine's clock;
  // when it falls behind, a block is dropped so the delay stays short.
  if (SDL_GetQueuedAudioSize(audio_dev_) > max_queued) return;
  SDL_QueueAudio(audio_dev_, frames, Uint32(count * 4));
}

bool SdlHost::TextKey(pc::Machine& m, uint16_t& key) {
  if (input_.Next(key)) return true;
  if (input_.AtEnd()) m.SetTextInputEnded(true);  // INT 16h answers Enter from now on
  return false;
}

void SdlHost::Notice(const char* text) { std::fprintf(stderr, "pilemax: %s\n", text); }

// ---- command line ----------------------------------------------------------

bool ParseSdlArgs(int argc, char** argv, std::string& dir, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = "--dir needs a directory";
        return false;
      }
      if (!dir.empty()) {
        error = "--dir is given twice";
        return false;
      }
      dir = argv[++i];
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  return true;
}

int SdlMain(int argc, char** argv, const std::string& default_dir, std::function<void()> program) {
  std::string dir, error;
  if (!ParseSdlArgs(argc, argv, dir, error)) {
    std::fprintf(stderr, "pilemax: %s\nusage: pilemax [--dir DIR]\n", error.c_str());
    return 2;
  }
  if (dir.empty()) dir = default_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "pilemax: directory '%s' does not exist\n", dir.c_str());
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) dir = resolved;
  const pc::MachineConfig config = PilemaxMachineConfig(dir);
  SdlHost host;
  return host.Run(config, program);
}

}  // namespace host
