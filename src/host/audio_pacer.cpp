#include "host/audio_pacer.h"

#include <algorithm>
#include <cmath>

namespace host {

size_t AudioPacer::LeadIn(size_t queued) {
  if (primed_) return 0;
  primed_ = true;
  fill_ = target_;
  return size_t(target_) - std::min(queued, size_t(target_));
}

void AudioPacer::Process(const int16_t* in, size_t count, size_t queued, std::vector<int16_t>& out) {
  out.clear();
  if (count == 0) return;
  // The fill level jumps by a block at every push and by a device buffer at
  // every pull: smoothed over some 16 blocks, it shows the trend.
  fill_ += (double(queued) - fill_) / 16.0;
  // Proportional control: the full trim when the queue is a whole target
  // away from it. The queue's level then settles where the trim equals the
  // clocks' drift, a fraction of the target away.
  const double error = (fill_ - target_) / std::max(1.0, target_);
  ratio_ = 1.0 - std::clamp(error * kMaxTrim, -kMaxTrim, kMaxTrim);
  const uint64_t step = uint64_t(std::llround(4294967296.0 / ratio_));

  // Input frame k sits at (k + 1) << 32; last_ (the previous block's final
  // frame) at 0. Each output lies between two input frames and is joined
  // linearly; at a ratio of exactly 1 it is the input frame itself.
  const uint64_t end = uint64_t(count) << 32;
  while (pos_ < end) {
    const size_t k = size_t(pos_ >> 32);
    const int64_t frac = int64_t(pos_ & 0xFFFFFFFFu);
    for (int c = 0; c < 2; ++c) {
      const int64_t a = k == 0 ? last_[c] : in[2 * (k - 1) + size_t(c)];
      const int64_t b = in[2 * k + size_t(c)];
      out.push_back(int16_t(a + (((b - a) * frac) >> 32)));
    }
    pos_ += step;
  }
  pos_ -= end;
  last_[0] = in[2 * (count - 1)];
  last_[1] = in[2 * (count - 1) + 1];
}

}  // namespace host
