// The card's output stage: the FM chip (49,716 Hz) and the DSP's DAC (at
// its own rate) resampled to the host's rate by linear interpolation and
// mixed. The DAC's voice then passes the card's output low-pass, a
// second-order Butterworth at 3.2 kHz, as the analogue stage behind a 1995
// card's 8-bit DAC took the edge off the sample images; the FM chip has its
// own output and is not filtered. The levels put the game's music near
// -18 dBFS RMS and its effects level with it. A timer on the virtual clock
// delivers the mix to the host in blocks of 5 ms, 1 ms behind the clock so
// that every source sample an output frame needs is known. A host that wants
// no audio (rate 0) gets no timer and the sources render nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc/scheduler.h"
#include "pc/soundblaster.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Mixer {
 public:
  static constexpr Time kBlock = 5 * kMillisecond;
  static constexpr Time kLatency = 1 * kMillisecond;
  // The longest DSP sample period (time constant 0); DAC steps further apart
  // than this are not joined by interpolation (a pause, a single 10h byte).
  static constexpr Time kMaxDacGap = 256 * kMicrosecond;
  // Gains, set from the measured mix: a single full-level FM channel
  // (4,084) gives 4,594, a full-scale DAC sample (127) 12,192. Nine
  // full-scale channels together would be clamped; the songs' peaks stay
  // below -1 dBFS.
  static constexpr int kFmGainNum = 9, kFmGainShift = 3;  // x 9/8
  static constexpr int kDacGain = 128;
  // The voice's output low-pass.
  static constexpr int kDacCutoffHz = 3200;

  // A second-order Butterworth low-pass in fixed point (coefficients with 28
  // fraction bits, the signal with 16), so every host computes the same
  // bytes. It passes the signal unchanged when the cutoff is not below 45 %
  // of the rate or the filter is switched off.
  class LowPass {
   public:
    void Design(int rate, int cutoff_hz);
    void Clear() { x1_ = x2_ = y1_ = y2_ = 0; }
    // One sample in DAC steps; the result in 1/65,536 of a step.
    int32_t Step(int32_t level);
    bool Active() const { return active_; }

   private:
    bool active_ = false;
    int64_t b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    int32_t x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  };

  // The level between two DAC steps dv apart and span nanoseconds apart, x
  // nanoseconds after the first: dv * x / span rounded toward zero, for
  // |dv| < 2^16 and 0 <= x < span <= kMaxDacGap. The division is taken once
  // per step, as a reciprocal ceil(2^52 / span): the product with it is
  // exact there, since |dv| * x stays below 2^34 and the reciprocal's error,
  // below span < 2^18, times that stays below 2^52. The steps of a
  // transfer are one sample period apart, which rounds to one of two
  // spans: the reciprocals of the last two are kept.
  class DacRamp {
   public:
    void Set(int32_t dv, Time span);
    int32_t At(Time x) const {
      const auto q = int32_t((static_cast<Uint128>(abs_dv_ * uint64_t(x)) * recip_[0]) >> kBits);
      return negative_ ? -q : q;
    }

   private:
    __extension__ typedef unsigned __int128 Uint128;
    static constexpr int kBits = 52;
    uint64_t abs_dv_ = 0;
    bool negative_ = false;
    Time span_[2] = {0, 0};  // [0]: the span set last
    uint64_t recip_[2] = {0, 0};
  };

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  void Attach(Machine& m);
  void Reset();
  int Rate() const { return rate_; }
  // Frames mixed on the machine's thread (none with workers).
  int64_t FramesDelivered() const { return mix_.frame; }

  // Sound on worker threads, for a host that only collects the mix (a
  // file): with n > 0 the FM chip defers its synthesis (Opl2::SetDeferred)
  // and n threads render its channels, split into n groups, for chunks of
  // about a second; one more thread sums them, mixes them with the
  // DAC steps handed over at each block exactly as the machine's thread
  // would, and calls Host::Audio, from that thread, in order. The bytes are
  // those of the direct mix. 0 (the default) mixes on the machine's thread.
  // Takes effect at once, as from a Reset.
  void SetWorkers(int n);
  int Workers() const { return workers_; }
  // Hands every block mixed so far to the host and ends the threads; the
  // mixer delivers nothing after it. The host calls it when the run has
  // ended, however it ended (the destructor does it too).
  void Finish();
  // The voice's low-pass, on unless a host switches it off (from the next
  // Reset or at once).
  void SetDacFilter(bool on);  // with workers: from the next block
  bool DacFilter() const { return filter_on_; }

  // The listener's volumes of the two sources, 0..100 % each, applied
  // before the mix's own gains; 100 and 100 leave every byte as it was.
  // They change only what the host hears, never the machine's state.
  static constexpr int kFullVolume = 100;
  void SetVolumes(int fm_percent, int dac_percent);
  int FmVolume() const { return fm_volume_; }
  int DacVolume() const { return dac_volume_; }

  // Mixes one mono sample from the FM sum and the voice, given in 1/65,536
  // of a DAC step (-128..127 << 16), with the gains above, clamped to 16
  // bits.
  static int16_t Mix(int32_t fm, int32_t voice);


 private:
  class Pipeline;
  struct Block;
  struct Chunk;

  // Everything the mix of the next frames depends on besides its sources.
  struct MixState {
    int rate = 0;
    int64_t frame = 0;  // next frame to deliver
    // Frame `frame`: its time, frame * 1e9 mod rate, and its time on the
    // chip's clock as a sample index and the remainder (in 1/1e9 of a
    // sample).
    Time step = 0, step_rem = 0;  // 1e9 / rate and 1e9 mod rate
    Time tau = 0;
    int64_t tau_rem = 0;
    int64_t chip_index = 0;
    int64_t chip_rem = 0;
    // A frame step of `step` nanoseconds on the chip's clock: whole samples
    // and the remainder.
    int64_t chip_step = 0, chip_step_rem = 0;
    LowPass filter;
  };
  // The FM samples a block may use: [base, end) held at buf[0 ...].
  struct FmView {
    const int32_t* buf = nullptr;
    int64_t base = 0, end = 0;
  };

  void OnBlock(Time due);
  void Cut();  // hands the pending blocks to the workers as a chunk
  void SeekFrameTime(Time t0);  // the running frame time from mix_.frame
  static void StepFrameTime(MixState& s);  // ... and on to the next frame
  // Mixes the frames up to `last` into out (two samples a frame); returns
  // their count, and in keep the first chip sample the next frame can need
  // (-1 when no frame was due). Pops the DAC steps no later frame needs.
  static size_t MixFrames(MixState& s, Time last, const FmView& fm, std::deque<DacPoint>& dac, int fm_volume,
                          int dac_volume, std::vector<int16_t>& out, int64_t& keep);

  Machine* m_ = nullptr;
  Scheduler::Id timer_ = -1;
  int rate_ = 0;
  Time t0_ = 0;         // time of frame 0
  int64_t block_ = 0;   // blocks delivered
  MixState mix_;
  std::vector<int16_t> out_;
  bool filter_on_ = true;
  int fm_volume_ = kFullVolume;
  int dac_volume_ = kFullVolume;
  int workers_ = 0;
  bool finished_ = false;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<Chunk> pending_;  // with workers: the blocks since the last chunk
};

}  // namespace pc
