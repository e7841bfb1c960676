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
  if (mailbox_.QuitRequested() || QuitSignalled()) {
    quit_delivered_ = true;
    return true;
  }
  return false;
}


void SdlHost::VideoModeChanged(pc::Machine&, bool graphics) {
  posted_w_ = posted_h_ = 0;  // a new window gets its first frame whatever it shows
  mailbox_.PostMode(graphics);
}

void SdlHost::FrameDone(pc::Machine& m) {
  const uint64_t changes = m.Display().PictureChanges();
  if (posted_w_ != 0 && changes == rendered_changes_) return;
  int w = 0, h = 0;
  if (!m.RenderPicture(render_buf_, w, h)) return;
  rendered_changes_ = changes;
  if (w == posted_w_ && h == posted_h_ && render_buf_ == posted_) return;
  posted_ = render_buf_;
  posted_w_ = w;
  posted_h_ = h;
  mailbox_.PostFrame(render_buf_, w, h);
}


void SdlHost::Notice(const char* text) { std::fprintf(stderr, "pilemax: %s\n", text); }

}  // namespace host
