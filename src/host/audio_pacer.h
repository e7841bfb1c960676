// Holds a real-time audio queue at a target depth. The machine's clock and
// the sound device's clock are two crystals: one always runs a little
// faster, so a queue fed at the machine's rate slowly fills up or runs dry.
// Instead of dropping or repeating blocks (an audible gap each time), the
// pacer resamples each block by a ratio within +-0.5 % of 1, driven by how
// far the smoothed fill level stands from the target: a full queue gets
// slightly fewer frames, an emptying one slightly more. 0.5 % is 9 cents,
// well below what an ear hears as a change of pitch, and more than the
// drift of any sound device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class AudioPacer {
 public:
  static constexpr double kMaxTrim = 0.005;

  // `target` frames queued is where the pacer holds the queue.
  explicit AudioPacer(size_t target) : target_(double(target)), fill_(double(target)) {}

  // Frames of silence to queue in front of the first block (`queued`
  // frames already queued), and after Restart(): the device then gets a
  // full queue at once, where the trim alone would take seconds to build
  // one and every late block until then would run the device dry. Later
  // blocks get none: a machine that was late catches up with a burst of
  // blocks, which refills the queue by itself.
  size_t LeadIn(size_t queued);
  // The queue was emptied (a stalled device's backlog thrown away).
  void Restart() { primed_ = false; }

  // Resamples `count` stereo frames (interleaved 16-bit) into `out` by the
  // ratio the queue's fill level (`queued` frames, measured before this
  // block is added) asks for. The output runs one input frame behind the
  // input, so blocks join without a seam.
  void Process(const int16_t* in, size_t count, size_t queued, std::vector<int16_t>& out);

  size_t Target() const { return size_t(target_); }
  // Output frames per input frame for the block last processed.
  double Ratio() const { return ratio_; }

 private:
  double target_;
  double fill_;         // smoothed fill level
  double ratio_ = 1.0;
  bool primed_ = false;  // the lead-in was given
  uint64_t pos_ = 0;    // 32.32 fixed point: the next output's place after last_
  int16_t last_[2] = {0, 0};
};

}  // namespace host
