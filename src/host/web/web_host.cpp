#include "host/web/web_host.h"

#include <emscripten.h>

#include <exception>
#include <string>

#include "host/display_layout.h"
#include "host/key_table.h"
#include "host/pilemax_machine.h"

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
    // What the program left on the screen (the farewell) stays in the page,
    // even when it ended before the next retrace.
    Capture(m);
    Flush();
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
  Flush();
  // The browser's timers count whole milliseconds; a shorter wait still
  // gives the page its turn.
  const int64_t ms = ns > 0 ? (ns + 999'999) / 1'000'000 : 0;
  ++sleeps_;
  emscripten_sleep(unsigned(ms));
  last_yield_ = MonotonicNs();
}

pc::Time WebHost::WaitUntil(pc::Machine& m, pc::Time due) {
  DeliverKeys(m);
  const int64_t now = MonotonicNs();
  const int64_t wake = clock_.MonoFor(due);
  if (wake > now + kLeadNs) {
    Sleep(wake - now);
  } else if (now - last_yield_ >= kMaxBusyNs) {
    Sleep(0);
  } else if (wake > now) {
    return due;  // within the lead: on ahead of the real clock, no turn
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
  text_drawn_ = false;
  pilemax_web_mode(graphics ? 1 : 0);
}

bool WebHost::TextChanged(const TextScreen& s, BlinkPhase phase) const {
  const TextScreen& t = text_;
  if (s.cells != t.cells || s.cursor_row != t.cursor_row || s.cursor_col != t.cursor_col ||
      s.cursor_start != t.cursor_start || s.cursor_end != t.cursor_end || s.blink_enabled != t.blink_enabled ||
      s.line_graphics != t.line_graphics || s.screen_off != t.screen_off || s.palette != t.palette) {
    return true;
  }
  // The blink phases change the picture only where something blinks.
  const bool cursor_may_show = (s.cursor_start & 0x20) == 0 && s.cursor_row >= 0;
  if (cursor_may_show && phase.cursor_on != text_phase_.cursor_on) return true;
  if (s.blink_enabled && phase.chars_on != text_phase_.chars_on) {
    for (size_t i = 1; i < s.cells.size(); i += 2) {
      if (s.cells[i] & 0x80) return true;
    }
  }
  return false;
}

void WebHost::FrameDone(pc::Machine& m) {
  ++retraces_;
  Capture(m);
}

void WebHost::Capture(pc::Machine& m) {
  int w = 0, h = 0;
  if (m.RenderPicture(rgb_, w, h)) {
    text_drawn_ = false;
  } else {
    // Text mode, drawn as the VGA shows it; only when the screen or a
    // blinking part of it changed.
    const pc::Vga& vga = m.Display();
    const TextScreen screen = ReadTextScreen(vga);
    const BlinkPhase phase = BlinkPhaseAt(vga.Retraces());
    if (text_drawn_ && !TextChanged(screen, phase)) return;
    text_ = screen;
    text_phase_ = phase;
    text_drawn_ = true;
    RenderText(screen, phase, rgb_);
    w = kTextWidth;
    h = kTextHeight;
  }
  picture_new_ = true;
  picture_text_ = text_drawn_;
  picture_w_ = w;
  picture_h_ = h;
}

void WebHost::Flush() {
  if (!audio_.empty()) {
    pilemax_web_audio(audio_.data(), int(audio_.size() / 2));
    audio_.clear();
  }
  if (!picture_new_) return;
  picture_new_ = false;
  const int w = picture_w_, h = picture_h_;
  // A still picture is not drawn again.
  if (w == shown_w_ && h == shown_h_ && rgb_ == shown_) return;
  int dw = kTextDisplayWidth, dh = kTextDisplayHeight;
  if (!picture_text_) DisplaySize(w, h, dw, dh);
  pilemax_web_frame(rgb_.data(), w, h, dw, dh);
  rgb_.swap(shown_);
  shown_w_ = w;
  shown_h_ = h;
}

void WebHost::Audio(const int16_t* frames, size_t count) {
  if (audio_rate_ > 0 && count > 0) audio_.insert(audio_.end(), frames, frames + count * 2);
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

// For the page's measure: retraces scanned out and turns given to the
// browser since the start.
EMSCRIPTEN_KEEPALIVE double pilemax_web_retraces() { return g_host != nullptr ? double(g_host->Retraces()) : 0; }
EMSCRIPTEN_KEEPALIVE double pilemax_web_sleeps() { return g_host != nullptr ? double(g_host->Sleeps()) : 0; }

}  // extern "C"

namespace host {

int RunInPage(void (*program)()) {
  static WebHost web_host(pilemax_web_audio_rate());
  g_host = &web_host;
  const int status = web_host.Run(PilemaxMachineConfig("/pilemax"), program);
  pilemax_web_exit(status);
  return status;
}

}  // namespace host
