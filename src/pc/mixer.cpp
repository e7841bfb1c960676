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
  // A frame is shorter than a second, so the remainder passes a whole
  // second only a few times (once or twice at 44,100 Hz): subtracting is
  // cheaper than dividing.
  chip_rem_ += d * Opl2::kRate;
  while (chip_rem_ >= kSecond) {
    chip_rem_ -= kSecond;
    ++chip_index_;
  }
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
  if (tau_ > last) return;
  // Frames in this block: those with tau <= last; at most one more than the
  // block's length in frames, rounded up.
  const size_t most = size_t((last - tau_) / std::max<Time>(step_, 1) + 1);
  out_.resize(2 * most);
  int16_t* out = out_.data();
  size_t frames = 0;

  // The FM samples as rendered: indices in [fm_base, fm_end) are held.
  const int32_t* const fm_buf = opl.Rendered();
  const int64_t fm_base = opl.Base(), fm_end = opl.End();

  // The DAC step in force and the time the next one starts; the deque is
  // consulted again only when tau reaches that time.
  Time dac_next = kNever;
  Time dac_t = kNever, dac_span = 0;
  int32_t dac_v = 0, dac_dv = 0;
  auto dac_refresh = [&](Time tau) {
    while (dac.size() >= 2 && dac[1].t <= tau) dac.pop_front();
    dac_t = dac.empty() ? kNever : dac[0].t;
    dac_v = dac.empty() ? 0 : dac[0].v;
    dac_next = dac.size() >= 2 ? dac[1].t : kNever;
    dac_span = 0;
    dac_dv = 0;
    if (dac.size() >= 2 && dac[1].t - dac[0].t <= kMaxDacGap) {
      dac_span = dac[1].t - dac[0].t;
      dac_dv = int32_t(dac[1].v) - dac[0].v;
    }
  };
  dac_refresh(tau_);

  LowPass filter = filter_;
  const bool fm_full = fm_volume_ == kFullVolume, dac_full = dac_volume_ == kFullVolume;
  int64_t keep = -1;  // the first chip sample the next frame can need
  while (tau_ <= last) {
    const Time tau = tau_;

    // FM: the two chip samples around tau.
    const int64_t i = chip_index_;
    const int64_t frac = chip_rem_ * 65536 / kSecond;
    keep = i;
    int32_t a, b;
    if (i >= fm_base && i + 1 < fm_end) {
      a = fm_buf[i - fm_base];
      b = fm_buf[i + 1 - fm_base];
    } else {
      a = opl.Sample(i);
      b = opl.Sample(i + 1);
    }
    const int32_t fm = a + int32_t(((int64_t(b) - a) * frac) >> 16);

    // DAC: the step in force at tau, joined to the next one when they are
    // successive samples of a transfer.
    if (tau >= dac_next) dac_refresh(tau);
    int32_t level = 0;
    if (dac_t <= tau) {
      level = dac_v;
      if (dac_span != 0) level += int32_t(int64_t(dac_dv) * (tau - dac_t) / dac_span);
    }

    int32_t voice = filter.Step(level);
    int32_t music = fm;
    if (!fm_full) music = int32_t(int64_t(music) * fm_volume_ / kFullVolume);
    if (!dac_full) voice = int32_t(int64_t(voice) * dac_volume_ / kFullVolume);
    const int16_t s = Mix(music, voice);
    out[2 * frames] = s;
    out[2 * frames + 1] = s;
    ++frames;
    ++frame_;
    StepFrameTime();
  }
  filter_ = filter;
  if (keep >= 0) opl.DiscardBefore(keep);
  if (frames > 0) m_->host.Audio(out, frames);
}

}  // namespace pc
