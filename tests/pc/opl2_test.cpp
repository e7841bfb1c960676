// The OPL2: the synthesiser measured on its rendered output against the
// chip's documented behaviour (pitch formula, rate tables, key-scale level
// table, tremolo and vibrato depths, waveforms), and the device: ports,
// timers, detection, and writes taking effect at their own moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "pc/machine.h"
#include "support/signal.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "pc/opl2.h"
#include "pc/pc.h"

namespace {

using pc::OplCore;

constexpr double kRate = 49716.0;
constexpr int kOpBase[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// One operator's registers.
struct OpRegs {
  int am = 0, vib = 0, egt = 1, ksr = 0, mult = 1;
  int ksl = 0, tl = 0;
  int ar = 15, dr = 0, sl = 0, rr = 0;
  int ws = 0;
};

void SetOp(OplCore& c, int op, const OpRegs& r) {
  c.Write(uint8_t(0x20 + op), uint8_t(r.am << 7 | r.vib << 6 | r.egt << 5 | r.ksr << 4 | r.mult));
  c.Write(uint8_t(0x40 + op), uint8_t(r.ksl << 6 | r.tl));
  c.Write(uint8_t(0x60 + op), uint8_t(r.ar << 4 | r.dr));
  c.Write(uint8_t(0x80 + op), uint8_t(r.sl << 4 | r.rr));
  c.Write(uint8_t(0xE0 + op), uint8_t(r.ws));
}

// Channel ch plays the carrier alone: additive connection with a modulator
// whose envelope never leaves silence (attack rate 0).
void Carrier(OplCore& c, int ch, const OpRegs& car) {
  OpRegs silent;
  silent.ar = 0;
  silent.tl = 63;
  SetOp(c, kOpBase[ch], silent);
  SetOp(c, kOpBase[ch] + 3, car);
  c.Write(uint8_t(0xC0 + ch), 0x01);
}

void KeyOn(OplCore& c, int ch, int fnum, int block) {
  c.Write(uint8_t(0xA0 + ch), uint8_t(fnum & 0xFF));
  c.Write(uint8_t(0xB0 + ch), uint8_t(0x20 | block << 2 | fnum >> 8));
}

void KeyOff(OplCore& c, int ch, int fnum, int block) {
  c.Write(uint8_t(0xB0 + ch), uint8_t(block << 2 | fnum >> 8));
}

std::vector<int32_t> Render(OplCore& c, size_t n) {
  std::vector<int32_t> out(n);
  c.Generate(out.data(), n);
  return out;
}

// Frequency from the positive-going zero crossings, interpolated.
double MeasureHz(const std::vector<int32_t>& s, size_t from = 0, size_t to = 0) {
  return testsupport::ZeroCrossingHz(s, from, to == 0 ? s.size() : to, kRate);
}

double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

// Positive peak of each window of `len` samples. (A negative half-wave
// inverts every bit, so its peak is one larger; and a silent operator
// outputs that inverted zero, -1, in its negative half.)
std::vector<int32_t> Peaks(const std::vector<int32_t>& s, size_t len) {
  std::vector<int32_t> p;
  for (size_t w = 0; w + len <= s.size(); w += len) {
    int32_t m = 0;
    for (size_t i = w; i < w + len; ++i) m = std::max(m, s[i]);
    p.push_back(m);
  }
  return p;
}

bool Silent(int32_t v) { return v == 0 || v == -1; }

double Db(double v) { return 20.0 * std::log10(v / 4084.0); }

// The output is an integer amplitude: below -30 dB (about 130) its rounding
// alone moves the level by more than 0.2 dB.
double LevelTolerance(double db) { return db < -30 ? 0.5 : 0.2; }

// ---- phase generator ------------------------------------------------------

TEST(Opl2Synth, NoteSoundsAtTheFNumberFormulaWithinACent) {
  struct Case {
    int fnum, block, mult;
    double factor;  // the multiplier's value
  };
  const Case cases[] = {
      {363, 4, 1, 1.0},   {686, 4, 1, 1.0}, {577, 7, 1, 1.0},  {512, 0, 1, 1.0},   {1023, 2, 1, 1.0},
      {432, 2, 2, 2.0},   {300, 3, 0, 0.5}, {458, 1, 11, 10.0}, {611, 1, 13, 12.0}, {1023, 1, 15, 15.0},
      {385, 5, 5, 5.0},   {200, 6, 1, 1.0},
  };
  for (const Case& k : cases) {
    OplCore c;
    OpRegs car;
    car.mult = k.mult;
    Carrier(c, 0, car);
    KeyOn(c, 0, k.fnum, k.block);
    const auto s = Render(c, size_t(kRate * 4));
    const double expected = k.fnum * kRate / std::pow(2.0, 20 - k.block) * k.factor;
    EXPECT_NEAR(Cents(MeasureHz(s), expected), 0.0, 1.0)
        << "fnum " << k.fnum << " block " << k.block << " mult " << k.mult << ": " << MeasureHz(s) << " Hz, expected "
        << expected;
  }
}

TEST(Opl2Synth, AllNineChannelsSoundTogetherAtTheirOwnPitch) {
  OplCore c;
  for (int ch = 0; ch < 9; ++ch) {
    OpRegs car;
    car.tl = 20;
    Carrier(c, ch, car);
    KeyOn(c, ch, 512, 1 + (ch % 7));
  }
  const auto s = Render(c, 8192);
  // The sum's spectrum has a line at every channel's frequency: 512 << b
  // phase steps per sample is 2^(b - 1) cycles per 1,024 samples.
  for (int ch = 0; ch < 9; ++ch) {
    const int cycles = 8 << (ch % 7);  // per 8,192 samples
    std::complex<double> acc = 0;
    for (size_t i = 0; i < s.size(); ++i) acc += double(s[i]) * std::polar(1.0, -2 * M_PI * cycles * double(i) / 8192);
    EXPECT_GT(std::abs(acc) / 8192 * 2, 400.0) << "channel " << ch;
  }
}

// ---- waveforms -------------------------------------------------------------

struct Shape {
  int positive = 0, negative = 0, zero = 0;
};

Shape ShapeOf(const std::vector<int32_t>& s, size_t from, size_t n) {
  Shape sh;
  for (size_t i = from; i < from + n; ++i) {
    if (s[i] > 0) ++sh.positive;
    if (s[i] < -1) ++sh.negative;
    if (Silent(s[i])) ++sh.zero;
  }
  return sh;
}

TEST(Opl2Synth, WaveformSelectWorksOnlyWithRegister01Bit5) {
  // fnum 512, block 1 steps the phase by one of 1,024 positions a sample.
  struct Case {
    bool enable;
    int ws;
    int positive, negative, zero;
  };
  const Case cases[] = {
      {false, 1, 512, 512, 0}, {false, 2, 512, 512, 0}, {false, 3, 512, 512, 0},  // sine whatever E0h says
      {true, 0, 512, 512, 0},  {true, 1, 512, 0, 512},  {true, 2, 1024, 0, 0},
      {true, 3, 512, 0, 512},
  };
  for (const Case& k : cases) {
    OplCore c;
    c.Write(0x01, k.enable ? 0x20 : 0x00);
    OpRegs car;
    car.ws = k.ws;
    Carrier(c, 0, car);
    KeyOn(c, 0, 512, 1);
    const auto s = Render(c, 4096);
    const Shape sh = ShapeOf(s, 1024, 1024);
    EXPECT_EQ(sh.positive, k.positive) << "enable " << k.enable << " ws " << k.ws;
    EXPECT_EQ(sh.negative, k.negative) << "enable " << k.enable << " ws " << k.ws;
    EXPECT_EQ(sh.zero, k.zero) << "enable " << k.enable << " ws " << k.ws;
    if (k.enable && k.ws == 3) {
      // The pulse sine: rising quarter-waves, silent quarters between.
      EXPECT_GT(s[1024 + 200], s[1024 + 100]);
      EXPECT_TRUE(Silent(s[1024 + 300]));
      EXPECT_GT(s[1024 + 712], s[1024 + 612]);
      EXPECT_TRUE(Silent(s[1024 + 812]));
    }
    if (k.enable && k.ws == 2) {
      // The second half repeats the first (the silent modulator's -1 aside).
      for (int i = 0; i < 512; ++i) ASSERT_NEAR(s[1024 + i], s[1024 + 512 + i], 1);
    }
  }
}

TEST(Opl2Synth, ClearingWaveformSelectKeepsTheWaveformAndBlocksNewOnes) {
  OplCore c;
  c.Write(0x01, 0x20);
  OpRegs car;
  car.ws = 1;  // half sine
  Carrier(c, 0, car);
  c.Write(0x01, 0x00);
  c.Write(0xE3, 0x00);  // suppressed: waveform select is off
  KeyOn(c, 0, 512, 1);
  const auto s = Render(c, 2048);
  EXPECT_EQ(ShapeOf(s, 1024, 1024).negative, 0);
  EXPECT_EQ(c.Reg(0xE3), 1);
}

// ---- envelope generator ------------------------------------------------------

// Data sheet times at rate 4 (RATE 1, no key scaling), 3.6 MHz clock:
// attack 0 -> 100 % in 2,826.24 ms, decay 39,280.64 ms; each step of the
// rate's upper bits halves them, the low two bits scale by 4 / (4 + n). The
// decay figure is the time for 480 steps of 0.1875 dB (90 dB). In samples
// of the 3.6 MHz clock (50 kHz):
double TableSamples(double ms_at_rate4, int rate) {
  return ms_at_rate4 * 50.0 / std::pow(2.0, (rate >> 2) - 1) * 4.0 / (4 + (rate & 3));
}

// A tone of fnum 512 at block b reaches the sine's peak phase every cycle
// of 2048 >> b samples, so the window peaks follow the envelope exactly.
struct EnvCase {
  int rate_field, block, ksr;
  int Rate() const {
    const int keycode = 2 * block + 1;  // fnum 512 has bit 9 set
    return std::min(63, rate_field * 4 + (ksr ? keycode : keycode >> 2));
  }
};

TEST(Opl2Synth, AttackTimesFollowTheRateTable) {
  const EnvCase cases[] = {{1, 1, 0}, {2, 3, 0}, {3, 5, 0}, {1, 6, 1}, {4, 7, 1}, {2, 6, 1}};
  for (const EnvCase& k : cases) {
    OplCore c;
    OpRegs car;
    car.ar = k.rate_field;
    car.ksr = k.ksr;
    Carrier(c, 0, car);
    KeyOn(c, 0, 512, k.block);
    const size_t cycle = size_t(2048 >> k.block);
    const double expected = TableSamples(2826.24, k.Rate());
    const auto p = Peaks(Render(c, size_t(expected * 1.2)), cycle);
    const auto full = std::find(p.begin(), p.end(), 4084);
    ASSERT_NE(full, p.end()) << "rate " << k.Rate();
    const double took = double(full - p.begin()) * double(cycle);
    EXPECT_NEAR(took / expected, 1.0, 0.03) << "rate " << k.Rate() << ": " << took << " samples";
    // The attack is exponential, fast at first: a quarter of the way in the
    // level is within 36 dB of full and half way within 12 dB, where a
    // linear-in-dB attack would still be 72 and 48 dB down.
    EXPECT_GT(Db(p[size_t(took / 4 / double(cycle))]), -36.0) << "rate " << k.Rate();
    EXPECT_GT(Db(p[size_t(took / 2 / double(cycle))]), -12.0) << "rate " << k.Rate();
  }
}

TEST(Opl2Synth, AttackRate15StartsAtFullLevel) {
  OplCore c;
  Carrier(c, 0, OpRegs{});
  KeyOn(c, 0, 512, 1);
  const auto s = Render(c, 1024);
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 4084);
}

// Samples until the window peaks fall 48 dB (256 steps): the peak is then
// 4084 >> 8.
double SamplesTo48dB(const std::vector<int32_t>& s, size_t cycle, size_t from_window) {
  const auto p = Peaks(s, cycle);
  for (size_t w = from_window; w < p.size(); ++w) {
    if (p[w] <= (4084 >> 8)) return double(w - from_window) * double(cycle);
  }
  return -1;
}

TEST(Opl2Synth, DecayAndReleaseTimesFollowTheRateTable) {
  const EnvCase cases[] = {{1, 1, 0}, {2, 3, 0}, {4, 6, 1}, {6, 7, 0}, {3, 2, 1}};
  for (bool release : {false, true}) {
    for (const EnvCase& k : cases) {
      OplCore c;
      OpRegs car;
      car.ksr = k.ksr;
      if (release) {
        car.rr = k.rate_field;  // sustain at full level until key-off
      } else {
        car.dr = k.rate_field;
        car.sl = 15;
      }
      Carrier(c, 0, car);
      KeyOn(c, 0, 512, k.block);
      const size_t cycle = size_t(2048 >> k.block);
      const double expected = TableSamples(39280.64, k.Rate()) * 256.0 / 480.0;
      std::vector<int32_t> s = Render(c, cycle * 4);
      if (release) KeyOff(c, 0, 512, k.block);
      const auto rest = Render(c, size_t(expected * 1.2));
      s.insert(s.end(), rest.begin(), rest.end());
      const double took = SamplesTo48dB(s, cycle, release ? 4 : 0);
      EXPECT_NEAR(took / expected, 1.0, 0.03)
          << (release ? "release" : "decay") << " rate " << k.Rate() << ": " << took << " samples";
    }
  }
}

TEST(Opl2Synth, SustainLevelHoldsWithTheEgTypeBitAndIsPassedWithout) {
  struct Case {
    int sl;
    double hold_db;  // level held with the sustain bit
  };
  const Case cases[] = {{0, 0.0}, {1, -3.0}, {4, -12.0}, {10, -30.0}, {14, -42.0}};
  for (const Case& k : cases) {
    for (int egt : {1, 0}) {
      OplCore c;
      OpRegs car;
      car.dr = 8;
      car.rr = 8;
      car.sl = k.sl;
      car.egt = egt;
      Carrier(c, 0, car);
      KeyOn(c, 0, 512, 4);
      const auto p = Peaks(Render(c, size_t(kRate * 3)), 128);
      const double level = Db(std::max(1, p.back()));
      if (egt) {
        EXPECT_NEAR(level, k.hold_db, LevelTolerance(k.hold_db)) << "sl " << k.sl;
      } else {
        EXPECT_LT(level, -60.0) << "sl " << k.sl << " without the sustain bit keeps falling";
      }
    }
  }
  // Sustain level 15 is the bottom of the range, not 45 dB.
  OplCore c;
  OpRegs car;
  car.dr = 10;
  car.sl = 15;
  Carrier(c, 0, car);
  KeyOn(c, 0, 512, 4);
  const auto p = Peaks(Render(c, size_t(kRate * 3)), 128);
  EXPECT_LT(Db(std::max(1, p.back())), -60.0);
}

TEST(Opl2Synth, KeyOffReleasesAndKeyOnRestartsFromTheCurrentLevel) {
  OplCore c;
  OpRegs car;
  car.ar = 3;
  car.rr = 5;
  Carrier(c, 0, car);
  KeyOn(c, 0, 512, 4);
  auto p = Peaks(Render(c, size_t(kRate)), 128);
  EXPECT_EQ(p.back(), 4084);
  KeyOff(c, 0, 512, 4);
  p = Peaks(Render(c, 4096), 128);
  const int32_t released = p.back();
  EXPECT_LT(released, 4084);
  EXPECT_GT(released, 0);
  // Keying on again attacks from where the release had got to, not from
  // silence: the first window is not quieter than the last one released.
  KeyOn(c, 0, 512, 4);
  p = Peaks(Render(c, 128), 128);
  EXPECT_GE(p[0], released);
}

// ---- levels: total level, key-scale level, tremolo -------------------------

TEST(Opl2Synth, TotalLevelAttenuatesInSteps_Of0_75dB) {
  for (int tl : {1, 4, 8, 17, 32}) {
    OplCore c;
    OpRegs car;
    car.tl = tl;
    Carrier(c, 0, car);
    KeyOn(c, 0, 512, 4);
    const auto p = Peaks(Render(c, 1024), 128);
    EXPECT_NEAR(Db(p.back()), -0.75 * tl, 0.1) << "tl " << tl;
  }
}

TEST(Opl2Synth, KeyScaleLevelFollowsTheTable) {
  // The table: attenuation at block 7 for the top four F-number bits with
  // 3 dB/octave, 3 dB less per block below; 6 and 1.5 dB/octave double and
  // halve it. Register field: 1 = 3, 2 = 1.5, 3 = 6 dB/octave.
  const double table[16] = {0,      9,      12,     13.875, 15,     16.125, 16.875, 17.625,
                            18,     18.75,  19.125, 19.5,   19.875, 20.25,  20.625, 21};
  struct Case {
    int ksl, fnum, block;
  };
  const Case cases[] = {{1, 1023, 7}, {3, 1023, 7}, {2, 1023, 7}, {1, 577, 4}, {3, 300, 5},
                        {2, 900, 6},  {1, 100, 2},  {3, 700, 3},  {0, 1023, 7}};
  for (const Case& k : cases) {
    OplCore c;
    OpRegs car;
    car.ksl = k.ksl;
    Carrier(c, 0, car);
    KeyOn(c, 0, k.fnum, k.block);
    const auto p = Peaks(Render(c, 16384), 4096);
    const double per_3db = std::max(0.0, table[k.fnum >> 6] - 3.0 * (7 - k.block));
    const double factor[4] = {0, 1, 0.5, 2};
    const double expected = -per_3db * factor[k.ksl];
    EXPECT_NEAR(Db(p.back()), expected, LevelTolerance(expected))
        << "ksl " << k.ksl << " fnum " << k.fnum << " block " << k.block;
  }
}

TEST(Opl2Synth, TremoloDepthAndRate) {
  for (bool deep : {true, false}) {
    OplCore c;
    c.Write(0xBD, deep ? 0x80 : 0x00);
    OpRegs car;
    car.am = 1;
    Carrier(c, 0, car);
    KeyOn(c, 0, 512, 6);  // a 32-sample cycle
    const size_t period = 13440;  // 3.7 Hz
    const auto p = Peaks(Render(c, period * 3), 32);
    const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
    EXPECT_NEAR(Db(*hi) - Db(*lo), deep ? 4.8 : 1.0, 0.2) << (deep ? "deep" : "shallow");
    const size_t per = period / 32;
    for (size_t i = 0; i < per; ++i) ASSERT_EQ(p[i], p[i + per]) << "the tremolo repeats every 13,440 samples";
  }
}

TEST(Opl2Synth, VibratoDepthShapeAndRate) {
  // An 8-step triangle of 1,024 samples a step (6.07 Hz): 0, half, full,
  // half, 0, -half, -full, -half of the depth, which moves the F-number by
  // its top three bits (14 cents) or half of that (7 cents). For F-number
  // 512 that is 4 or 2 F-number steps.
  for (bool deep : {true, false}) {
    OplCore c;
    c.Write(0xBD, deep ? 0x40 : 0x00);
    OpRegs car;
    car.vib = 1;
    Carrier(c, 0, car);
    KeyOn(c, 0, 512, 5);
    const auto s = Render(c, 8192 * 2);
    const double full = deep ? 4 : 2;
    const double shape[8] = {0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5};
    for (size_t w = 0; w < 16; ++w) {
      const double expected = 1200 * std::log2((512 + full * shape[w % 8]) / 512);
      // Each window starts one sample after the step changes; skip it.
      const double hz = MeasureHz(s, w * 1024 + 8, (w + 1) * 1024);
      EXPECT_NEAR(Cents(hz, 512 * kRate / std::pow(2.0, 15)), expected, 0.5)
          << (deep ? "deep" : "shallow") << " step " << w;
    }
    EXPECT_NEAR(1200 * std::log2((512 + full) / 512), deep ? 14.0 : 7.0, 1.0);
  }
}

// ---- connections and feedback ----------------------------------------------

// Amplitude of harmonic h of a periodic signal (period `cycle` samples).
double Harmonic(const std::vector<int32_t>& s, size_t from, size_t cycle, int h) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < cycle; ++i) {
    acc += double(s[from + i]) * std::polar(1.0, -2 * M_PI * h * double(i) / double(cycle));
  }
  return std::abs(acc) * 2 / double(cycle);
}

TEST(Opl2Synth, ConnectionBitChoosesBetweenFmAndAdditive) {
  // Modulator at full level, carrier kept silent: heard only when the two
  // are added.
  for (int additive : {0, 1}) {
    OplCore c;
    SetOp(c, 0x00, OpRegs{});
    OpRegs car;
    car.ar = 0;
    SetOp(c, 0x03, car);
    c.Write(0xC0, uint8_t(additive));
    KeyOn(c, 0, 512, 1);
    const auto s = Render(c, 2048);
    int32_t peak = 0;
    for (int32_t v : s) peak = std::max(peak, std::abs(v));
    EXPECT_EQ(peak > 4000, additive == 1) << "additive " << additive;
  }
}

TEST(Opl2Synth, ModulatorPhaseModulatesTheCarrier) {
  // Modulator 18 dB down (4,084 / 8 = 510.5 phase steps of 1,024) at the
  // carrier's frequency: the carrier is sin(t + b sin t) with
  // b = 510.5 * 2 pi / 1024, whose harmonics are J(h-1)(b) + (-1)^h J(h+1)(b).
  OplCore c;
  OpRegs mod;
  mod.tl = 24;
  SetOp(c, 0x00, mod);
  SetOp(c, 0x03, OpRegs{});
  c.Write(0xC0, 0x00);
  KeyOn(c, 0, 512, 1);
  const auto s = Render(c, 4096);
  const double b = 510.5 * 2 * M_PI / 1024;
  for (int h = 1; h <= 6; ++h) {
    const double expected = 4084 * std::abs(std::cyl_bessel_j(h - 1, b) + ((h & 1) ? -1 : 1) * std::cyl_bessel_j(h + 1, b));
    EXPECT_NEAR(Harmonic(s, 2048, 1024, h), expected, 4084 * 0.01) << "harmonic " << h;
  }
}

TEST(Opl2Synth, FeedbackAddsHarmonicsToTheModulator) {
  double previous = -1;
  for (int fb = 0; fb <= 5; ++fb) {
    OplCore c;
    SetOp(c, 0x00, OpRegs{});
    OpRegs car;
    car.ar = 0;
    SetOp(c, 0x03, car);
    c.Write(0xC0, uint8_t(fb << 1 | 1));  // additive: the modulator is heard
    KeyOn(c, 0, 512, 1);
    const auto s = Render(c, 4096);
    const double h1 = Harmonic(s, 2048, 1024, 1);
    double rest = 0;
    for (int h = 2; h <= 8; ++h) rest += std::pow(Harmonic(s, 2048, 1024, h), 2);
    const double thd = std::sqrt(rest) / h1;
    if (fb == 0) {
      EXPECT_LT(thd, 0.01);
    }
    EXPECT_GT(thd, previous) << "feedback " << fb;
    previous = thd;
  }
}

// ---- the device: ports, timers, status, timing -----------------------------

using testsupport::OplOut;

// The detection as a program runs it, on the emulated PC: the status read
// after the reset and after the timer had time to expire.
void DetectionProgram(uint8_t& s1, uint8_t& s2) {
  auto write = [](uint8_t reg, uint8_t v) {
    pc::outp(0x388, reg);
    for (int i = 0; i < 6; ++i) pc::inp(0x388);
    pc::outp(0x389, v);
    for (int i = 0; i < 35; ++i) pc::inp(0x388);
  };
  write(4, 0x60);
  write(4, 0x80);
  s1 = pc::inp(0x388);
  write(2, 0xFF);
  write(4, 0x21);
  const pc::Time start = pc::M().Now();
  while (pc::M().Now() - start < 100 * pc::kMicrosecond) pc::Idle();
  s2 = pc::inp(0x388);
  write(4, 0x60);
  write(4, 0x80);
}

TEST(Opl2Device, DetectionSequencePassesOnTheChipAndFailsWithout) {
  for (bool fitted : {true, false}) {
    testsupport::TestHost host;
    pc::MachineConfig cfg;
    cfg.opl2 = fitted;
    pc::Machine m(cfg, host);
    uint8_t s1 = 0, s2 = 0;
    m.Run([&] { DetectionProgram(s1, s2); });
    if (fitted) {
      EXPECT_EQ(s1 & 0xE0, 0x00);
      EXPECT_EQ(s2 & 0xE0, 0xC0);
      EXPECT_EQ(s1, 0x06);  // an OPL2's low status bits
      EXPECT_EQ(s2, 0xC6);
    } else {
      EXPECT_EQ(s1, 0xFF);
      EXPECT_EQ(s2, 0xFF);
    }
  }
}

TEST(Opl2Device, TimersOverflowAfterTheirPeriodsAndSetTheirFlags) {
  struct Case {
    int timer;  // 1 or 2
    uint8_t preset;
    pc::Time period;
  };
  const Case cases[] = {{1, 0xFF, 80 * pc::kMicrosecond},
                        {1, 0x00, 256 * 80 * pc::kMicrosecond},
                        {1, 0xF0, 16 * 80 * pc::kMicrosecond},
                        {2, 0xFF, 320 * pc::kMicrosecond},
                        {2, 0x80, 128 * 320 * pc::kMicrosecond}};
  for (const Case& k : cases) {
    testsupport::TestHost host;
    pc::MachineConfig cfg;
    pc::Machine m(cfg, host);
    const uint8_t flag = k.timer == 1 ? 0x40 : 0x20;
    OplOut(m, 0x04, 0x80);
    OplOut(m, k.timer == 1 ? 0x02 : 0x03, k.preset);
    const pc::Time start = m.Now();
    OplOut(m, 0x04, k.timer == 1 ? 0x01 : 0x02);
    m.sched.RunUntil(start + k.period - 1);
    EXPECT_EQ(m.In(0x388), 0x06) << "timer " << k.timer << " preset " << int(k.preset) << " early";
    m.sched.RunUntil(start + k.period);
    EXPECT_EQ(m.In(0x388), 0x86 | flag) << "timer " << k.timer << " preset " << int(k.preset);
    // The IRQ reset clears the flags; the timer runs on and sets them again
    // one period later.
    OplOut(m, 0x04, 0x80);
    EXPECT_EQ(m.In(0x388), 0x06);
    m.sched.RunUntil(start + 2 * k.period);
    EXPECT_EQ(m.In(0x388), 0x86 | flag);
  }
}

// Reads are answered from the last status until a flag can rise: each
// flag must still show from its own overflow on, whichever timer comes
// first, and a write in between must be seen by the next read.
TEST(Opl2Device, StatusReadsSeeEachFlagFromItsOverflowOn) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  OplOut(m, 0x02, 0xFF);  // timer 1: 80 us
  OplOut(m, 0x03, 0xFE);  // timer 2: 640 us
  const pc::Time start = m.Now();
  OplOut(m, 0x04, 0x03);
  const struct {
    pc::Time at;
    int status;
  } reads[] = {{0, 0x06},
               {1, 0x06},
               {80 * pc::kMicrosecond - 1, 0x06},
               {80 * pc::kMicrosecond, 0xC6},
               {400 * pc::kMicrosecond, 0xC6},
               {640 * pc::kMicrosecond - 1, 0xC6},
               {640 * pc::kMicrosecond, 0xE6}};
  for (const auto& r : reads) {
    m.sched.RunUntil(start + r.at);
    EXPECT_EQ(m.In(0x388), r.status) << "at " << r.at << " ns";
    EXPECT_EQ(m.In(0x388), r.status) << "read again at " << r.at << " ns";
  }
  OplOut(m, 0x04, 0x80);  // flags reset: the next read must not give the old status
  EXPECT_EQ(m.In(0x388), 0x06);
  OplOut(m, 0x04, 0x20);  // timer 2 masked, both stopped: no flag rises any more
  m.sched.RunUntil(m.Now() + 10 * pc::kMillisecond);
  EXPECT_EQ(m.In(0x388), 0x06);
}

TEST(Opl2Device, MaskedOrStoppedTimersSetNoFlag) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  OplOut(m, 0x02, 0xFF);
  OplOut(m, 0x03, 0xFF);
  OplOut(m, 0x04, 0x41);  // timer 1 started but masked
  m.sched.RunUntil(m.Now() + pc::kMillisecond);
  EXPECT_EQ(m.In(0x388), 0x06);
  OplOut(m, 0x04, 0x00);  // both stopped
  m.sched.RunUntil(m.Now() + pc::kMillisecond);
  EXPECT_EQ(m.In(0x388), 0x06);
  OplOut(m, 0x04, 0x03);  // both running, unmasked
  m.sched.RunUntil(m.Now() + pc::kMillisecond);
  EXPECT_EQ(m.In(0x388), 0xE6);
}

// The chip renders on its own here (no mixer taking the samples away).
TEST(Opl2Device, RegisterWritesTakeEffectAtTheirMoment) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  pc::Opl2& opl = m.opl;
  opl.SetSynthesis(true);
  OplOut(m, 0x01, 0x20);
  OplOut(m, 0x23, 0x21);
  OplOut(m, 0x43, 0x00);
  OplOut(m, 0x63, 0xF0);
  OplOut(m, 0x40, 0x3F);
  OplOut(m, 0xC0, 0x01);
  OplOut(m, 0xA0, 0x00);
  const pc::Time on = m.Now() + 10 * pc::kMillisecond + 123;
  m.sched.RunUntil(on);
  OplOut(m, 0xB0, 0x26);  // key on, block 1, fnum 512
  const pc::Time off = on + 10 * pc::kMillisecond;
  m.sched.RunUntil(off);
  OplOut(m, 0xB0, 0x06);
  OplOut(m, 0x83, 0x0F);  // release at the fastest rate
  opl.SyncTo(off + pc::kMillisecond);
  const int64_t first = pc::Opl2::SampleIndex(on);
  ASSERT_GE(first - 1, 0);
  // Nothing before the key-on sample; the sine's first steps right after it.
  EXPECT_EQ(opl.Sample(first - 1), 0);
  EXPECT_GT(opl.Sample(first + 1), 0);
  EXPECT_GT(opl.Sample(first + 100), 1000);
  // The release begins at the key-off sample (rate 15 falls 96 dB in well
  // under a millisecond).
  const int64_t last = pc::Opl2::SampleIndex(off);
  EXPECT_NE(opl.Sample(last - 1), 0);
  int32_t after = 0;
  for (int64_t n = last + 200; n < last + 400; ++n) after = std::max(after, std::abs(opl.Sample(n)));
  EXPECT_LE(after, 1);
}

TEST(Opl2Device, CsmModeKeysAllChannelsOnAtTimer1Overflow) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  pc::Opl2& opl = m.opl;
  opl.SetSynthesis(true);
  OplOut(m, 0x23, 0x01);  // carrier: no sustain bit; the key bit stays clear
  OplOut(m, 0x43, 0x00);
  OplOut(m, 0x63, 0xF0);
  OplOut(m, 0x83, 0x05);
  OplOut(m, 0x40, 0x3F);
  OplOut(m, 0xC0, 0x01);
  OplOut(m, 0xA0, 0x00);
  OplOut(m, 0xB0, 0x06);
  OplOut(m, 0x08, 0x80);   // CSM
  OplOut(m, 0x02, 0x00);   // 256 x 80 us = 20.48 ms
  const pc::Time start = m.Now();
  OplOut(m, 0x04, 0x01);
  opl.SyncTo(start + 30 * pc::kMillisecond);
  const int64_t overflow = pc::Opl2::SampleIndex(start + 20480 * pc::kMicrosecond);
  int32_t before = 0, after = 0;
  for (int64_t n = pc::Opl2::SampleIndex(start); n < overflow; ++n) before = std::max(before, std::abs(opl.Sample(n)));
  for (int64_t n = overflow; n < overflow + 200; ++n) after = std::max(after, std::abs(opl.Sample(n)));
  EXPECT_LE(before, 1);
  EXPECT_GT(after, 3000);
}

TEST(Opl2Device, WithoutAudioNothingIsRenderedButTheChipBehavesTheSame) {
  testsupport::TestHost host(0);
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  EXPECT_FALSE(m.opl.Synthesis());
  OplOut(m, 0x02, 0xFE);
  OplOut(m, 0x04, 0x01);
  OplOut(m, 0xB0, 0x26);
  m.sched.RunUntil(m.Now() + pc::kSecond);
  EXPECT_EQ(m.opl.Buffered(), 0u);
  EXPECT_EQ(m.In(0x388), 0xC6);
  EXPECT_EQ(m.opl.Core().Reg(0xB0), 0x26);
}

TEST(Opl2Device, SoundBlasterFmPortsReachTheSameChip) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  m.Out(0x228, 0x02);
  m.Out(0x229, 0xFF);
  m.Out(0x228, 0x04);
  m.Out(0x229, 0x01);
  m.sched.RunUntil(m.Now() + 100 * pc::kMicrosecond);
  EXPECT_EQ(m.In(0x388), 0xC6);
  EXPECT_EQ(m.In(0x228), 0xC6);
}

}  // namespace

// The first sample at or after a moment: ceil(t * 49,716 / 1e9), exact for
// moments that fall on a sample, just after one and far into a run (where
// t * rate no longer fits 64 bits).
TEST(Opl2Device, SampleIndexIsTheExactCeilingOfTheChipClock) {
  const pc::Time kTimes[] = {1,
                             pc::kSecond - 1,
                             pc::kSecond,
                             pc::kSecond + 1,
                             pc::Opl2::SampleTime(12345),
                             pc::Opl2::SampleTime(12345) + 1,
                             3 * pc::kSecond + pc::Opl2::SampleTime(49715),
                             pc::Time(1) << 50,
                             (pc::Time(1) << 62) + 987654321};
  for (pc::Time t : kTimes) {
    const auto exact = (pc::Int128(t) * 49716 + pc::kSecond - 1) / pc::kSecond;
    EXPECT_EQ(pc::Opl2::SampleIndex(t), int64_t(exact)) << t;
  }
  EXPECT_EQ(pc::Opl2::SampleIndex(0), 0);
  EXPECT_EQ(pc::Opl2::SampleIndex(pc::Opl2::SampleTime(777)), 777);
}
