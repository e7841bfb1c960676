// The output stage as the host hears it: both sources resampled to the
// host's rate, the voice through the card's low-pass, mixed at their levels,
// in 5 ms blocks that follow the virtual clock; and a host without audio
// changes nothing but the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pc/machine.h"
#include "support/run_program.h"
#include "support/signal.h"
#include "support/test_host.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using pc::kSecond;
using pc::Time;

using testsupport::OplOut;

// A full-level sine on channel 0 (carrier alone), keyed on now.
void Tone(pc::Machine& m, int fnum, int block) {
  OplOut(m, 0x20, 0x20);
  OplOut(m, 0x40, 0x3F);
  OplOut(m, 0x60, 0x00);
  OplOut(m, 0x23, 0x21);
  OplOut(m, 0x43, 0x00);
  OplOut(m, 0x63, 0xF0);
  OplOut(m, 0xC0, 0x01);
  OplOut(m, 0xA0, uint8_t(fnum));
  OplOut(m, 0xB0, uint8_t(0x20 | block << 2 | fnum >> 8));
}

TEST(Mixer, FmToneKeepsItsPitchAtTheHostRate) {
  for (int rate : {44100, 48000, 22050}) {
    testsupport::TestHost host(rate);
    pc::Machine m(pc::MachineConfig{}, host);
    Tone(m, 577, 4);  // 437.7 Hz
    m.sched.RunUntil(2 * kSecond);
    ASSERT_GT(host.left.size(), size_t(rate));
    const double expected = 577 * 49716.0 / 65536.0;
    const double hz = testsupport::ZeroCrossingHz(host.left, size_t(rate) / 10, host.left.size(), rate);
    EXPECT_NEAR(1200 * std::log2(hz / expected), 0.0, 1.0) << rate << " Hz";
    const int16_t peak = *std::max_element(host.left.begin(), host.left.end());
    EXPECT_NEAR(peak, 4084 * 9 / 8, 4084 * 9 / 8 / 50) << rate << " Hz";
    EXPECT_FALSE(host.stereo_differs);
  }
}

TEST(Mixer, BlocksOfFiveMillisecondsFollowTheClock) {
  testsupport::TestHost host(48000);
  pc::Machine m(pc::MachineConfig{}, host);
  m.sched.RunUntil(kSecond);
  ASSERT_EQ(host.blocks.size(), 200u);
  // 1 ms behind the clock: the first block holds 4 ms, the others 5 ms.
  EXPECT_EQ(host.blocks[0], 193u);
  for (size_t i = 1; i < host.blocks.size(); ++i) ASSERT_EQ(host.blocks[i], 240u) << "block " << i;
  EXPECT_EQ(host.left.size(), 47953u);
  EXPECT_EQ(m.mixer.FramesDelivered(), 47953);
}

TEST(Mixer, AWriteIsHeardAtItsMoment) {
  testsupport::TestHost host(48000);
  pc::Machine m(pc::MachineConfig{}, host);
  const Time on = 123456789;  // 123.456789 ms
  m.sched.RunUntil(on);
  Tone(m, 512, 4);
  m.sched.RunUntil(on + 50 * kMillisecond);
  size_t first = 0;
  while (first < host.left.size() && std::abs(host.left[first]) <= 1) ++first;
  EXPECT_NEAR(double(first), double(on) * 48000 / kSecond, 2.0);
}

TEST(Mixer, DacSamplesReachTheOutput) {
  // A constant level, then a 500 Hz square wave (8 bytes high, 8 low).
  {
    testsupport::TestHost host(44100);
    pc::Machine m(pc::MachineConfig{}, host);
    testsupport::PlaySampleRing(m, {0xC0});
    m.sched.RunUntil(100 * kMillisecond);
    ASSERT_GT(host.left.size(), 4000u);
    EXPECT_EQ(host.left[1000], (0xC0 - 128) * 128);
    EXPECT_EQ(host.left.back(), (0xC0 - 128) * 128);
    m.Out(0x22C, 0xD3);  // speaker off: silence
    const size_t at = host.left.size();
    m.sched.RunUntil(200 * kMillisecond);
    EXPECT_EQ(host.left.back(), 0);
    EXPECT_EQ(host.left[at + 1000], 0);
  }
  {
    testsupport::TestHost host(44100);
    pc::Machine m(pc::MachineConfig{}, host);
    std::vector<uint8_t> square(16, 0x00);
    std::fill(square.begin(), square.begin() + 8, 0xFF);
    testsupport::PlaySampleRing(m, square);
    m.sched.RunUntil(kSecond);
    EXPECT_NEAR(testsupport::ZeroCrossingHz(host.left, 4410, host.left.size(), 44100), 500.0, 0.5);
    // The low-pass rounds the edges and overshoots them a little (a
    // Butterworth rings by a few per cent); without it the steps are exact.
    const auto [lo, hi] = std::minmax_element(host.left.begin() + 4410, host.left.end());
    EXPECT_GT(*hi, 127 * 128);
    EXPECT_LT(*hi, 127 * 128 * 1.1);
    EXPECT_LT(*lo, -128 * 128);
    EXPECT_GT(*lo, -128 * 128 * 1.1);
    m.mixer.SetDacFilter(false);
    const size_t at = host.left.size();
    m.sched.RunUntil(2 * kSecond);
    const auto [lo2, hi2] = std::minmax_element(host.left.begin() + long(at), host.left.end());
    EXPECT_EQ(*hi2, 127 * 128);
    EXPECT_EQ(*lo2, -128 * 128);
  }
}

// The level between two DAC steps comes from a reciprocal of their
// distance, not a division per frame: it must round exactly as the
// division does (toward zero) over the whole range, up to the longest
// joined gap and the widest step.
TEST(Mixer, DacRampRoundsAsTheDivisionDoes) {
  const Time spans[] = {1, 2, 3, 7, 125, 22675, 45351, 90702, 181405, 255999, pc::Mixer::kMaxDacGap};
  const int32_t dvs[] = {-65535, -32768, -255, -128, -1, 0, 1, 3, 127, 255, 32767, 65535};
  // One ramp throughout, as a mix uses it: the spans come in turn, each
  // pair of them alternating too (it keeps the reciprocals of two).
  std::vector<Time> order;
  for (size_t i = 0; i < std::size(spans); ++i) {
    order.push_back(spans[i]);
    order.push_back(spans[(i + 1) % std::size(spans)]);
    order.push_back(spans[i]);
  }
  pc::Mixer::DacRamp ramp;
  uint64_t lcg = 12345;
  for (Time span : order) {
    for (int32_t dv : dvs) {
      ramp.Set(dv, span);
      std::vector<Time> xs = {0, 1, span / 3, span / 2, span - 1};
      for (int i = 0; i < 200; ++i) {
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        xs.push_back(Time((lcg >> 33) % uint64_t(span)));
      }
      for (Time x : xs) {
        if (x >= span) continue;
        ASSERT_EQ(ramp.At(x), int32_t(int64_t(dv) * x / span)) << "dv " << dv << " span " << span << " x " << x;
      }
    }
  }
}

// The magnitude of x[from, from + n) at f (a plain DFT bin, Hann window).
double Magnitude(const std::vector<int16_t>& x, size_t from, size_t n, double f, double rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    re += w * x[from + i] * std::cos(2 * M_PI * f * double(i) / rate);
    im += w * x[from + i] * std::sin(2 * M_PI * f * double(i) / rate);
  }
  return std::sqrt(re * re + im * im);
}

TEST(Mixer, VoiceLowPassIsTheCardsButterworth) {
  // A sine of k cycles in the 2,048-byte ring at 8,000 Hz, with and without
  // the filter: the tone and its first image (8,000 Hz - f) fall by what a
  // second-order Butterworth at 3.2 kHz gives, 1 / sqrt(1 + (f / fc)^4), with
  // the frequency warped as the bilinear transform at the host's rate does:
  // f becomes fc x tan(pi f / rate) / tan(pi fc / rate).
  struct Case {
    int cycles;  // in the ring: f = cycles x 8,000 / 2,048 Hz
  };
  for (const Case& c : {Case{128}, Case{256}, Case{512}, Case{820}}) {
    const double f = c.cycles * 8000.0 / 2048;
    std::vector<uint8_t> ring(2048);
    for (size_t i = 0; i < ring.size(); ++i)
      ring[i] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * c.cycles * double(i) / 2048)));
    auto measure = [&](bool filter, double at_hz) {
      testsupport::TestHost host(44100);
      pc::Machine m(pc::MachineConfig{}, host);
      m.mixer.SetDacFilter(filter);
      testsupport::PlaySampleRing(m, ring);
      m.sched.RunUntil(600 * kMillisecond);
      return Magnitude(host.left, 8820, 16384, at_hz, 44100);
    };
    auto butterworth = [](double hz) {
      const double w = std::tan(M_PI * hz / 44100) / std::tan(M_PI * 3200 / 44100);
      return -10 * std::log10(1 + std::pow(w, 4));
    };
    for (double hz : {f, 8000 - f}) {
      const double db = 20 * std::log10(measure(true, hz) / measure(false, hz));
      EXPECT_NEAR(db, butterworth(hz), 0.3) << "tone " << f << " Hz, at " << hz << " Hz";
    }
  }
}

TEST(Mixer, BothSourcesSumWithHeadroomAndClamp) {
  struct Case {
    int32_t fm, dac;
    int16_t out;
  };
  // The voice in 1/65,536 of a DAC step, as the low-pass gives it.
  constexpr int32_t kStep = 65536;
  const Case cases[] = {
      {0, 0, 0},
      {4084, 0, 4084 * 9 / 8},
      {0, 127 * kStep, 127 * 128},
      {0, kStep / 2, 64},                                 // a half step rounds to nearest
      {0, -kStep / 2 - 1, -64},
      {2 * 4084, 127 * kStep, 2 * 4084 * 9 / 8 + 127 * 128},  // two full channels and a full sample
      {-2 * 4085, -128 * kStep, -9192 - 128 * 128},      // the FM part floors: -9,191.25
      {-4 * 4085, -128 * kStep, -32768},                 // four and a full sample: clamped
      {9 * 4084, 127 * kStep, 32767},                    // nine full channels and a full sample: clamped
      {-9 * 4085, -128 * kStep, -32768},
  };
  for (const Case& k : cases) EXPECT_EQ(pc::Mixer::Mix(k.fm, k.dac), k.out) << k.fm << " + " << k.dac;
}

TEST(Mixer, EffectsAndMusicPlayTogether) {
  testsupport::TestHost host(44100);
  pc::Machine m(pc::MachineConfig{}, host);
  Tone(m, 577, 4);
  testsupport::PlaySampleRing(m, {0xC0});
  m.sched.RunUntil(500 * kMillisecond);
  const auto [lo, hi] = std::minmax_element(host.left.begin() + 4410, host.left.end());
  EXPECT_NEAR(*hi, 8192 + 4594, 100);
  EXPECT_NEAR(*lo, 8192 - 4594, 100);
}

// Without audio nothing is synthesised, but every register, timer, DMA count
// and interrupt is where it would be with audio.
struct Trace {
  std::vector<int> values;
};

Trace RunSequence(int rate) {
  testsupport::TestHost host(rate);
  pc::Machine m(pc::MachineConfig{}, host);
  m.pic.Reset();
  Trace t;
  Tone(m, 577, 4);
  OplOut(m, 0x02, 0x10);
  OplOut(m, 0x04, 0x01);
  testsupport::PlaySampleRing(m, {0x80, 0x90});
  for (Time at = 0; at < 9 * kSecond; at += 37 * kMillisecond + 11) {
    m.sched.RunUntil(at);
    m.Out(0x0C, 0);
    t.values.push_back(m.In(0x03));
    t.values.push_back(m.In(0x03));
    t.values.push_back(m.In(0x388));
    t.values.push_back(m.pic.Requests());
    if (at > 2 * kSecond && at < 2100 * kMillisecond) OplOut(m, 0x04, 0x80);
  }
  return t;
}

TEST(Mixer, WithoutAudioEverythingButTheSoundBehavesTheSame) {
  const Trace silent = RunSequence(0);
  const Trace heard = RunSequence(44100);
  EXPECT_EQ(silent.values, heard.values);
  testsupport::TestHost host(0);
  pc::Machine m(pc::MachineConfig{}, host);
  testsupport::PlaySampleRing(m, {0xC0});
  m.sched.RunUntil(kSecond);
  EXPECT_TRUE(host.blocks.empty());
  EXPECT_TRUE(m.sb.Dac().empty());
  EXPECT_EQ(m.opl.Buffered(), 0u);
}

}  // namespace
