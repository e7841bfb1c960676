// The machine thread: runs the program on its machine and answers the
// machine's calls to the host (the clock, keys from the interface thread,
// frames for it, the quit request).
#include <algorithm>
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
    if (!playback_ && !replay_dir_.empty()) {
      std::string error;
      if (!recorder_.Start(config.mount_dir, config.clock_seconds, config.env, AudioRate(), replay_dir_, error)) {
        std::fprintf(stderr, "pilemax: no replays are recorded: %s\n", error.c_str());
      }
    }
    pc::Machine m(config, *this);
    audio_timer_ = AudioRate() > 0 ? m.sched.Find("audio") : -1;
    applied_music_ = music_volume_;
    applied_effects_ = effects_volume_;
    m.SetVolumes(applied_music_, applied_effects_);
    // Registered first of the host's timers, as the headless runner's script
    // timer is, and run once at power-on as that one is: the same order of
    // events at the same moments.
    input_timer_ = m.AddTimer("host-input", [this, &m](pc::Time now) { ApplyInput(m, now); });
    m.SetTimer(input_timer_, 0);
    if (playback_) {
      playback_timer_ = m.AddTimer("host-replay", [this, &m](pc::Time now) { PlaybackStep(m, now); });
      m.SetTimer(playback_timer_, playback_->events.empty() ? pc::kNever : playback_->events.front().at);
      if (playback_->quit_at) m.SetTimer(playback_timer_, std::min(m.sched.Due(playback_timer_), *playback_->quit_at));
    }
    const pc::RunResult r = m.Run(program);
    for (const std::string& path : recorder_.Finish(m.Now())) {
      std::fprintf(stderr, "pilemax: replay kept in %s\n", path.c_str());
    }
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

void SdlHost::ApplyInput(pc::Machine& m, pc::Time now) {
  key_hold_.Add(pending_input_);
  pending_input_.clear();
  const pc::Time held_until = key_hold_.Take(now, pending_input_);
  if (held_until != pc::kNever) m.SetTimer(input_timer_, held_until);
  for (const host::KeyEvent& k : pending_input_) {
    if (k.key <= 0) continue;  // a wake-up only (a volume changed)
    if (k.down) {
      m.KeyDown(k.key);
    } else {
      m.KeyUp(k.key);
    }
    ReplayEvent e;
    e.at = now;
    e.kind = k.down ? ReplayEvent::Kind::kDown : ReplayEvent::Kind::kUp;
    e.key = k.key;
    recorder_.Input(e);
  }
  pending_input_.clear();
  if (quit_pending_ && !quit_applied_) {
    quit_applied_ = true;
    recorder_.Quit(now);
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

void SdlHost::PlaybackStep(pc::Machine& m, pc::Time now) {
  const Replay& r = *playback_;
  while (playback_next_ < r.events.size() && r.events[playback_next_].at <= now) {
    const ReplayEvent& e = r.events[playback_next_++];
    switch (e.kind) {
      case ReplayEvent::Kind::kDown: m.KeyDown(e.key); break;
      case ReplayEvent::Kind::kUp: m.KeyUp(e.key); break;
      case ReplayEvent::Kind::kBios: m.TypeKey(e.word); break;
    }
  }
  if (r.quit_at && *r.quit_at <= now) quit_applied_ = true;
  pc::Time next = pc::kNever;
  if (playback_next_ < r.events.size()) next = r.events[playback_next_].at;
  if (r.quit_at && *r.quit_at > now) next = std::min(next, *r.quit_at);
  if (next != pc::kNever) m.SetTimer(playback_timer_, next);
}

pc::Time SdlHost::QueuedAudio() const {
  if (audio_dev_ == 0) return 0;
  return pc::Time(SDL_GetQueuedAudioSize(audio_dev_) / 4) * pc::kSecond / kAudioRate;
}

pc::Time SdlHost::WaitUntil(pc::Machine& m, pc::Time due) {
  for (;;) {
    WaitWhilePaused();
    // An audio block may wait for the next event the program can see while
    // the sound queue holds more than the depth it is paced to (so waiting
    // never takes it below that); an event within the clock's run-ahead is
    // taken without sleeping. Either way the program sees the same times.
    pc::Time wake = due;
    if (audio_timer_ >= 0 && m.sched.Due(audio_timer_) == due) {
      const pc::Time reserve = pc::Time(pacer_.Target()) * pc::kSecond / kAudioRate;
      wake = WakeTime(due, due, m.sched.NextExcept(audio_timer_), clock_.VirtualNow(), QueuedAudio(), reserve);
    }
    if (clock_.ShouldSleep(wake)) mailbox_.WaitUntil(clock_.MonoFor(wake), !quit_delivered_ && !quit_pending_);
    pc::Time reached = clock_.Reached(due);
    key_batch_.clear();
    if (mailbox_.KeysPending()) mailbox_.TakeKeys(key_batch_);
    if (music_volume_ != applied_music_ || effects_volume_ != applied_effects_) {
      applied_music_ = music_volume_;
      applied_effects_ = effects_volume_;
      m.SetVolumes(applied_music_, applied_effects_);
    }
    std::erase_if(key_batch_, [](const host::KeyEvent& k) { return k.key <= 0; });
    const bool quit = !quit_pending_ && (mailbox_.QuitRequested() || QuitSignalled());
    if (!key_batch_.empty() || quit) {
      // The input takes effect when the wait ends, strictly after the moment
      // the program began to wait (the headless runner's events are timers
      // that run only once the clock moves on). Input that came before the
      // event the clock ran ahead to takes effect when it came, not at that
      // event: a key just before a retrace reaches the frame it would have.
      const pc::Time now = m.Now();
      reached = std::min(reached, clock_.VirtualNow());
      if (reached <= now) reached = now + 1;
      if (due > now && reached > due) reached = due;
      pending_input_.insert(pending_input_.end(), key_batch_.begin(), key_batch_.end());
      if (quit) quit_pending_ = true;
      m.SetTimer(input_timer_, reached);
      return reached;
    }
    // Woken for nothing the program sees (a volume changed): wait on, so the
    // program wakes only when an event is due, as on the headless runner.
    if (reached >= due) return reached;
  }
}

// The virtual clock moves only while the program waits: what it computes
// between two waits takes no virtual time, on this host as on the headless
// one, so the same input at the same moments gives the same run.
pc::Time SdlHost::Now(pc::Machine&, pc::Time current) {
  if (!focused_.load()) WaitWhilePaused();
  return current;
}

bool SdlHost::QuitRequested() {
  if (quit_applied_) {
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
  const bool graphics = m.RenderPicture(render_buf_, w, h);
  if (graphics) {
    text_drawn_ = false;
    rendered_changes_ = changes;
  } else {
    recorder_.TextPicture();
    on_game_screen_ = false;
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
  if (graphics) {
    recorder_.Picture(render_buf_.data(), w, h, m.Display().Dac().data());
    on_game_screen_ = recorder_.on_game_screen();
  }
  posted_ = render_buf_;
  posted_w_ = w;
  posted_h_ = h;
  mailbox_.PostFrame(render_buf_, w, h);
}


void SdlHost::Notice(const char* text) { std::fprintf(stderr, "pilemax: %s\n", text); }

}  // namespace host
