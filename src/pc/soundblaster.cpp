#include "pc/soundblaster.h"

#include <algorithm>

#include "pc/ports.h"
#include "pc/machine.h"

namespace pc {

namespace {
// Parameter bytes that follow each command.
int ParamCount(uint8_t cmd) {
  switch (cmd) {
    case 0x10:
    case 0x40:
    case 0xE0: return 1;
    case 0x14:
    case 0x48: return 2;
    default: return 0;
  }
}

}  // namespace

void SoundBlaster::Attach(Machine& m) {
  m_ = &m;
  base_ = m.config.sb_base;
  irq_ = m.config.sb_irq;
  dma_ = m.config.sb_dma;
  // A card sits on one of the bus's IRQ lines 2..15 (the timer and the
  // keyboard own 0 and 1) and an 8-bit DMA channel; set otherwise it counts
  // as not fitted.
  present_ = m.config.sound_blaster && irq_ >= 2 && irq_ <= 15 && dma_ >= 0 && dma_ <= 3 && base_ <= 0xFFF0;
  block_timer_ = m.sched.Add("sb-block", [this](Time due) { OnBlockEnd(due); });
  if (present_) {
    m.MapPorts(base_, uint16_t(base_ + port::kSbPortCount - 1), [this](uint16_t p) { return In(p); },
               [this](uint16_t p, uint8_t v) { Out(p, v); });
    m.dma.Connect(dma_, [this](Time t) { SyncTo(t); }, [this] { Kick(); });
  }
  Reset();
}

void SoundBlaster::Reset() {
  ResetDsp();
  in_reset_ = false;
  last_read_ = 0xFF;
  dac_value_ = 0x80;
  dac_.clear();
}

void SoundBlaster::ResetDsp() {
  SyncTo(m_->Now());
  active_ = paused_ = stalled_ = false;
  auto_init_ = end_auto_ = false;
  remaining_ = 0;
  m_->sched.Cancel(block_timer_);
  out_.clear();
  cmd_ = 0;
  need_ = have_ = 0;
  irq_pending_ = false;
  time_constant_ = 0;
  block_size_ = 0x800;
  if (speaker_) {
    speaker_ = false;
    Emit(m_->Now(), dac_value_);
  }
}

void SoundBlaster::SetSynthesis(bool on) {
  synth_ = on;
  dac_.clear();
}

uint8_t SoundBlaster::In(uint16_t port) {
  if (!present_) return 0xFF;
  SyncTo(m_->Now());
  switch (port - base_) {
    case port::kSbOplAddress:
    case port::kSbOplData: return m_->opl.Present() ? m_->opl.In(uint16_t(port::kOplAddress + ((port - base_) & 1))) : 0xFF;
    case port::kSbReadData:
      // An empty buffer shows the last byte again.
      if (!out_.empty()) {
        last_read_ = out_.front();
        out_.pop_front();
      }
      return last_read_;
    case port::kSbWrite: return 0x7F;  // bit 7 clear: ready for a command or data byte
    case port::kSbReadStatus:
      irq_pending_ = false;  // the read acknowledges the 8-bit interrupt
      return uint8_t(0x7F | (out_.empty() ? 0x00 : 0x80));
    default: return 0xFF;
  }
}

void SoundBlaster::Out(uint16_t port, uint8_t v) {
  if (!present_) return;
  SyncTo(m_->Now());
  switch (port - base_) {
    case port::kSbReset:
      // Raising the reset line stops the DSP; lowering it restarts the
      // firmware, which announces itself with AAh. Port accesses cost no
      // virtual time here, so the width of the pulse is not checked.
      if ((v & 1) && !in_reset_) {
        in_reset_ = true;
        ResetDsp();
      } else if (!(v & 1) && in_reset_) {
        in_reset_ = false;
        out_.clear();
        Reply(0xAA);
      }
      break;
    case port::kSbOplAddress:
    case port::kSbOplData:
      if (m_->opl.Present()) m_->opl.Out(uint16_t(port::kOplAddress + ((port - base_) & 1)), v);
      break;
    case port::kSbWrite:
      if (!in_reset_) Command(v);
      break;
    default: break;
  }
}

void SoundBlaster::Command(uint8_t v) {
  if (cmd_ != 0 && have_ < need_) {
    params_[have_++] = v;
  } else {
    cmd_ = v;
    need_ = ParamCount(v);
    have_ = 0;
  }
  if (have_ == need_) {
    Execute();
    cmd_ = 0;
    need_ = have_ = 0;
  }
}

void SoundBlaster::Execute() {
  const Time now = m_->Now();
  switch (cmd_) {
    case 0x10:  // direct 8-bit output
      Emit(now, params_[0]);
      break;
    case 0x14:  // 8-bit single-cycle DMA output of length + 1 bytes
      StartBlock(uint32_t(params_[0] | (params_[1] << 8)) + 1, false);
      break;
    case 0x1C:  // 8-bit auto-initialise DMA output in blocks of the 48h size
      StartBlock(block_size_, true);
      break;
    case 0x20:  // direct input: nothing on the line
      Reply(0x80);
      break;
    case 0x40:  // time constant: rate = 1,000,000 / (256 - tc)
      time_constant_ = params_[0];
      ArmBlockEnd();
      break;
    case 0x48:
      block_size_ = uint32_t(params_[0] | (params_[1] << 8)) + 1;
      break;
    case 0xD0:  // pause DMA output
      if (active_ && !paused_) {
        paused_ = true;
        pause_lead_ = std::max<Time>(0, next_fetch_ - now);
        m_->sched.Cancel(block_timer_);
      }
      break;
    case 0xD4:  // continue DMA output
      if (active_ && paused_) {
        paused_ = false;
        next_fetch_ = now + pause_lead_;
        SyncTo(now);
        ArmBlockEnd();
      }
      break;
    case 0xD1:
      speaker_ = true;
      Emit(now, dac_value_);
      break;
    case 0xD3:
      speaker_ = false;
      Emit(now, dac_value_);
      break;
    case 0xD8: Reply(speaker_ ? 0xFF : 0x00); break;
    case 0xDA:  // leave auto-initialise mode at the end of this block
      if (auto_init_) end_auto_ = true;
      break;
    case 0xE0: Reply(uint8_t(~params_[0])); break;
    case 0xE1:
      Reply(kVersionMajor);
      Reply(kVersionMinor);
      break;
    case 0xF2: RaiseIrq(); break;
    default: break;  // commands this DSP does not know: no effect
  }
}

void SoundBlaster::StartBlock(uint32_t length, bool auto_init) {
  const Time now = m_->Now();
  active_ = true;
  paused_ = stalled_ = false;
  auto_init_ = auto_init;
  end_auto_ = false;
  remaining_ = length;
  next_fetch_ = now;  // the first byte is requested at once
  SyncTo(now);
  ArmBlockEnd();
}

void SoundBlaster::ArmBlockEnd() {
  if (active_ && !paused_ && !stalled_) {
    // The block ends one sample period after its last byte was taken.
    m_->sched.Set(block_timer_, next_fetch_ + Time(remaining_) * SamplePeriod());
  } else {
    m_->sched.Cancel(block_timer_);
  }
}

void SoundBlaster::SyncTo(Time t) {
  if (!active_ || paused_ || stalled_ || remaining_ == 0 || t < next_fetch_) return;
  const Time period = SamplePeriod();
  const uint32_t due = uint32_t(std::min<int64_t>(remaining_, (t - next_fetch_) / period + 1));
  uint8_t* dst = nullptr;
  if (synth_) {
    scratch_.resize(due);
    dst = scratch_.data();
  }
  const size_t got = m_->dma.Transfer(dma_, dst, due);
  for (size_t i = 0; i < got && synth_; ++i) Emit(next_fetch_ + Time(i) * period, scratch_[i]);
  next_fetch_ += Time(got) * period;
  remaining_ -= uint32_t(got);
  if (got < due) {
    // The channel did not answer the request: the DSP waits for it.
    stalled_ = true;
    m_->sched.Cancel(block_timer_);
  }
}

void SoundBlaster::Kick() {
  if (!active_ || paused_ || !stalled_ || !m_->dma.Ready(dma_)) return;
  const Time now = m_->Now();
  stalled_ = false;
  next_fetch_ = std::max(next_fetch_, now);
  SyncTo(now);
  ArmBlockEnd();
}

void SoundBlaster::OnBlockEnd(Time due) {
  SyncTo(due);
  if (!active_ || paused_ || stalled_ || remaining_ > 0) {
    ArmBlockEnd();
    return;
  }
  RaiseIrq();
  if (auto_init_ && !end_auto_) {
    remaining_ = block_size_;
    SyncTo(due);
    ArmBlockEnd();
  } else {
    active_ = false;
    auto_init_ = end_auto_ = false;
  }
}

void SoundBlaster::RaiseIrq() {
  // The DSP holds its interrupt line up until the program acknowledges it;
  // the controller sees an edge only when it was down.
  if (irq_pending_) return;
  irq_pending_ = true;
  m_->pic.Raise(irq_);
}

void SoundBlaster::Emit(Time t, uint8_t sample) {
  dac_value_ = sample;
  if (!synth_) return;
  if (dac_.size() >= kMaxDacPoints) dac_.pop_front();
  dac_.push_back(DacPoint{t, int16_t(speaker_ ? int(sample) - 128 : 0)});
}

}  // namespace pc
