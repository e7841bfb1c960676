// The audio pacer: a queue in front of a device whose clock drifts from
// the machine's stays near its target without gaps or dropped blocks, and
// with no drift the samples pass unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/audio_pacer.h"

namespace {

std::vector<int16_t> Tone(size_t frames, size_t first) {
  std::vector<int16_t> v;
  for (size_t i = first; i < first + frames; ++i) {
    const double x = std::sin(double(i) * 2 * M_PI * 440 / 44100);
    v.push_back(int16_t(std::lround(12000 * x)));
    v.push_back(int16_t(std::lround(-8000 * x)));
  }
  return v;
}

TEST(AudioPacer, AtTheTargetTheSamplesPassUnchangedOneFrameLate) {
  host::AudioPacer pacer(882);
  std::vector<int16_t> all_in, all_out, out;
  for (int b = 0; b < 50; ++b) {
    const std::vector<int16_t> in = Tone(220 + size_t(b % 3), all_in.size() / 2);
    pacer.Process(in.data(), in.size() / 2, 882, out);
    EXPECT_EQ(pacer.Ratio(), 1.0);
    all_in.insert(all_in.end(), in.begin(), in.end());
    all_out.insert(all_out.end(), out.begin(), out.end());
  }
  ASSERT_EQ(all_out.size(), all_in.size());
  EXPECT_EQ(all_out[0], 0);
  EXPECT_EQ(all_out[1], 0);
  EXPECT_TRUE(std::equal(all_in.begin(), all_in.end() - 2, all_out.begin() + 2));
}

// A device that plays `drift` faster than the machine's clock, pulling
// whole periods of 256 frames, while the machine pushes 5 ms blocks.
TEST(AudioPacer, HoldsTheQueueAgainstClockDriftWithoutGaps) {
  for (const double drift : {-0.003, -0.0005, 0.0, 0.0005, 0.003}) {
    SCOPED_TRACE(drift);
    const size_t target = 882;
    host::AudioPacer pacer(target);
    double queued = double(target), device_due = 0;
    size_t in_frames = 0, out_frames = 0, empty = 0;
    double low = 1e9, high = 0;
    std::vector<int16_t> out;
    int max_step = 0;
    int16_t prev = 0;
    for (int b = 0; b < 20000; ++b) {  // 100 s
      const std::vector<int16_t> in = Tone(220 + (b % 2), in_frames);
      in_frames += in.size() / 2;
      pacer.Process(in.data(), in.size() / 2, size_t(queued), out);
      out_frames += out.size() / 2;
      for (size_t i = 0; i < out.size(); i += 2) {
        max_step = std::max(max_step, std::abs(out[i] - prev));
        prev = out[i];
      }
      queued += double(out.size() / 2);
      // The device takes its periods as its own clock comes to them.
      device_due += double(in.size() / 2) * (1 + drift);
      while (device_due >= 256) {
        device_due -= 256;
        if (queued < 256) ++empty;
        queued = std::max(0.0, queued - 256);
      }
      if (b > 4000) {
        low = std::min(low, queued);
        high = std::max(high, queued);
      }
    }
    EXPECT_EQ(empty, 0u);
    EXPECT_GT(low, 0.25 * double(target));
    EXPECT_LT(high, 1.75 * double(target) + 256);
    // The output follows the device's rate.
    EXPECT_NEAR(double(out_frames) / double(in_frames), 1 + drift, 0.0002);
    // A 440 Hz tone at 12,000 moves at most 753 a frame: no seam anywhere.
    EXPECT_LT(max_step, 800);
  }
}

// A device that takes a 256-frame period every 256 frames of its clock from
// the moment it opens, fed by a machine that is late now and then: every
// `every` blocks it pushes nothing for `late` blocks, then all of them at
// once (a busy stretch of the program or a slow wake-up). The queue starts
// empty, as when the device opens before the first block.
struct LateMachineRun {
  size_t empty_pulls = 0;  // pulls after the first block that found less than a period
  size_t out_frames = 0, in_frames = 0;
  double ratio_after_lead_in = 0;
};

LateMachineRun RunLateMachine(int late, int every, bool lead_in, int blocks, size_t target) {
  host::AudioPacer pacer(target);
  LateMachineRun r;
  double queued = 0, device_due = 0;
  bool started = false;
  std::vector<int16_t> out;
  int owed = 0;
  for (int b = 0; b < blocks; ++b) {
    // The device's clock runs on whether or not a block came.
    device_due += 220.5;
    while (device_due >= 256) {
      device_due -= 256;
      if (started && queued < 256) ++r.empty_pulls;
      queued = std::max(0.0, queued - 256);
    }
    ++owed;
    if (b % every >= every - late) continue;  // the machine is late
    for (; owed > 0; --owed) {
      const std::vector<int16_t> in = Tone(220 + size_t(r.in_frames % 2), r.in_frames);
      r.in_frames += in.size() / 2;
      size_t q = size_t(queued);
      if (lead_in) {
        const size_t silence = pacer.LeadIn(q);
        q += silence;
        queued += double(silence);
        pacer.Process(in.data(), in.size() / 2, q, out);
        if (silence != 0) r.ratio_after_lead_in = pacer.Ratio();
      } else {
        pacer.Process(in.data(), in.size() / 2, q, out);
      }
      started = true;
      queued += double(out.size() / 2);
      r.out_frames += out.size() / 2;
    }
  }
  return r;
}

TEST(AudioPacer, TheFirstBlockFillsTheQueueSoLateBlocksMakeNoGaps) {
  // The host's queue: 24 ms in front of a 256-frame period. The machine is
  // late now and then, with 10 ms or 15 ms between two of its blocks (it
  // skips 1 or 2 and then catches up): a filled queue covers both, with
  // the period the device takes at once. Filled by the trim alone it is
  // not, for seconds, and late stretches then run the device dry.
  const size_t target = 1058;
  for (const auto [late, every] : {std::pair{1, 50}, std::pair{2, 200}}) {
    SCOPED_TRACE(late);
    const LateMachineRun with = RunLateMachine(late, every, true, 6000, target);
    EXPECT_EQ(with.empty_pulls, 0u);
    // The lead-in leaves the pacer at the target: no trim follows it.
    EXPECT_EQ(with.ratio_after_lead_in, 1.0);
    EXPECT_GT(RunLateMachine(late, every, false, 6000, target).empty_pulls, 5u);
  }
}

TEST(AudioPacer, TheLeadInComesOnceAndAgainAfterARestart) {
  host::AudioPacer pacer(882);
  EXPECT_EQ(pacer.LeadIn(200), 682u);  // tops up what is queued
  for (const size_t queued : {size_t{0}, size_t{220}, size_t{5000}}) EXPECT_EQ(pacer.LeadIn(queued), 0u);
  pacer.Restart();
  EXPECT_EQ(pacer.LeadIn(0), 882u);
  EXPECT_EQ(pacer.LeadIn(0), 0u);
  pacer.Restart();
  EXPECT_EQ(pacer.LeadIn(5000), 0u);
}

}  // namespace
