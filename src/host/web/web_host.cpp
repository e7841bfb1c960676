#include "host/web/web_host.h"

#include <emscripten.h>

#include <exception>
#include <string>

#include "host/display_layout.h"
#include "host/key_table.h"
#include "host/pilemax_machine.h"
#include "shell/program.h"

// The page's side (library_web_host.js).
extern "C" {
int pilemax_web_audio_rate();
void pilemax_web_frame(const uint8_t* rgb, int width, int height, int display_w, int display_h);
void pilemax_web_mode(int graphics);
void pilemax_web_audio(const int16_t* frames, int count);
void pilemax_web_stdout(const uint8_t* data, int n);
void pilemax_web_notice(const char* text);
void pilemax_web_exit(int status);
}

namespace host {

WebHost::WebHost(int audio_rate) : audio_rate_(audio_rate > 0 ? audio_rate : 0) {}

int WebHost::Run(const pc::MachineConfig& config, void (*program)()) {
  int status = 1;
  try {
    pc::Machine m(config, *this);
    clock_.Start(0);
    last_yield_ = MonotonicNs();
    const pc::RunResult r = m.Run(program);
    switch (r.end) {
      case pc::RunResult::End::kExit:
        status = r.exit_code;
        break;
      case pc::RunResult::End::kReset:
        Notice("the machine was reset; the run ends");
        status = 0;
        break;
      case pc::RunResult::End::kPowerOff:
        Notice("nothing is left to happen; powered off");
        status = 124;
        break;
    }
  } catch (const std::exception& ex) {
    Notice(ex.what());
    status = 1;
  }
  return status;
}

void WebHost::Key(int code, bool down) {
  if (code <= 0 || code >= 128 || held_[code] == down) return;
  held_[code] = down;
  keys_.push_back(KeyEvent{code, down});
}

void WebHost::ReleaseHeldKeys() {
  for (int code = 0; code < 128; ++code) {
    if (held_[code]) Key(code, false);
  }
}

void WebHost::DeliverKeys(pc::Machine& m) {
  for (const KeyEvent& k : keys_) {
    if (k.down) {
      m.KeyDown(k.key);
    } else {
      m.KeyUp(k.key);
    }
  }
  keys_.clear();
}

void WebHost::Sleep(int64_t ns) {
  // The browser's timers count whole milliseconds; a shorter wait still
  // gives the page its turn.
  const int64_t ms = ns > 0 ? (ns + 999'999) / 1'000'000 : 0;
  emscripten_sleep(unsigned(ms));
  last_yield_ = MonotonicNs();
}

pc::Time WebHost::WaitUntil(pc::Machine& m, pc::Time due) {
  DeliverKeys(m);
  const int64_t now = MonotonicNs();
  const int64_t wake = clock_.MonoFor(due);
  if (wake > now) {
    Sleep(wake - now);
  } else if (now - last_yield_ >= kMaxBusyNs) {
    Sleep(0);
  }
  DeliverKeys(m);
  return clock_.Reached(due);
}

pc::Time WebHost::Now(pc::Machine& m, pc::Time current) {
  if (!keys_.empty()) DeliverKeys(m);
  return clock_.Now(current);
}

void WebHost::Stdout(const uint8_t* data, size_t n) { pilemax_web_stdout(data, int(n)); }

void WebHost::VideoModeChanged(pc::Machine&, bool graphics) {
  shown_w_ = shown_h_ = 0;
  pilemax_web_mode(graphics ? 1 : 0);
}

void WebHost::FrameDone(pc::Machine& m) {
  int w = 0, h = 0;
  if (!m.RenderPicture(rgb_, w, h)) return;
  // A still picture is not drawn again.
  if (w == shown_w_ && h == shown_h_ && rgb_ == shown_) return;
  shown_ = rgb_;
  shown_w_ = w;
  shown_h_ = h;
  int dw = 0, dh = 0;
  DisplaySize(w, h, dw, dh);
  pilemax_web_frame(rgb_.data(), w, h, dw, dh);
}

void WebHost::Audio(const int16_t* frames, size_t count) {
  if (audio_rate_ > 0 && count > 0) pilemax_web_audio(frames, int(count));
}

void WebHost::Notice(const char* text) { pilemax_web_notice(text); }

}  // namespace host

namespace {
host::WebHost* g_host = nullptr;
}

extern "C" {

// A key of the page's keyboard went down or up (`code`: KeyboardEvent.code).
// Returns whether the key is one of the emulated keyboard's, so the page
// knows to keep it from the browser.
EMSCRIPTEN_KEEPALIVE int pilemax_web_key(const char* code, int down) {
  const int key = host::KeyCodeForDomCode(code != nullptr ? code : "");
  if (key != 0 && g_host != nullptr) g_host->Key(key, down != 0);
  return key != 0 ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void pilemax_web_focus_lost() {
  if (g_host != nullptr) g_host->ReleaseHeldKeys();
}

}  // extern "C"

int main() {
  static host::WebHost web_host(pilemax_web_audio_rate());
  g_host = &web_host;
  const int status = web_host.Run(host::PilemaxMachineConfig("/pilemax"), &shell::ProgramMain);
  pilemax_web_exit(status);
  return status;
}
