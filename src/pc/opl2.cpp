#include "pc/opl2.h"

#include <algorithm>
#include <utility>

#include "pc/machine.h"
#include "pc/opl2_regs.h"
#include "pc/ports.h"

namespace pc {

void Opl2::Attach(Machine& m) {
  m_ = &m;
  sched_ = &m.sched;
  present_ = m.config.opl2;
  if (present_) {
    m.MapDevice(port::kOplAddress, port::kOplData, *this);
  }
  Reset();
}

void Opl2::Reset() {
  core_.Reset();
  index_ = 0;
  t1_ = Timer{};
  t1_.unit = kTimer1Unit;
  t2_ = Timer{};
  t2_.unit = kTimer2Unit;
  status_until_ = 0;
  const Time now = m_ != nullptr ? m_->Now() : 0;
  rendered_ = SampleIndex(now);
  base_ = rendered_;
  buf_.clear();
}

int64_t Opl2::SampleIndex(Time t) {
  if (t <= 0) return 0;
  // ceil(t * rate / 1e9) in 64 bits: whole seconds and the rest apart.
  const Time sec = t / kSecond, rest = t % kSecond;
  return sec * kRate + (rest * kRate + kSecond - 1) / kSecond;
}

Time Opl2::SampleTime(int64_t n) { return NthEvent(n, kRate, 1); }

void Opl2::SetSynthesis(bool on) {
  synth_ = on;
  rendered_ = SampleIndex(m_ != nullptr ? m_->Now() : 0);
  base_ = rendered_;
  buf_.clear();
}

void Opl2::SetDeferred(bool on) {
  deferred_ = on;
  log_.clear();
  SetSynthesis(synth_);
}

void Opl2::Replay(OplCore& core, const LogEntry* log, size_t count, int64_t start, int64_t end, int32_t* out) {
  int64_t pos = start;
  for (size_t k = 0; k < count; ++k) {
    const LogEntry& e = log[k];
    const int64_t at = std::clamp(e.at, pos, end);
    if (at > pos) {
      core.Generate(out + (pos - start), size_t(at - pos));
      pos = at;
    }
    if (e.what == kLogCsmKeyOn) {
      core.CsmKeyOn();
    } else {
      core.Write(uint8_t(e.what), e.v);
    }
  }
  if (end > pos) core.Generate(out + (pos - start), size_t(end - pos));
}

void Opl2::DiscardBefore(int64_t n) {
  if (n <= base_) return;
  const int64_t drop = std::min<int64_t>(n - base_, int64_t(buf_.size()));
  buf_.erase(buf_.begin(), buf_.begin() + drop);
  base_ += drop;
}

void Opl2::SyncTo(Time t) {
  const int64_t end = SampleIndex(t);
  if (end > rendered_) RenderTo(end);
}

// Where the next run of samples up to `end` stops: at `end`, or in CSM
// mode at timer 1's next overflow (which keys every channel on), then `csm`
// is set.
int64_t Opl2::SegmentEnd(int64_t end, bool& csm) const {
  if (core_.Csm() && t1_.running) {
    const int64_t ov = SampleIndex(t1_.next);
    if (ov < end) {
      csm = true;
      return std::max(ov, rendered_);
    }
  }
  return end;
}

void Opl2::RenderTo(int64_t end) {
  if (!synth_ || !present_) {
    rendered_ = end;
    base_ = end;
    return;
  }
  if (deferred_) {
    // The same segments as below, without the samples: only the CSM
    // key-ons between them are logged.
    while (rendered_ < end) {
      bool csm = false;
      rendered_ = SegmentEnd(end, csm);
      if (csm) {
        AdvanceTimer(t1_, t1_.next);
        status_until_ = 0;
        core_.CsmKeyOn();
        log_.push_back(LogEntry{rendered_, kLogCsmKeyOn, 0});
      }
    }
    base_ = rendered_;
    return;
  }
  // Nobody is taking the samples (no mixer running): keep the last second.
  if (buf_.size() > size_t(kRate)) DiscardBefore(End() - kRate / 2);
  while (rendered_ < end) {
    bool csm = false;
    const int64_t seg_end = SegmentEnd(end, csm);
    const size_t n = size_t(seg_end - rendered_);
    const size_t at = buf_.size();
    buf_.resize(at + n);
    core_.Generate(buf_.data() + at, n);
    rendered_ = seg_end;
    if (csm) {
      AdvanceTimer(t1_, t1_.next);
      status_until_ = 0;
      core_.CsmKeyOn();
    }
  }
}

void Opl2::AdvanceTimer(Timer& t, Time now) {
  if (!t.running || now < t.next) return;
  const Time period = t.Period();
  const int64_t overflows = (now - t.next) / period + 1;
  if (!t.masked) t.flag = true;
  t.next += overflows * period;
}

uint8_t Opl2::Status() {
  const Time now = m_->Now();
  AdvanceTimer(t1_, now);
  AdvanceTimer(t2_, now);
  // Bits 2..1 read as 1 on the OPL2 (an OPL3 returns 0 there).
  uint8_t s = 0x06;
  if (t1_.flag) s |= 0x40;
  if (t2_.flag) s |= 0x20;
  if (t1_.flag || t2_.flag) s |= 0x80;
  // Until a timer that can still raise its flag overflows (or a write),
  // the status reads the same.
  status_ = s;
  status_until_ = kNever;
  for (const Timer* t : {&t1_, &t2_}) {
    if (t->running && !t->masked && !t->flag) status_until_ = std::min(status_until_, t->next);
  }
  return s;
}

uint8_t Opl2::InSlow(uint16_t port) {
  if (!present_) return 0xFF;
  // A read changes nothing the generator uses, so the samples up to now can
  // wait for the next write or the mixer: programs poll the status port
  // dozens of times per register write. In CSM mode the timer overflows
  // the status read passes are key-ons, which rendering must see first.
  if (synth_ && core_.Csm()) SyncTo(m_->Now());
  return (port & 1) == 0 ? Status() : 0xFF;
}

void Opl2::Out(uint16_t port, uint8_t v) {
  if (!present_) return;
  status_until_ = 0;
  SyncTo(m_->Now());
  if ((port & 1) == 0) {
    index_ = v;
  } else {
    WriteRegister(index_, v);
  }
}

void Opl2::WriteRegister(uint8_t reg, uint8_t v) {
  const Time now = m_->Now();
  switch (reg) {
    case opl::kTimer1:
      AdvanceTimer(t1_, now);
      t1_.preset = v;  // loaded at the next start or overflow
      break;
    case opl::kTimer2:
      AdvanceTimer(t2_, now);
      t2_.preset = v;
      break;
    case opl::kTimerControl:
      AdvanceTimer(t1_, now);
      AdvanceTimer(t2_, now);
      if (v & opl::kTimerIrqReset) {
        // IRQ reset: clears the flags; the other bits are not taken.
        t1_.flag = t2_.flag = false;
        break;
      }
      t1_.masked = (v & opl::kTimer1Mask) != 0;
      t2_.masked = (v & opl::kTimer2Mask) != 0;
      for (auto [t, start] : {std::pair{&t1_, (v & opl::kTimer1Start) != 0}, std::pair{&t2_, (v & opl::kTimer2Start) != 0}}) {
        if (start && !t->running) {
          t->running = true;
          t->next = now + t->Period();
        } else if (!start) {
          t->running = false;
          t->next = kNever;
        }
      }
      break;
    default: break;
  }
  core_.Write(reg, v);
  if (deferred_ && synth_) log_.push_back(LogEntry{rendered_, reg, v});
}

}  // namespace pc
