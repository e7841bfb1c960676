#include "pc/mixer.h"

#include <algorithm>
#include <cmath>

#include "pc/machine.h"

namespace pc {

void Mixer::Attach(Machine& m) {
  m_ = &m;
  timer_ = m.sched.Add("audio", [this](Time due) { OnBlock(due); });
  Reset();
}

void Mixer::Reset() {
  rate_ = std::max(0, m_->host.AudioRate());
  const bool on = rate_ > 0;
  m_->opl.SetSynthesis(on);
  m_->sb.SetSynthesis(on);
  filter_.Design(filter_on_ ? rate_ : 0, kDacCutoffHz);
  t0_ = m_->Now();
  frame_ = 0;
  block_ = 0;
  SeekFrameTime();
  if (on) {
    m_->sched.Set(timer_, t0_ + kBlock);
  } else {
    m_->sched.Cancel(timer_);
  }
}

// The time of output frame n is t0 + floor(n * 1e9 / rate), and its place
// on the chip's clock tau * 49,716 / 1e9 as a sample index and a remainder.
// Both are kept as running sums from one frame to the next, exactly equal
// to the products and quotients, so a frame costs no wide division.
void Mixer::SeekFrameTime() {
  if (rate_ <= 0) return;
  step_ = kSecond / rate_;
  step_rem_ = kSecond % rate_;
  tau_ = t0_ + NthEvent(frame_, rate_, 1);
  tau_rem_ = int64_t((Int128(frame_) * kSecond) % rate_);
  const Int128 pos = Int128(tau_) * Opl2::kRate;
  chip_index_ = int64_t(pos / kSecond);
  chip_rem_ = int64_t(pos % kSecond);
}

void Mixer::StepFrameTime() {
  Time d = step_;
  tau_rem_ += step_rem_;
  if (tau_rem_ >= rate_) {
    tau_rem_ -= rate_;
    ++d;
  }
  tau_ += d;
  chip_rem_ += d * Opl2::kRate;
  chip_index_ += chip_rem_ / kSecond;
  chip_rem_ %= kSecond;
}

void Mixer::SetDacFilter(bool on) {
  filter_on_ = on;
  filter_.Design(filter_on_ ? rate_ : 0, kDacCutoffHz);
}

void Mixer::LowPass::Design(int rate, int cutoff_hz) {
  Clear();
  active_ = rate > 0 && cutoff_hz > 0 && double(cutoff_hz) < 0.45 * rate;
  if (!active_) return;
  // Bilinear transform with the cutoff prewarped, Q = 1/sqrt(2).
  const double k = std::tan(M_PI * cutoff_hz / rate);
  const double q = 1 / std::sqrt(2.0);
  const double norm = 1 / (1 + k / q + k * k);
  auto fixed = [](double c) { return int64_t(std::llround(c * (1 << 28))); };
  b0_ = fixed(k * k * norm);
  b1_ = 2 * b0_;
  b2_ = b0_;
  a1_ = fixed(2 * (k * k - 1) * norm);
  a2_ = fixed((1 - k / q + k * k) * norm);
}

int32_t Mixer::LowPass::Step(int32_t level) {
  const int32_t x = level * 65536;
  if (!active_) return x;
  const int64_t acc = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  // Rounded to nearest; the arithmetic shift floors negative sums alike.
  const int32_t y = int32_t((acc + (int64_t(1) << 27)) >> 28);
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

void Mixer::SetVolumes(int fm_percent, int dac_percent) {
  fm_volume_ = std::clamp(fm_percent, 0, kFullVolume);
  dac_volume_ = std::clamp(dac_percent, 0, kFullVolume);
}

int16_t Mixer::Mix(int32_t fm, int32_t voice) {
  const int64_t v = ((int64_t(fm) * kFmGainNum) >> kFmGainShift) + ((int64_t(voice) * kDacGain + 32768) >> 16);
  return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

void Mixer::OnBlock(Time due) {
  ++block_;
  m_->sched.Set(timer_, t0_ + (block_ + 1) * kBlock);
  Opl2& opl = m_->opl;
  SoundBlaster& sb = m_->sb;
  opl.SyncTo(due);
  sb.SyncTo(due);
  std::deque<DacPoint>& dac = sb.Dac();

  const Time last = due - kLatency;
  out_.clear();
  int64_t keep = -1;  // the first chip sample the next frame can need
  for (;;) {
    const Time tau = tau_;
    if (tau > last) break;

    // FM: the two chip samples around tau.
    const int64_t i = chip_index_;
    const int64_t frac = chip_rem_ * 65536 / kSecond;
    keep = i;
    const int32_t a = opl.Sample(i), b = opl.Sample(i + 1);
    const int32_t fm = a + int32_t(((int64_t(b) - a) * frac) >> 16);

    // DAC: the step in force at tau, joined to the next one when they are
    // successive samples of a transfer.
    while (dac.size() >= 2 && dac[1].t <= tau) dac.pop_front();
    int32_t level = 0;
    if (!dac.empty() && dac[0].t <= tau) {
      level = dac[0].v;
      if (dac.size() >= 2 && dac[1].t - dac[0].t <= kMaxDacGap) {
        const Time span = dac[1].t - dac[0].t;
        level += int32_t((int64_t(dac[1].v) - dac[0].v) * (tau - dac[0].t) / span);
      }
    }

    int32_t voice = filter_.Step(level);
    int32_t music = fm;
    if (fm_volume_ != kFullVolume) music = int32_t(int64_t(music) * fm_volume_ / kFullVolume);
    if (dac_volume_ != kFullVolume) voice = int32_t(int64_t(voice) * dac_volume_ / kFullVolume);
    const int16_t s = Mix(music, voice);
    out_.push_back(s);
    out_.push_back(s);
    ++frame_;
    StepFrameTime();
  }
  if (keep >= 0) opl.DiscardBefore(keep);
  if (!out_.empty()) m_->host.Audio(out_.data(), out_.size() / 2);
}

}  // namespace pc
