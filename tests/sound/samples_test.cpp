// Digital sample playback: the DMA and DSP programming, the ring refill
// arithmetic against a DMA position we choose, the voice, the fatal errors,
// and a sample heard through the emulated card.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "pc/machine.h"
#include "sound/config.h"
#include "sound/samples.h"
#include "sound_support.h"

namespace {

using sound::kRingSize;

std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = uint8_t(1 + i % 100);  // never 0: a mixed byte differs from silence
  return s;
}

// Brings up playback on the fake card and DMA controller: sample 0 is a
// ramp of `length` bytes.
void StartOnFakes(testsupport::FakeSbAndDma& hw, size_t length, uint16_t rate = 8000) {
  hw.Attach();
  sound::SbEnabled = 1;
  const auto ramp = Ramp(length);
  sound::RegisterSample(0, testsupport::HeapCopy(ramp), uint16_t(length));
  sound::InitSamplePlayback(rate);
  sound::SampleOutputOn();
}

// The play position p as the refill computes it from the count register.
uint16_t CountFor(uint16_t p) { return uint16_t(kRingSize - 1 - p); }

TEST(SamplePlaybackTest, InitProgramsTheDmaChannelAndTheDsp) {
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  uint32_t ring_linear = 0;
  uint8_t mask_after_init = 0, mask_after_on = 0, mask_after_off = 0;
  pc::Isr vector_on = nullptr, vector_after = nullptr, saved = nullptr;
  run.Go([&] {
    hw.Attach();
    sound::SbEnabled = 1;
    saved = pc::GetIntVec(0x0D);
    sound::InitSamplePlayback(8000);
    ring_linear = (uint32_t(sound::RingSeg) << 4) + sound::RingOfs;
    mask_after_init = pc::inp(0x21);
    vector_on = pc::GetIntVec(0x0D);
    sound::SampleOutputOn();
    mask_after_on = pc::inp(0x21);
    sound::SampleOutputOff();
    mask_after_off = pc::inp(0x21);
    sound::ShutdownSamplePlayback();
    vector_after = pc::GetIntVec(0x0D);
  });
  const std::vector<std::pair<uint8_t, uint8_t>> dma = {
      {0x0A, 0x05},  // mask channel 1
      {0x0C, 0x00},
      {0x0B, 0x59},  // single, increment, auto-initialise, memory to device, channel 1
      {0x02, uint8_t(ring_linear)},
      {0x02, uint8_t(ring_linear >> 8)},
      {0x03, 0xFF},
      {0x03, 0x07},
      {0x83, uint8_t(ring_linear >> 16)},
      {0x0A, 0x01},
  };
  EXPECT_EQ(hw.dma_writes, dma);
  EXPECT_EQ(hw.dsp_commands,
            (std::vector<uint8_t>{0x40, 0x83, 0xD1, 0x14, 0xFF, 0xFF, 0xD0, 0xD3}));
  EXPECT_EQ(mask_after_init & 0x20, 0x20);  // IRQ 5 masked until the output is on
  EXPECT_EQ(mask_after_on & 0x20, 0);
  EXPECT_EQ(mask_after_off & 0x20, 0x20);
  EXPECT_EQ(vector_on, &sound::SbIrqHandler);
  EXPECT_EQ(vector_after, saved);
  EXPECT_EQ(sound::PlaybackRate, 8000);
  // The ring does not cross a 64 KB page.
  EXPECT_LE((ring_linear & 0xFFFF) + kRingSize, 0x10000u);
}

TEST(SamplePlaybackTest, RingNeverCrossesADmaPage) {
  struct Case {
    uint32_t linear;
    uint16_t shift;
  };
  const Case cases[] = {
      {0x12340, 0},        // well inside a page
      {0x1F7FF, 0},        // its last byte is the page's last byte but one... 2,049 bytes left
      {0x1F800, 2048},     // would end exactly on the boundary
      {0x1F801, 2047},     // would cross it
      {0x1FFFF, 1},
      {0x20000, 0},        // starts on the boundary already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linear);
    EXPECT_EQ(sound::RingStartShift(c.linear), c.shift);
    const uint32_t start = c.linear + sound::RingStartShift(c.linear);
    EXPECT_EQ(start >> 16, (start + kRingSize - 1) >> 16);
  }
}

TEST(SamplePlaybackTest, RingRefillCases) {
  struct Case {
    const char* what;
    uint16_t length;     // of the sample started before the refill
    uint16_t write_pos;  // RingWritePos before
    uint16_t p;          // the DMA's play position
    uint16_t rate;
    uint16_t write_after;
    std::vector<std::pair<uint16_t, uint16_t>> mixed;  // ring ranges [from, to) that hold sample bytes
    std::vector<std::pair<uint16_t, uint16_t>> silent; // ring ranges refilled with silence
    bool voice_after;
  };
  const Case cases[] = {
      {"100 bytes fit the first chunk of 180", 100, 0, 0, 8000, 180, {{0, 100}}, {{100, 180}}, false},
      {"a split chunk: 148 at the end, 32 at the start", 1000, 1900, 50, 8000, 32, {{1900, 2048}, {0, 32}}, {}, true},
      {"p = 20: only the 148 at the end, the position wraps", 1000, 1900, 20, 8000, 0, {{1900, 2048}}, {}, true},
      {"writer too close behind the reader: nothing", 1000, 100, 200, 8000, 100, {}, {}, true},
      {"a guard's length ahead is far enough", 1000, 100, 281, 8000, 280, {{100, 280}}, {}, true},
      {"just at the end: 1,868 still fits whole", 1000, 1868, 0, 8000, 2048, {{1868, 2048}}, {}, true},
      {"above 8,000 Hz: chunks of 255", 1000, 0, 1000, 11025, 255, {{0, 255}}, {}, true},
      {"above 8,000 Hz: the guard is 256", 1000, 0, 256, 11025, 0, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SoundRun run;
    testsupport::FakeSbAndDma hw;
    std::vector<uint8_t> ring;
    uint16_t write_after = 0;
    uint8_t voice_after = 0;
    run.Go([&] {
      StartOnFakes(hw, c.length, c.rate);
      sound::PlaySample(0);
      std::memset(sound::RingBuffer, 0x55, kRingSize);  // marks bytes the refill does not touch
      sound::RingWritePos = c.write_pos;
      hw.count = CountFor(c.p);
      pc::cli();
      sound::RefillSampleBuffer();
      pc::sti();
      ring.assign(sound::RingBuffer, sound::RingBuffer + kRingSize);
      write_after = sound::RingWritePos;
      voice_after = sound::VoiceActive;
    });
    EXPECT_EQ(write_after, c.write_after);
    EXPECT_EQ(voice_after != 0, c.voice_after);
    const auto ramp = Ramp(c.length);
    size_t k = 0;  // sample bytes mix in ring order of the chunks
    for (auto [from, to] : c.mixed) {
      for (uint16_t i = from; i < to; ++i, ++k) ASSERT_EQ(ring[i], uint8_t(0x80 + ramp[k])) << "ring byte " << i;
    }
    std::vector<bool> touched(kRingSize, false);
    for (auto [from, to] : c.mixed)
      for (uint16_t i = from; i < to; ++i) touched[i] = true;
    for (auto [from, to] : c.silent) {
      for (uint16_t i = from; i < to; ++i) {
        touched[i] = true;
        ASSERT_EQ(ring[i], 0x80) << "ring byte " << i;
      }
    }
    for (uint16_t i = 0; i < kRingSize; ++i) {
      if (!touched[i]) {
        ASSERT_EQ(ring[i], 0x55) << "ring byte " << i << " written";
      }
    }
  }
}

TEST(SamplePlaybackTest, ThousandByteSampleTakesSixTicks) {
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  std::vector<uint16_t> pos;
  std::vector<uint8_t> active;
  std::vector<uint8_t> ring;
  run.Go([&] {
    StartOnFakes(hw, 1000);
    sound::PlaySample(0);
    hw.count = CountFor(0);  // the reader at the ring's start: never in the way
    for (int tick = 0; tick < 6; ++tick) {
      pc::cli();
      sound::RefillSampleBuffer();
      pc::sti();
      pos.push_back(sound::VoicePos);
      active.push_back(sound::VoiceActive);
    }
    ring.assign(sound::RingBuffer, sound::RingBuffer + kRingSize);
  });
  EXPECT_EQ(pos, (std::vector<uint16_t>{180, 360, 540, 720, 900, 1000}));
  EXPECT_EQ(active, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0}));
  for (int i = 1000; i < 1080; ++i) EXPECT_EQ(ring[size_t(i)], 0x80) << i;  // the last chunk's tail is silence
}

TEST(SamplePlaybackTest, EndOfALongSampleIsNotPassed) {
  // 65,520 bytes with the voice 120 bytes before the end: in 16 bits the sum
  // of position and chunk (65,580) would wrap below the length and the mix
  // would read on past the sample's end.
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  std::vector<uint8_t> ring;
  uint8_t active = 1;
  run.Go([&] {
    hw.Attach();
    sound::SbEnabled = 1;
    const pc::Far f = testsupport::HeapCopy(std::vector<uint8_t>(65520, 0x11));
    testsupport::HeapCopy(std::vector<uint8_t>(256, 0x77));  // what lies behind it must never be heard
    sound::RegisterSample(3, f, 65520);
    sound::InitSamplePlayback(8000);
    sound::SampleOutputOn();
    sound::PlaySample(3);
    sound::VoicePos = 65400;
    hw.count = CountFor(0);
    pc::cli();
    sound::RefillSampleBuffer();
    pc::sti();
    ring.assign(sound::RingBuffer, sound::RingBuffer + 180);
    active = sound::VoiceActive;
  });
  EXPECT_EQ(active, 0);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(ring[size_t(i)], 0x91) << i;
  for (int i = 120; i < 180; ++i) EXPECT_EQ(ring[size_t(i)], 0x80) << i;
}

TEST(SamplePlaybackTest, PlaySampleReplacesTheVoice) {
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  uint8_t sample = 0;
  uint16_t pos = 1;
  run.Go([&] {
    StartOnFakes(hw, 1000);
    sound::RegisterSample(4, testsupport::HeapCopy(Ramp(500)), 500);
    sound::PlaySample(0);
    hw.count = CountFor(0);
    pc::cli();
    sound::RefillSampleBuffer();
    pc::sti();
    sound::PlaySample(4);
    sample = sound::VoiceSample;
    pos = sound::VoicePos;
  });
  EXPECT_EQ(sample, 4);
  EXPECT_EQ(pos, 0);
}

TEST(SamplePlaybackTest, FatalErrors) {
  struct Case {
    const char* what;
    std::function<void(testsupport::FakeSbAndDma&)> body;
    const char* message;
  };
  const Case cases[] = {
      {"a sample never registered",
       [](testsupport::FakeSbAndDma& hw) { StartOnFakes(hw, 100), sound::PlaySample(2); }, "Undefined sample"},
      {"a number beyond the table",
       [](testsupport::FakeSbAndDma& hw) { StartOnFakes(hw, 100), sound::PlaySample(16); }, "Undefined sample"},
      {"a null data pointer", [](testsupport::FakeSbAndDma&) { sound::RegisterSample(1, pc::Far{}, 10); },
       "Undefined sample"},
      {"a DSP that does not answer its reset",
       [](testsupport::FakeSbAndDma& hw) {
         hw.dsp_answers = false;
         hw.Attach();
         sound::SbEnabled = 1;
         sound::InitSamplePlayback(8000);
       },
       "Sound Blaster initialization error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SoundRun run;
    testsupport::FakeSbAndDma hw;
    bool returned = false;
    const pc::RunResult r = run.Go([&] {
      c.body(hw);
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.end, pc::RunResult::End::kExit);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(run.host.out, std::string("\aSB-DMA error: ") + c.message + "\r\n");
  }
}

TEST(SamplePlaybackTest, NothingHappensWithoutTheCard) {
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  run.Go([&] {
    hw.Attach();
    sound::SbEnabled = 0;
    sound::RegisterSample(0, testsupport::HeapCopy(Ramp(10)), 10);
    sound::InitSamplePlayback(8000);
    sound::SampleOutputOn();
    sound::PlaySample(0);  // allowed: the voice waits, nothing is played
    sound::RefillSampleBuffer();
    sound::SampleOutputOff();
    sound::ShutdownSamplePlayback();
  });
  EXPECT_TRUE(hw.dma_writes.empty());
  EXPECT_TRUE(hw.dsp_commands.empty());
  EXPECT_EQ(run.host.out, "");
}

TEST(SamplePlaybackTest, CardInterruptStartsTheNextBlock) {
  testsupport::SoundRun run;
  testsupport::FakeSbAndDma hw;
  uint8_t isr_after = 0;
  run.Go([&] {
    StartOnFakes(hw, 10);
    hw.dsp_commands.clear();
    pc::M().pic.Raise(5);  // the card's block-end interrupt
    pc::inp(0x21);         // a poll point: the interrupt is delivered here
    isr_after = pc::M().pic.InService();
  });
  EXPECT_EQ(hw.dsp_commands, (std::vector<uint8_t>{0x14, 0xFF, 0xFF}));
  EXPECT_EQ(isr_after, 0);
}

TEST(SamplePlaybackTest, EveryLineFrom2To9IsServedOnTheVectorItArrivesOn) {
  struct Case {
    uint16_t irq;
    uint8_t vector;
    uint16_t mask_port;
    uint8_t mask_bit;
  };
  // 2 reaches the processor as IRQ 9 on an AT; 8 and 9 must not take
  // 10h and 11h (irq + 8), the video and equipment services.
  const Case cases[] = {{2, 0x71, 0xA1, 0x02}, {3, 0x0B, 0x21, 0x08}, {4, 0x0C, 0x21, 0x10},
                        {5, 0x0D, 0x21, 0x20}, {6, 0x0E, 0x21, 0x40}, {7, 0x0F, 0x21, 0x80},
                        {8, 0x70, 0xA1, 0x01}, {9, 0x71, 0xA1, 0x02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    EXPECT_EQ(sound::SbIrqVector(c.irq), c.vector);
    testsupport::SoundRun run;
    testsupport::FakeSbAndDma hw;
    std::array<pc::Isr, 256> before{}, during{}, after{};
    uint8_t on_mask = 0, off_mask = 0, master_on = 0;
    uint8_t isr_master = 0xFF, isr_slave = 0xFF;
    std::vector<uint8_t> restarts;
    run.Go([&] {
      sound::SbIrq = c.irq;
      // Close the line (and the cascade) first, as another program might
      // have left them.
      pc::outp(c.mask_port, uint8_t(pc::inp(c.mask_port) | c.mask_bit));
      pc::outp(0x21, uint8_t(pc::inp(0x21) | 0x04));
      before = pc::M().vectors;
      StartOnFakes(hw, 10);
      during = pc::M().vectors;
      on_mask = pc::inp(c.mask_port);
      master_on = pc::inp(0x21);
      for (int i = 0; i < 2; ++i) {  // two block ends: the first was acknowledged
        hw.dsp_commands.clear();
        pc::M().pic.Raise(c.irq);
        pc::inp(0x61);  // a poll point: the interrupt is delivered here
        restarts.insert(restarts.end(), hw.dsp_commands.begin(), hw.dsp_commands.end());
      }
      isr_master = pc::M().pic.InService();
      isr_slave = pc::M().pic.Slave().InService();
      sound::SampleOutputOff();
      off_mask = pc::inp(c.mask_port);
      sound::ShutdownSamplePlayback();
      after = pc::M().vectors;
    });
    for (int v = 0; v < 256; ++v) {
      if (v == c.vector) continue;
      EXPECT_EQ(during[size_t(v)], before[size_t(v)]) << "vector " << v << " was changed";
    }
    EXPECT_EQ(during[c.vector], &sound::SbIrqHandler);
    EXPECT_EQ(after, before);
    EXPECT_EQ(on_mask & c.mask_bit, 0);
    EXPECT_EQ(off_mask & c.mask_bit, c.mask_bit);
    if (c.mask_port == 0xA1) {
      EXPECT_EQ(master_on & 0x04, 0) << "the cascade line is opened";
    }
    EXPECT_EQ(restarts, (std::vector<uint8_t>{0x14, 0xFF, 0xFF, 0x14, 0xFF, 0xFF}));
    EXPECT_EQ(isr_master, 0);
    EXPECT_EQ(isr_slave, 0);
  }
}

// The effect heard through the emulated DSP, DMA and mixer: a 1 kHz square
// wave sample, played a second after the output is switched on and again
// after the DSP has needed its first restart (8.192 s of 65,536 bytes).
double ToneLevel(const std::vector<int16_t>& x, size_t from, size_t n, double f, int rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n && from + i < x.size(); ++i) {
    const double a = 2 * M_PI * f * double(i) / rate;
    re += x[from + i] * std::cos(a);
    im += x[from + i] * std::sin(a);
  }
  return std::sqrt(re * re + im * im) / double(n);
}

TEST(SamplePlaybackTest, SampleIsHeardThroughTheCard) {
  constexpr int kRate = 44100;
  testsupport::SoundRun run(kRate);
  std::vector<uint8_t> square(4000);  // half a second at 8,000 Hz
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 4) % 2 ? uint8_t(60) : uint8_t(-60);
  int64_t play1 = 0, play2 = 0, start = 0;
  run.Go([&] {
    sound::SbEnabled = 1;
    sound::RegisterSample(0, testsupport::HeapCopy(square), uint16_t(square.size()));
    sound::InitSamplePlayback(8000);
    testsupport::InstallTestTick();
    sound::SampleOutputOn();
    start = pc::M().mixer.FramesDelivered();
    testsupport::WaitTicks(50);
    play1 = pc::M().mixer.FramesDelivered();
    sound::PlaySample(0);
    testsupport::WaitTicks(450);  // past the end of the first DSP block
    play2 = pc::M().mixer.FramesDelivered();
    sound::PlaySample(0);
    testsupport::WaitTicks(50);
    sound::SampleOutputOff();
    testsupport::RemoveTestTick();
  });
  const auto& x = run.host.mono;
  ASSERT_GT(x.size(), size_t(play2 + kRate / 2));
  // The writer runs up to a ring ahead of the reader, so the sample starts
  // sounding up to 256 ms (plus a tick) after PlaySample.
  const size_t n = kRate / 10;
  for (int64_t at : {play1, play2}) {
    SCOPED_TRACE(at);
    size_t onset = size_t(at);
    while (onset < x.size() && std::abs(x[onset]) < 1000) ++onset;
    EXPECT_LT(double(onset - size_t(at)) / kRate, 0.30);
    const double tone = ToneLevel(x, onset + kRate / 20, n, 1000, kRate);
    const double off = ToneLevel(x, onset + kRate / 20, n, 1370, kRate);
    EXPECT_GT(tone, 1000.0);
    EXPECT_GT(tone, 20 * off);
    // Half a second of sample, then silence again.
    EXPECT_GT(ToneLevel(x, onset + kRate * 4 / 10, n / 2, 1000, kRate), 1000.0);
    EXPECT_LT(ToneLevel(x, onset + kRate * 52 / 100, n, 1000, kRate), 10.0);
  }
  // Nothing before the first PlaySample.
  EXPECT_LT(ToneLevel(x, size_t(start), size_t(play1 - start), 1000, kRate), 1.0);
}

}  // namespace
