// The YM3812 (OPL2) sound generator on its own: the register file and nine
// two-operator melodic channels rendered at the chip's sample rate
// (3.58 MHz / 72, taken as 49,716 Hz), with the chip's phase generator,
// envelope generator, log-sine and exponent tables, four waveforms,
// feedback, both connections, tremolo and vibrato. It knows nothing of time
// or ports; the device (pc/opl2.h), tests and benchmarks drive it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class OplCore {
 public:
  static constexpr int64_t kRate = 49716;  // samples per second

  OplCore();
  void Reset();  // every register 0, all envelopes silent

  void Write(uint8_t reg, uint8_t v);
  uint8_t Reg(uint8_t reg) const { return regs_[reg]; }

  // Renders n samples: the sum of the nine channels, each operator's output
  // a 13-bit signed value (at most 4,084 in magnitude).
  void Generate(int32_t* out, size_t n);

  // CSM mode (register 08h bit 7): a timer 1 overflow keys every operator on
  // and, where the channel's key bit is clear, off again at once.
  void CsmKeyOn();
  bool Csm() const { return (regs_[0x08] & 0x80) != 0; }

  // The channels Generate renders, one bit each (bit c: channel c; all nine
  // by default). The channels only meet in the sum, so cores fed the same
  // writes and rendering disjoint sets give partial sums that add up to the
  // whole chip's output exactly. A channel left out keeps its state as it
  // was; only its registers follow the writes.
  static constexpr uint16_t kAllChannels = 0x1FF;
  void SetChannels(uint16_t mask) { channels_ = mask & kAllChannels; }
  uint16_t Channels() const { return channels_; }

 private:
  enum State : uint8_t { kAttack, kDecay, kSustain, kRelease, kOff };

  struct Op {
    // Register fields.
    uint8_t am = 0, vib = 0, egt = 0, ksr = 0, mult = 0;
    uint8_t ksl = 0, tl = 0;
    uint8_t ar = 0, dr = 0, sl = 0, rr = 0;
    uint8_t ws = 0;
    // Generator state.
    uint32_t phase = 0;  // 20 bits; the top 10 index the sine
    uint32_t step = 0;   // phase increment per sample, vibrato included
    int32_t env = 511;
    State state = kOff;
    int32_t out = 0, prev = 0;  // last two outputs (feedback of a modulator)
    // Derived from the registers and the channel's pitch.
    int32_t level = 0;   // total level + key-scale level, 0.1875 dB steps
    int32_t att = 511;   // envelope + level, at most 511
    int32_t am_mask = 0; // -1 when tremolo applies
    const uint16_t* wave = nullptr;  // the waveform's phase -> log-sine table
    int32_t sl_env = 0;  // sustain level as an envelope value
    uint8_t rof = 0;     // rate offset from key scaling
    // The current state's rate as the envelope clock uses it.
    uint32_t eg_mask = 0;  // update on samples where (counter & mask) == 0
    uint8_t eg_shift = 0;  // counter bits below the 8-step pattern position
    uint8_t eg_pat = 0;    // increments of the 8 steps, one bit each
    uint8_t eg_mul = 0;    // increment shift at the fastest rates
    bool eg_on = false;
  };

  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0;
    bool key = false;
    uint8_t fb = 0;
    bool additive = false;
  };

  struct Voice;
  static constexpr int kGroup = 3;  // channels rendered side by side
  template <int N>
  static void RenderVoices(Voice* voices, size_t i, size_t end, int32_t* mix);
  void RenderGroup(Voice* voices, int n, uint32_t first, size_t run, int32_t* mix);

  void WriteOp(int slot, uint8_t group, uint8_t v);
  void WriteChannel(int c, uint8_t reg, uint8_t v);
  void UpdatePitch(int c);
  void UpdateRate(Op& o);
  void KeyOn(Op& o);
  void KeyOff(Op& o);
  void EnvelopeStep(Op& o, uint32_t counter);  // at a step slot of the clock
  static void Refresh(Op& o) { o.att = o.env + o.level > 511 ? 511 : o.env + o.level; }
  static int32_t Output(const uint16_t* wave, uint32_t phase_index, uint32_t att8);
  // The envelope and level with tremolo, at most 511, times eight.
  static uint32_t Attenuation8(const Op& o, int32_t am);
  uint32_t PhaseStep(const Op& o, const Channel& ch, uint32_t counter) const;

  std::array<uint8_t, 256> regs_{};
  std::array<Op, 18> ops_{};
  std::array<Channel, 9> ch_{};
  bool wse_ = false;     // register 01h bit 5: waveform select enabled
  bool nts_ = false;     // register 08h bit 6: note select for key scaling
  bool am_deep_ = false;   // BDh bit 7: 4.8 dB tremolo instead of 1 dB
  bool vib_deep_ = false;  // BDh bit 6: 14 cent vibrato instead of 7 cent
  uint32_t counter_ = 0;   // the chip's sample counter (envelope and LFO clock)
  uint16_t channels_ = kAllChannels;
};

}  // namespace pc
