#include "pc/opl2_core.h"

#include <algorithm>
#include <cmath>

#include "pc/opl2_regs.h"

namespace pc {

namespace {

constexpr int32_t kMaxEnv = 511;  // the quietest envelope and level
// A log-sine entry for the silent parts of a waveform: past the end of the
// range, whatever the attenuation added to it.
constexpr uint16_t kSilent = 0x0FFF;

// The chip's two ROMs, computed from their defining formulas: a quarter
// period of -log2(sin) and the fraction part of 2^x, scaled by 256 (log
// domain: 256 = half amplitude) and 1024 (linear). An attenuation a in the
// log domain gives the amplitude ((exp[255 - (a & 255)] + 1024) * 2) >>
// (a >> 8), at most 4,084.
//
// For speed the generator reads two tables built from them: per waveform,
// the log-sine of each of the 1,024 phases with the sign in bit 15 (the
// silent parts hold an attenuation past the end of the range), and the
// amplitude of every attenuation a log-sine value and an envelope can add
// up to.
struct Tables {
  // A waveform entry plus an operator's attenuation (OplCore::Attenuation8).
  static constexpr uint32_t kMaxAttenuation = kSilent + (uint32_t(kMaxEnv) << 3);
  std::array<uint16_t, 256> logsin{};
  std::array<uint16_t, 256> exp{};
  std::array<std::array<uint16_t, 1024>, 4> wave{};
  std::array<uint16_t, kMaxAttenuation + 1> amp{};
  Tables() {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * pi / 512.0);
      logsin[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
      exp[i] = uint16_t(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (uint32_t a = 0; a <= kMaxAttenuation; ++a) {
      const uint32_t shift = a >> 8;
      amp[a] = uint16_t(shift > 15 ? 0 : ((exp[255 - (a & 255)] + 1024u) << 1) >> shift);
    }
    constexpr uint16_t kNegative = 0x8000;
    for (int i = 0; i < 1024; ++i) {
      const uint16_t ls = logsin[(i & 256) ? 255 - (i & 255) : (i & 255)];
      const bool second_half = (i & 512) != 0;
      wave[0][i] = uint16_t(ls | (second_half ? kNegative : 0));       // sine
      wave[1][i] = second_half ? kSilent : ls;                         // half sine
      wave[2][i] = ls;                                                 // absolute sine
      wave[3][i] = (i & 256) ? kSilent : logsin[i & 255];              // pulse sine
    }
  }
};
const Tables kTables;

// Frequency multiplier, doubled: 1/2, 1, 2, ..., 10, 10, 12, 12, 15, 15.
constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level at block 7 by the F-number's top four bits, for the
// 3 dB/octave setting: 0, 9, 12, 13.875, 15, ... 21 dB (it rises 3 dB over
// the octave of F-numbers 512..1023), 3 dB less per block below. Held here
// doubled, as the 6 dB/octave curve, in 0.1875 dB steps; the 3 and
// 1.5 dB/octave settings shift it right by one and two.
constexpr uint8_t kKslBase[16] = {0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224};
// Register value of the key-scale level field -> right shift of the
// 6 dB/octave attenuation (0 = off, 3 dB, 1.5 dB, 6 dB per octave).
constexpr int kKslShift[4] = {-1, 1, 2, 0};

// Envelope increments over eight steps for the rate's two low bits: 4, 5,
// 6 or 7 increments per eight steps, so that the rates between two octaves
// are 1, 1.25, 1.5 and 1.75 times the lower one.
constexpr uint8_t kEgPattern[4] = {0xAA, 0xBA, 0xEE, 0xFE};

// Slot index (2 x channel + 1 for the carrier) of each operator register
// offset 00h..15h; -1 for the offsets with no operator.
constexpr int8_t kSlotOfOffset[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                      12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Tremolo: a triangle of 210 steps of 64 samples (3.7 Hz), 0..26 steps of
// 0.1875 dB (4.875 dB) deep.
constexpr int kTremoloSteps = 210;
constexpr int32_t Tremolo(int p) { return (p < kTremoloSteps / 2 ? p : kTremoloSteps - 1 - p) >> 2; }

}  // namespace

OplCore::OplCore() { Reset(); }

void OplCore::Reset() {
  regs_.fill(0);
  ops_.fill(Op{});
  for (Op& o : ops_) o.wave = kTables.wave[0].data();
  ch_.fill(Channel{});
  wse_ = nts_ = am_deep_ = vib_deep_ = false;
  counter_ = 0;
  for (int c = 0; c < 9; ++c) UpdatePitch(c);
}

void OplCore::Write(uint8_t reg, uint8_t v) {
  const uint8_t group = reg & 0xE0;
  if (reg >= 0x20 && reg < 0xA0) {
    const int slot = kSlotOfOffset[reg & 0x1F];
    if (slot >= 0) {
      regs_[reg] = v;
      WriteOp(slot, group, v);
    }
    return;
  }
  if (reg >= 0xE0 && reg <= 0xF5) {
    const int slot = kSlotOfOffset[reg & 0x1F];
    // With waveform select disabled the write is suppressed; the operator
    // keeps the waveform it has.
    if (slot >= 0 && wse_) {
      regs_[reg] = v;
      WriteOp(slot, 0xE0, v);
    }
    return;
  }
  if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || (reg >= 0xC0 && reg <= 0xC8)) {
    regs_[reg] = v;
    WriteChannel(reg & 0x0F, reg & 0xF0, v);
    return;
  }
  switch (reg) {
    case opl::kTest:
      regs_[reg] = v;
      wse_ = (v & 0x20) != 0;
      break;
    case opl::kTimer1:
    case opl::kTimer2:
    case opl::kTimerControl:
      regs_[reg] = v;  // timers: run by the device
      break;
    case opl::kCsmNoteSelect:
      regs_[reg] = v;
      nts_ = (v & 0x40) != 0;
      for (int c = 0; c < 9; ++c) UpdatePitch(c);
      break;
    case opl::kDepthRhythm:
      // Rhythm mode (bit 5) and its key bits are kept but not rendered:
      // channels 6..8 stay melodic.
      regs_[reg] = v;
      am_deep_ = (v & 0x80) != 0;
      vib_deep_ = (v & 0x40) != 0;
      break;
    default: break;  // no register there
  }
}

void OplCore::WriteOp(int slot, uint8_t group, uint8_t v) {
  Op& o = ops_[slot];
  switch (group) {
    case opl::kOpFlags:
      o.am = (v >> 7) & 1;
      o.am_mask = o.am ? -1 : 0;
      o.vib = (v >> 6) & 1;
      o.egt = (v >> 5) & 1;
      o.ksr = (v >> 4) & 1;
      o.mult = v & 0x0F;
      break;
    case opl::kOpLevel:
      o.ksl = v >> 6;
      o.tl = v & 0x3F;
      break;
    case opl::kOpAttack:
      o.ar = v >> 4;
      o.dr = v & 0x0F;
      break;
    case opl::kOpSustain:
      o.sl = v >> 4;
      o.rr = v & 0x0F;
      // 15 stands for 93 dB, the bottom of the range, not 45 dB.
      o.sl_env = (o.sl == 15 ? 31 : o.sl) << 4;
      break;
    case opl::kOpWaveform:
      o.ws = v & 3;
      o.wave = kTables.wave[o.ws].data();
      break;
    default: break;
  }
  UpdatePitch(slot / 2);
}

void OplCore::WriteChannel(int c, uint8_t reg, uint8_t v) {
  Channel& ch = ch_[c];
  switch (reg) {
    case opl::kFnumLow:
      ch.fnum = uint16_t((ch.fnum & 0x300) | v);
      UpdatePitch(c);
      break;
    case opl::kKeyBlock: {
      ch.fnum = uint16_t((ch.fnum & 0xFF) | ((v & 3) << 8));
      ch.block = (v >> 2) & 7;
      UpdatePitch(c);
      const bool key = (v & 0x20) != 0;
      if (key && !ch.key) {
        KeyOn(ops_[2 * c]);
        KeyOn(ops_[2 * c + 1]);
      } else if (!key && ch.key) {
        KeyOff(ops_[2 * c]);
        KeyOff(ops_[2 * c + 1]);
      }
      ch.key = key;
      break;
    }
    case opl::kFeedback:
      ch.fb = (v >> 1) & 7;
      ch.additive = (v & 1) != 0;
      break;
    default: break;
  }
}

void OplCore::UpdatePitch(int c) {
  const Channel& ch = ch_[c];
  const int keycode = (ch.block << 1) | ((nts_ ? ch.fnum >> 8 : ch.fnum >> 9) & 1);
  int ksl_att = kKslBase[ch.fnum >> 6] - 32 * (7 - ch.block);
  if (ksl_att < 0) ksl_att = 0;
  for (int k = 0; k < 2; ++k) {
    Op& o = ops_[2 * c + k];
    o.step = PhaseStep(o, ch, counter_ + 1);
    o.rof = uint8_t(o.ksr ? keycode : keycode >> 2);
    o.level = (o.tl << 2) + (o.ksl == 0 ? 0 : (ksl_att >> kKslShift[o.ksl]));
    Refresh(o);
    UpdateRate(o);
  }
}

void OplCore::UpdateRate(Op& o) {
  int rate = 0;
  switch (o.state) {
    case kAttack: rate = o.ar; break;
    case kDecay: rate = o.dr; break;
    case kSustain: rate = o.egt ? 0 : o.rr; break;
    case kRelease: rate = o.rr; break;
    case kOff: rate = 0; break;
  }
  if (rate == 0) {
    o.eg_on = false;
    o.eg_mask = ~0u;  // the clock check fails at once
    return;
  }
  const int r = std::min(63, rate * 4 + o.rof);
  if (o.state == kAttack && r >= 60) {
    // The fastest attack rates reach full level at once.
    o.env = 0;
    Refresh(o);
    o.state = o.sl_env == 0 ? kSustain : kDecay;
    UpdateRate(o);
    return;
  }
  const int s = r >> 2;
  o.eg_on = true;
  o.eg_pat = kEgPattern[r & 3];
  if (s < 12) {
    // One step slot every 2^(12 - s) samples.
    o.eg_shift = uint8_t(12 - s);
    o.eg_mask = (1u << o.eg_shift) - 1;
    o.eg_mul = 0;
  } else {
    // A slot every sample, with increments of 1, 2, 4 or 8.
    o.eg_shift = 0;
    o.eg_mask = 0;
    o.eg_mul = uint8_t(s - 12);
  }
}

void OplCore::KeyOn(Op& o) {
  o.phase = 0;
  o.state = kAttack;  // from the level the envelope has now
  UpdateRate(o);
}

void OplCore::KeyOff(Op& o) {
  if (o.state == kOff) return;
  o.state = kRelease;
  UpdateRate(o);
}

void OplCore::CsmKeyOn() {
  for (int c = 0; c < 9; ++c) {
    for (int k = 0; k < 2; ++k) {
      Op& o = ops_[2 * c + k];
      KeyOn(o);
      if (!ch_[c].key) KeyOff(o);
    }
  }
}

void OplCore::EnvelopeStep(Op& o, uint32_t counter) {
  if (!o.eg_on) return;
  const uint32_t step = (counter >> o.eg_shift) & 7;
  if (((o.eg_pat >> step) & 1) == 0) return;
  const int32_t inc = int32_t(1) << o.eg_mul;
  switch (o.state) {
    case kAttack:
      // Exponential approach: each step removes an eighth (times the
      // increment) of the remaining attenuation, rounded up.
      o.env -= ((o.env + 1) * inc + 7) >> 3;
      if (o.env <= 0) {
        o.env = 0;
        o.state = o.sl_env == 0 ? kSustain : kDecay;
        UpdateRate(o);
      }
      break;
    case kDecay:
      o.env += inc;
      if (o.env >= o.sl_env) {
        if (o.env > kMaxEnv) o.env = kMaxEnv;
        o.state = kSustain;
        UpdateRate(o);
      }
      break;
    case kSustain:  // without the sustain bit: release rate from here
    case kRelease:
      o.env += inc;
      if (o.env >= kMaxEnv) {
        o.env = kMaxEnv;
        o.state = kOff;
        UpdateRate(o);
      }
      break;
    case kOff: break;
  }
  Refresh(o);
}

uint32_t OplCore::PhaseStep(const Op& o, const Channel& ch, uint32_t counter) const {
  int32_t f = ch.fnum;
  if (o.vib) {
    // Vibrato moves the F-number by up to its top three bits (about 14
    // cents, or 7 with the shallow depth) in an 8-step triangle of 1,024
    // samples a step (6.07 Hz).
    const uint32_t step = (counter >> 10) & 7;
    int32_t delta = ch.fnum >> 7;
    if (step & 1) delta >>= 1;  // the half-way steps
    if ((step & 3) == 0) delta = 0;
    if (!vib_deep_) delta >>= 1;
    f += step >= 4 ? -delta : delta;
  }
  return ((uint32_t(f) << ch.block) >> 1) * kMult2[o.mult];
}

inline uint32_t OplCore::Attenuation8(const Op& o, int32_t am) { return uint32_t(std::min(o.att + am, kMaxEnv)) << 3; }

// One operator's output for the top ten bits of its phase (plus the
// modulation) and its attenuation times eight.
inline int32_t OplCore::Output(const uint16_t* wave, uint32_t index, uint32_t att8) {
  const uint32_t w = wave[index & 1023];
  const int32_t v = kTables.amp[(w & 0x7FFF) + att8];
  // A negative half inverts every bit of the amplitude, as the chip does.
  return v ^ -int32_t(w >> 15);
}

// One channel's generator state while a run is rendered, in locals.
struct OplCore::Voice {
  Op* m;  // modulator
  Op* k;  // carrier
  const uint16_t* mwave;
  const uint16_t* kwave;
  // The phases and steps shifted to the top of 32 bits, so that they wrap
  // as the chip's 20-bit phases do.
  uint32_t mstep, kstep, mphase, kphase;
  int32_t mo, mp;      // the modulator's last two outputs
  uint32_t matt, katt;  // attenuations with tremolo, times eight
  int32_t mam, kam;    // tremolo of each operator
  int32_t fb_shift, fb_mask, add_mask;
};

// Samples [i, end) of up to three channels at once. A modulator's feedback
// makes each sample wait for the one before it, through two table reads;
// with several channels in one loop those chains overlap, where rendering
// channel after channel would run them one at a time.
template <int N>
void OplCore::RenderVoices(Voice* voices, size_t i, size_t end, int32_t* mix) {
  Voice v[N];
  for (int j = 0; j < N; ++j) v[j] = voices[j];
  for (; i < end; ++i) {
    int32_t sum = 0;
    for (int j = 0; j < N; ++j) {
      Voice& x = v[j];
      const int32_t fb = ((x.mo + x.mp) >> x.fb_shift) & x.fb_mask;
      const int32_t mout = Output(x.mwave, (x.mphase >> 22) + uint32_t(fb), x.matt);
      x.mp = x.mo;
      x.mo = mout;
      x.mphase += x.mstep;
      const int32_t kout = Output(x.kwave, (x.kphase >> 22) + uint32_t(mout & ~x.add_mask), x.katt);
      x.kphase += x.kstep;
      sum += kout + (mout & x.add_mask);
    }
    mix[i] += sum;
  }
  for (int j = 0; j < N; ++j) {
    voices[j].mphase = v[j].mphase;
    voices[j].kphase = v[j].kphase;
    voices[j].mo = v[j].mo;
    voices[j].mp = v[j].mp;
  }
}

void OplCore::RenderGroup(Voice* v, int n, uint32_t first, size_t run, int32_t* mix) {
  // A channel's generator state goes back to its operators when it falls
  // silent (its phases then stand still) or at the end of the run.
  auto retire = [](Voice& x) {
    x.m->phase = x.mphase >> 12;
    x.k->phase = x.kphase >> 12;
    x.m->out = x.mo;
    x.m->prev = x.mp;
  };
  size_t i = 0;
  while (n > 0 && i < run) {
    const uint32_t counter = first + uint32_t(i);
    // Every channel's envelope clock at this sample, and the next sample
    // at which any of them steps: until then the attenuations and states
    // of all of them hold.
    size_t end = run;
    for (int j = 0; j < n;) {
      Voice& x = v[j];
      Op& m = *x.m;
      Op& k = *x.k;
      if (m.state == kOff && k.state == kOff) {
        x.mo = x.mp = 0;  // went silent
        retire(x);
        v[j] = v[--n];
        continue;
      }
      if (m.eg_on && (counter & m.eg_mask) == 0) {
        EnvelopeStep(m, counter);
        x.matt = Attenuation8(m, x.mam);
      }
      if (k.eg_on && (counter & k.eg_mask) == 0) {
        EnvelopeStep(k, counter);
        x.katt = Attenuation8(k, x.kam);
      }
      if (m.state == kOff && k.state == kOff) {
        end = i + 1;  // a channel that fell silent still sounds this one sample
      } else {
        if (m.eg_on) end = std::min<size_t>(end, i + ((counter | m.eg_mask) + 1 - counter));
        if (k.eg_on) end = std::min<size_t>(end, i + ((counter | k.eg_mask) + 1 - counter));
      }
      ++j;
    }
    switch (n) {
      case 1: RenderVoices<1>(v, i, end, mix); break;
      case 2: RenderVoices<2>(v, i, end, mix); break;
      case 3: RenderVoices<3>(v, i, end, mix); break;
      case 4: RenderVoices<4>(v, i, end, mix); break;
      default: break;
    }
    i = end;
  }
  for (int j = 0; j < n; ++j) retire(v[j]);
}

void OplCore::Generate(int32_t* out, size_t n) {
  while (n > 0) {
    // The tremolo and vibrato positions hold for runs of 64 samples.
    const uint32_t first = counter_ + 1;
    const size_t run = std::min<size_t>(n, 64 - (first & 63));
    const int32_t am = Tremolo(int((first >> 6) % kTremoloSteps)) >> (am_deep_ ? 0 : 2);
    for (int c = 0; c < 9; ++c) {
      for (int k = 0; k < 2; ++k) {
        Op& o = ops_[2 * c + k];
        if (o.vib) o.step = PhaseStep(o, ch_[c], first);
      }
    }
    // The channels only meet in the sum, which is built in a local buffer
    // so that its stores cannot alias the operators. Sounding channels are
    // rendered in groups of up to three.
    int32_t mix[64] = {};
    Voice group[kGroup];
    int count = 0;
    for (int c = 0; c < 9; ++c) {
      if (((channels_ >> c) & 1) == 0) continue;
      Op& m = ops_[2 * c];
      Op& k = ops_[2 * c + 1];
      const Channel& ch = ch_[c];
      if (m.state == kOff && k.state == kOff) {
        m.prev = m.out = 0;
        continue;  // a silent channel: its phases stand still
      }
      // Feedback and the connection as masks, so the loop has no branch.
      Voice& x = group[count++];
      x.m = &m;
      x.k = &k;
      x.mwave = m.wave;
      x.kwave = k.wave;
      x.mstep = m.step << 12;
      x.kstep = k.step << 12;
      x.mphase = m.phase << 12;
      x.kphase = k.phase << 12;
      x.mo = m.out;
      x.mp = m.prev;
      x.mam = am & m.am_mask;
      x.kam = am & k.am_mask;
      x.matt = Attenuation8(m, x.mam);
      x.katt = Attenuation8(k, x.kam);
      x.fb_shift = ch.fb ? 9 - ch.fb : 0;
      x.fb_mask = ch.fb ? -1 : 0;
      x.add_mask = ch.additive ? -1 : 0;  // the modulator is heard
      if (count == kGroup) {
        RenderGroup(group, count, first, run, mix);
        count = 0;
      }
    }
    if (count > 0) RenderGroup(group, count, first, run, mix);
    std::copy(mix, mix + run, out);
    counter_ += uint32_t(run);
    out += run;
    n -= run;
  }
}

}  // namespace pc
