// Palette transfers and the two fade directions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pc/pc.h"
#include "support/support.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace {

using Pal = std::array<uint8_t, 768>;

Pal Filled(uint8_t v) {
  Pal p;
  p.fill(v);
  return p;
}

Pal ReadDac() {
  Pal p;
  video::GetPalette(p.data());
  return p;
}

TEST(Palette, SetAndGetRoundTripThroughTheDac) {
  testsupport::Run run;
  Pal in, out;
  for (int i = 0; i < 768; ++i) in[i] = uint8_t((i * 7) % 64);
  run.Go([&] {
    video::SetPalette(in.data());
    out = ReadDac();
  });
  EXPECT_EQ(out, in);
}

TEST(Palette, BlackOutSparesEntry255) {
  testsupport::Run run;
  Pal out;
  run.Go([&] {
    video::SetPalette(Filled(40).data());
    std::memset(video::CurrentPalette, 9, 768);
    video::BlackOut();
    out = ReadDac();
  });
  for (int i = 0; i < 255 * 3; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[765], 40);
  EXPECT_EQ(out[766], 40);
  EXPECT_EQ(out[767], 40);
  EXPECT_EQ(video::CurrentPalette[0], 9);  // not changed
}

TEST(Fades, FifteenStepFadeDownFrom63) {
  testsupport::Run run;
  std::vector<uint16_t> fixed;
  std::vector<bool> results;
  Pal end;
  run.Go([&] {
    video::InitPalette();
    video::SetPalette(Filled(63).data());
    video::FadeDownStart(video::BlackPalette, 15, 0, 255);
    for (int i = 0; i < 15; ++i) {
      video::PaletteStepFlag = 1;
      results.push_back(video::FadeDownStep());
      fixed.push_back(video::FixedPalette[0][0]);
    }
    end = ReadDac();
  });
  EXPECT_EQ(video::StepPalette[0][0], 1075);  // round(16128 / 15)
  EXPECT_EQ(fixed[13], 1078);
  EXPECT_EQ(fixed[14], 3);
  EXPECT_EQ(std::vector<bool>(results.begin(), results.end() - 1), std::vector<bool>(14, false));
  EXPECT_TRUE(results.back());
  EXPECT_EQ(end, Filled(0));
  EXPECT_EQ(video::FadeStepsLeft, 0);
}

TEST(Fades, SixtyFourStepFadeUpReaches63Exactly) {
  testsupport::Run run;
  Pal end;
  int steps_taken = 0;
  run.Go([&] {
    video::SetPalette(Filled(0).data());
    video::FadeUpStart(Filled(63).data(), 64, 0, 255);
    bool done = false;
    while (!done) {
      video::PaletteStepFlag = 1;
      done = video::FadeUpStep();
      ++steps_taken;
    }
    end = ReadDac();
  });
  EXPECT_EQ(video::StepPalette[100][1], 252);
  EXPECT_EQ(video::FixedPalette[100][1], 16128);
  EXPECT_EQ(steps_taken, 64);
  EXPECT_EQ(end, Filled(63));
}

TEST(Fades, RoundingOfStepSizes) {
  // (difference x 256) / steps, rounded halves away from zero, both signs.
  struct Case {
    uint8_t from, to, steps;
    int16_t up_step;
  };
  for (const Case c : {Case{0, 45, 16, 720}, Case{10, 11, 3, 85}, Case{0, 1, 20, 13}, Case{0, 63, 20, 806},
                       Case{2, 5, 32, 24}}) {
    testsupport::Run run;
    run.Go([&] {
      video::SetPalette(Filled(c.from).data());
      video::FadeUpStart(Filled(c.to).data(), c.steps, 0, 0);
      video::FadeDownStart(Filled(c.from).data(), c.steps, 1, 1);
    });
    EXPECT_EQ(video::StepPalette[0][0], c.up_step) << int(c.from) << "->" << int(c.to) << "/" << int(c.steps);
  }
}

TEST(Fades, APartialFadeRewritesTheOtherEntriesAsRead) {
  testsupport::Run run;
  Pal start, end;
  for (int i = 0; i < 768; ++i) start[i] = uint8_t(i % 64);
  run.Go([&] {
    video::InitPalette();
    video::SetPalette(start.data());
    video::FadeDownStart(video::BlackPalette, 15, 191, 255);
    // Something else changes entry 0 meanwhile: every step writes it back.
    video::SetDacColour(0, 50, 50, 50);
    bool done = false;
    while (!done) {
      video::PaletteStepFlag = 1;
      done = video::FadeDownStep();
    }
    end = ReadDac();
  });
  for (int i = 0; i < 191 * 3; ++i) ASSERT_EQ(end[i], start[i]) << i;
  for (int i = 191 * 3; i < 768; ++i) ASSERT_EQ(end[i], 0) << i;
}

TEST(Fades, StepsBetweenTicksDoNothing) {
  testsupport::Run run;
  bool down = true, up = true;
  uint8_t left_after = 0;
  Pal before, after;
  run.Go([&] {
    video::InitPalette();
    video::SetPalette(Filled(30).data());
    video::FadeDownStart(video::BlackPalette, 15, 0, 255);
    video::PaletteStepFlag = 0;
    before = ReadDac();
    down = video::FadeDownStep();
    video::FadeUpStart(Filled(60).data(), 20, 0, 255);
    video::PaletteStepFlag = 0;
    up = video::FadeUpStep();
    left_after = video::FadeStepsLeft;
    after = ReadDac();
  });
  EXPECT_FALSE(down);
  EXPECT_FALSE(up);
  EXPECT_EQ(left_after, 20);
  EXPECT_EQ(after, before);
}

TEST(Fades, AFadeOfNStepsLastsNTicks) {
  testsupport::Run run;
  pc::Time took = 0;
  run.Go([&] {
    // 50 Hz ticks from the PIT set the flag through the timer handler.
    pc::outp(0x43, 0x36);
    pc::outp(0x40, 0x37);
    pc::outp(0x40, 0x5D);
    pc::SetIntVec(0x08, [] {
      video::PaletteStepFlag = 1;
      pc::outp(0x20, 0x20);
    });
    video::SetPalette(Filled(0).data());
    video::FadeUpStart(Filled(63).data(), 32, 0, 255);
    video::PaletteStepFlag = 0;
    const pc::Time t0 = pc::M().Now();
    while (!video::FadeUpStep()) pc::Idle();
    took = pc::M().Now() - t0;
  });
  EXPECT_NEAR(double(took) / pc::kMillisecond, 32 * 20.0, 20.0);
}

}  // namespace
