// Sound made on worker threads (Mixer::SetWorkers): the FM chip's register
// log replayed on cores that render a share of the channels each, summed and
// mixed with the DAC elsewhere, must give the host every sample the machine's
// own thread gives, whatever the split, across chunk boundaries, in rhythm
// and CSM mode, with the voice's filter and the volumes changed on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/opl2.h"
#include "pc/opl2_core.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Time;

using testsupport::OplOut;

constexpr int kOpBase[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Channel c as a two-operator voice with its own colour: vibrato and
// tremolo on some, feedback, both connections, all four waveforms, rates
// that let envelopes pass through every state within the run.
void Voice(pc::Machine& m, int c) {
  const int op = kOpBase[c];
  OplOut(m, uint8_t(0x20 + op), uint8_t((c % 3 == 0 ? 0xC0 : 0x00) | 0x20 | (c % 4 + 1)));
  OplOut(m, uint8_t(0x23 + op), uint8_t((c % 2 ? 0x80 : 0x40) | (c % 3 ? 0x20 : 0x00) | 1));
  OplOut(m, uint8_t(0x40 + op), uint8_t(0x40 | (8 + c)));
  OplOut(m, uint8_t(0x43 + op), uint8_t(c * 2));
  OplOut(m, uint8_t(0x60 + op), uint8_t(0xF0 | (c + 3)));
  OplOut(m, uint8_t(0x63 + op), uint8_t(((9 + c % 7) << 4) | (c + 2)));
  OplOut(m, uint8_t(0x80 + op), uint8_t(0x24 + c));
  OplOut(m, uint8_t(0x83 + op), uint8_t(0x37 + c));
  OplOut(m, uint8_t(0xE0 + op), uint8_t(c % 4));
  OplOut(m, uint8_t(0xE3 + op), uint8_t((c + 1) % 4));
  OplOut(m, uint8_t(0xC0 + c), uint8_t(((c % 8) << 1) | (c % 2)));
}

void Key(pc::Machine& m, int c, int fnum, int block, bool on) {
  OplOut(m, uint8_t(0xA0 + c), uint8_t(fnum));
  OplOut(m, uint8_t(0xB0 + c), uint8_t((on ? 0x20 : 0) | block << 2 | fnum >> 8));
}

// Every channel voiced, then notes keyed on and off at odd moments for
// `seconds`, each step's time a few microseconds off the sample grid.
void Song(pc::Machine& m, double seconds) {
  OplOut(m, 0x01, 0x20);
  OplOut(m, 0xBD, 0xC0);  // deep tremolo and vibrato
  for (int c = 0; c < 9; ++c) Voice(m, c);
  Time t = m.Now();
  for (int step = 0; t < Time(seconds * kSecond); ++step) {
    const int c = step % 9;
    Key(m, c, 300 + 37 * step % 700, 2 + step % 5, step % 4 != 3);
    if (step % 11 == 0) OplOut(m, uint8_t(0x40 + kOpBase[c] + 3), uint8_t(step % 40));
    t += 23 * kMillisecond + 17 * (step % 13) * pc::kMicrosecond;
    m.sched.RunUntil(t);
  }
}

// The sample player's ring with a saw.
std::vector<uint8_t> Saw() {
  std::vector<uint8_t> saw(2048);
  for (uint32_t i = 0; i < saw.size(); ++i) saw[i] = uint8_t(64 + (i * 7) % 128);
  return saw;
}

struct Case {
  const char* name;
  std::function<void(pc::Machine&)> play;
};

const Case kCases[] = {
    {"nine channels, chunks and blocks crossed", [](pc::Machine& m) { Song(m, 1.3); }},
    {"rhythm mode on (its key bits set)",
     [](pc::Machine& m) {
       OplOut(m, 0xBD, 0x3F);
       Song(m, 0.8);
       OplOut(m, 0xBD, 0x3F);
       m.sched.RunUntil(m.Now() + 300 * kMillisecond);
     }},
    {"CSM: timer 1 overflows key every channel",
     [](pc::Machine& m) {
       for (int c = 0; c < 9; ++c) Voice(m, c);
       for (int c = 0; c < 9; ++c) Key(m, c, 400 + 50 * c, 4, c % 2 == 0);
       OplOut(m, 0x08, 0x80);
       OplOut(m, 0x02, 0x40);  // 192 x 80 us
       OplOut(m, 0x04, 0x01);
       for (int k = 0; k < 40; ++k) {
         m.sched.RunUntil(m.Now() + 7 * kMillisecond + 333);
         (void)m.In(0x388);  // status reads between overflows
       }
       OplOut(m, 0x08, 0x00);
       m.sched.RunUntil(m.Now() + 400 * kMillisecond);
     }},
    {"the voice with the FM, the filter switched and volumes changed",
     [](pc::Machine& m) {
       testsupport::PlaySampleRing(m, Saw());
       Song(m, 0.4);
       m.SetVolumes(40, 70);
       Song(m, 0.7);
       m.mixer.SetDacFilter(false);
       Song(m, 0.9);
       m.mixer.SetDacFilter(true);
       m.SetVolumes(100, 0);
       Song(m, 1.2);
     }},
    {"silence: nothing written", [](pc::Machine& m) { m.sched.RunUntil(600 * kMillisecond); }},
};

std::vector<int16_t> Play(const Case& c, int workers, size_t& blocks) {
  testsupport::TestHost host(44100);
  std::vector<int16_t> out;
  {
    pc::Machine m(pc::MachineConfig{}, host);
    m.mixer.SetWorkers(workers);
    c.play(m);
    m.mixer.Finish();
    blocks = host.blocks.size();
    out = host.left;
  }
  return out;
}

TEST(MixerWorkers, EverySplitGivesTheSamplesOfTheDirectMix) {
  for (const Case& c : kCases) {
    size_t direct_blocks = 0;
    const std::vector<int16_t> direct = Play(c, 0, direct_blocks);
    ASSERT_GT(direct.size(), 20000u) << c.name;
    if (std::string(c.name).rfind("silence", 0) != 0) {
      EXPECT_GT(*std::max_element(direct.begin(), direct.end()), 500) << c.name;  // something to compare
    }
    for (int workers : {1, 2, 3, 4, 9}) {
      size_t blocks = 0;
      const std::vector<int16_t> threaded = Play(c, workers, blocks);
      EXPECT_EQ(blocks, direct_blocks) << c.name << ", " << workers << " FM threads";
      ASSERT_EQ(threaded.size(), direct.size()) << c.name << ", " << workers << " FM threads";
      const auto diff = std::mismatch(direct.begin(), direct.end(), threaded.begin());
      EXPECT_TRUE(diff.first == direct.end())
          << c.name << ", " << workers << " FM threads: first difference at frame " << (diff.first - direct.begin());
    }
  }
}

// The blocks not yet mixed when the run stops are delivered by Finish (or
// by the machine going away); nothing comes after it.
TEST(MixerWorkers, FinishDeliversEveryBlockAndTheDestructorToo) {
  const Case& song = kCases[0];
  size_t direct_blocks = 0;
  const std::vector<int16_t> direct = Play(song, 0, direct_blocks);
  testsupport::TestHost host(44100);
  {
    pc::Machine m(pc::MachineConfig{}, host);
    m.mixer.SetWorkers(3);
    song.play(m);
  }  // no Finish: the destructor hands over the rest
  EXPECT_EQ(host.left, direct);

  testsupport::TestHost after(44100);
  pc::Machine m(pc::MachineConfig{}, after);
  m.mixer.SetWorkers(2);
  m.sched.RunUntil(100 * kMillisecond);
  m.mixer.Finish();
  const size_t frames = after.left.size();
  EXPECT_EQ(after.blocks.size(), 20u);
  m.sched.RunUntil(200 * kMillisecond);
  m.mixer.Finish();
  EXPECT_EQ(after.left.size(), frames);
}

// The core's channel mask: cores fed the same writes, rendering disjoint
// channel sets, sum to the whole chip; a core's other channels are silent.
// The channels are keyed off one after another and fall silent at
// different samples (the whole chip renders them side by side, a core of
// one channel alone).
TEST(MixerWorkers, PartialSumsOfTheCoreAddUpToTheWholeChip) {
  pc::OplCore whole, low, high;
  low.SetChannels(0x00F);
  high.SetChannels(0x1F0);
  std::vector<pc::OplCore> single(9);
  for (int c = 0; c < 9; ++c) single[size_t(c)].SetChannels(uint16_t(1u << c));
  const auto write = [&](uint8_t r, uint8_t v) {
    whole.Write(r, v);
    low.Write(r, v);
    high.Write(r, v);
    for (pc::OplCore& core : single) core.Write(r, v);
  };
  write(0x01, 0x20);
  write(0xBD, 0xC0);
  for (int c = 0; c < 9; ++c) {
    const int op = kOpBase[c];
    write(uint8_t(0x20 + op), uint8_t(0xE0 | (c + 1)));
    write(uint8_t(0x23 + op), uint8_t(0x61 + c % 3));
    write(uint8_t(0x43 + op), 0x00);
    write(uint8_t(0x60 + op), 0xF6);
    write(uint8_t(0x63 + op), 0xF4);
    write(uint8_t(0x80 + op), uint8_t(0x28 + 2 * (c % 4)));
    write(uint8_t(0x83 + op), uint8_t(0x28 + 2 * (c % 4)));
    write(uint8_t(0xE0 + op), uint8_t(c % 4));
    write(uint8_t(0xC0 + c), uint8_t(0x0E | (c % 2)));
    write(uint8_t(0xA0 + c), uint8_t(40 * c));
    write(uint8_t(0xB0 + c), uint8_t(0x31));
  }
  constexpr size_t kPart = 3333;  // not a multiple of the 64-sample runs
  std::vector<int32_t> a(30 * kPart), b(a.size()), s(a.size()), one(a.size()), sum(a.size());
  for (size_t at = 0; at < a.size(); at += kPart) {
    whole.Generate(s.data() + at, kPart);
    low.Generate(a.data() + at, kPart);
    high.Generate(b.data() + at, kPart);
    for (pc::OplCore& core : single) {
      core.Generate(one.data() + at, kPart);
      for (size_t i = at; i < at + kPart; ++i) sum[i] += one[i];
    }
    const int c = int(at / kPart) - 10;
    if (c >= 0 && c < 9) write(uint8_t(0xB0 + c), 0x11);  // key off
  }
  int32_t peak_low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(a[i] + b[i], s[i]) << "sample " << i;
    ASSERT_EQ(sum[i], s[i]) << "sample " << i;
    peak_low = std::max(peak_low, a[i]);
  }
  EXPECT_GT(peak_low, 1000);
  // By the end every channel has fallen silent.
  EXPECT_TRUE(std::all_of(s.end() - 100, s.end(), [](int32_t v) { return v == 0; }));
  pc::OplCore none;
  none.SetChannels(0);
  for (int c = 0; c < 9; ++c) {
    none.Write(uint8_t(0x63 + kOpBase[c]), 0xF0);
    none.Write(uint8_t(0xB0 + c), 0x31);
  }
  std::vector<int32_t> z(1000, 7);
  none.Generate(z.data(), z.size());
  EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](int32_t v) { return v == 0; }));
}

}  // namespace
