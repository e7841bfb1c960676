// The machine thread: runs the program on its machine and answers the
// machine's calls to the host (the clock, keys from the interface thread,
// frames for it, the quit request).
#include <cstdio>
#include <exception>

#include "host/sdl/sdl_host.h"
#include "host/sdl/signals.h"

namespace host {

void SdlHost::MachineMain(pc::MachineConfig config, std::function<void()> program) {
  // The machine thread feeds the sound device: ahead of busy background
  // work when the system allows it (as SDL does for its own audio thread),
  // so a loaded desktop does not delay its blocks past the queue's depth.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  int status = 1;
  try {
    pc::Machine m(config, *this);
    const pc::RunResult r = m.Run(program);
    // The last text screen (the farewell) may not have been scanned out
    // before the program ended: the window gets it now.
    if (!TerminalText() && !m.GraphicsMode()) {
      RenderText(ReadTextScreen(m.Display()), BlinkPhaseAt(m.Display().Retraces()), render_buf_);
      mailbox_.PostFrame(render_buf_, kTextWidth, kTextHeight);
    }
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

// While the window is unfocused and the settings say so, the machine stands
// still; the clock then drops the time it stood (RealTimeClock::kMaxLag).
void SdlHost::WaitWhilePaused() {
  if (!options_.settings.window.pause_unfocused) return;
  while (!focused_.load() && !quit_delivered_ && !mailbox_.QuitRequested() && !QuitSignalled()) {
    mailbox_.WaitUntil(MonotonicNs() + 100'000'000);
  }
}

pc::Time SdlHost::WaitUntil(pc::Machine& m, pc::Time due) {
  WaitWhilePaused();
  DeliverKeys(m);
  mailbox_.WaitUntil(clock_.MonoFor(due), !quit_delivered_);
  DeliverKeys(m);
  return clock_.Reached(due);
}

pc::Time SdlHost::Now(pc::Machine& m, pc::Time current) {
  if (!focused_.load()) WaitWhilePaused();
  if (mailbox_.KeysPending()) DeliverKeys(m);
  return clock_.Now(current);
}

bool SdlHost::QuitRequested() {
  if (mailbox_.QuitRequested() || QuitSignalled()) {
    quit_delivered_ = true;
    return true;
  }
  return false;
}


void SdlHost::VideoModeChanged(pc::Machine&, bool graphics) {
  if (graphics && raw_mode_) {  // keys come from the window now
    LeaveRawMode();
    raw_mode_ = false;
  }
  posted_w_ = posted_h_ = 0;  // a new window gets its first frame whatever it shows
  text_drawn_ = false;
  mailbox_.PostMode(graphics);
}

namespace {

bool SameText(const TextScreen& a, const TextScreen& b) {
  return a.cells == b.cells && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
         a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end && a.blink_enabled == b.blink_enabled &&
         a.line_graphics == b.line_graphics && a.screen_off == b.screen_off && a.palette == b.palette;
}

}  // namespace

void SdlHost::FrameDone(pc::Machine& m) {
  // A graphics picture whose change count stood still since it was last
  // rendered is the same picture: no rendering and no compare.
  const uint64_t changes = m.Display().PictureChanges();
  if (m.GraphicsMode() && posted_w_ != 0 && !text_drawn_ && changes == rendered_changes_) return;
  int w = 0, h = 0;
  if (m.RenderPicture(render_buf_, w, h)) {
    text_drawn_ = false;
    rendered_changes_ = changes;
  } else {
    if (TerminalText()) return;
    // Text mode in the window: the screen as the VGA draws it, blinking by
    // the frames scanned out, drawn again only when something changed.
    const TextScreen screen = ReadTextScreen(m.Display());
    const BlinkPhase phase = BlinkPhaseAt(m.Display().Retraces());
    if (text_drawn_ && SameText(screen, text_last_) && phase.cursor_on == text_phase_.cursor_on &&
        phase.chars_on == text_phase_.chars_on) {
      return;
    }
    text_last_ = screen;
    text_phase_ = phase;
    text_drawn_ = true;
    RenderText(screen, phase, render_buf_);
    w = kTextWidth;
    h = kTextHeight;
  }
  if (w == posted_w_ && h == posted_h_ && render_buf_ == posted_) return;
  posted_ = render_buf_;
  posted_w_ = w;
  posted_h_ = h;
  mailbox_.PostFrame(render_buf_, w, h);
}


void SdlHost::Notice(const char* text) { std::fprintf(stderr, "pilemax: %s\n", text); }

}  // namespace host
