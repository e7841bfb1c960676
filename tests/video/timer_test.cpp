// The 50 Hz tick: its chaining to the BIOS handler, the channel meters,
// the counters and the random reboot.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/options.h"
#include "assets/reboot.h"
#include "pc/pc.h"
#include "shell/reset.h"
#include "shell/timer.h"
#include "sound/meters.h"
#include "support/support.h"
#include "video/timer.h"

namespace {

int g_chained = 0;
void CountingBiosHandler() {
  ++g_chained;
  pc::outp(0x20, 0x20);
}

// Every test starts from a fresh program: the tick handler also refills
// the sample buffer, which an earlier test in this process may have left
// playing in a machine that is gone.
void ResetTickState() {
  shell::ResetProgramState();
  assets::RandomRebootEnabled = 0;
}

TEST(TimerTick, ChainsToTheOldHandler23863TimesIn65536Ticks) {
  ResetTickState();
  testsupport::Run run;
  g_chained = 0;
  pc::Time elapsed = 0;
  uint32_t divisor = 0;
  run.Go([&] {
    pc::SetIntVec(0x08, &CountingBiosHandler);
    shell::InstallTimer();
    divisor = pc::M().pit.Divisor();
    const uint64_t start = pc::M().pit.Ticks();
    const pc::Time t0 = pc::M().Now();
    while (pc::M().pit.Ticks() - start < 65536) pc::Idle();
    elapsed = pc::M().Now() - t0;
  });
  EXPECT_EQ(divisor, 23863u);
  EXPECT_EQ(g_chained, 23863);
  EXPECT_EQ(video::TickCount, 0);   // wrapped exactly once
  EXPECT_EQ(video::PaceTicks, 0);   // 65,536 is a multiple of 256
  EXPECT_EQ(shell::ChainAccumulator, 0);
  // 65,536 ticks at 1,193,182 / 23,863 Hz: 1,310.7 s.
  EXPECT_NEAR(double(elapsed) / pc::kSecond, 65536.0 * 23863.0 * 88.0 / 105e6, 0.05);
}

TEST(TimerTick, RestoreGivesTheBiosRateAndVectorBack) {
  ResetTickState();
  testsupport::Run run;
  pc::Isr before = nullptr, after = nullptr;
  uint32_t divisor = 0;
  run.Go([&] {
    before = pc::GetIntVec(0x08);
    shell::InstallTimer();
    for (int i = 0; i < 5; ++i) pc::Idle();
    shell::RestoreTimer();
    after = pc::GetIntVec(0x08);
    divisor = pc::M().pit.Divisor();
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(divisor, 65536u);
  EXPECT_EQ(shell::TimerInstalled, 0);
}

TEST(TimerTick, MeterRules) {
  struct Case {
    const char* what;
    uint8_t meter, divider_before;
    bool note;
    uint8_t expected;
  };
  const Case cases[] = {
      {"a note raises by 4", 0, 0, true, 4},
      {"a note at 9 gives 12, not 13", 9, 0, true, 12},
      {"a note at 10 does not raise", 10, 0, true, 10},
      {"a note at 12 on the fourth tick decays", 12, 3, true, 11},
      {"a note at 11 on the fourth tick decays", 11, 3, true, 10},
      {"no note, not the fourth tick: stays", 7, 1, false, 7},
      {"no note, the fourth tick: decays", 7, 3, false, 6},
      {"a note at 9 on the fourth tick still rises", 9, 3, true, 12},
      {"an empty meter stays empty", 0, 3, false, 0},
  };
  for (const Case& c : cases) {
    ResetTickState();
    testsupport::Run run;
    run.Go([&] {
      sound::ChannelMeters[1] = c.meter;  // meter 1 shows FM channel 8
      sound::MeterDivider = c.divider_before;
      sound::NoteTriggered[8] = c.note ? 1 : 0;
      sound::MetersChanged = 0;
      shell::TimerHandler();
    });
    EXPECT_EQ(sound::ChannelMeters[1], c.expected) << c.what;
    EXPECT_EQ(sound::NoteTriggered[8], 0) << c.what;
    EXPECT_EQ(sound::MetersChanged, 1) << c.what;
    EXPECT_EQ(sound::MeterDivider, c.divider_before == 3 ? 0 : c.divider_before + 1) << c.what;
  }
}

TEST(TimerTick, MetersFollowTheirChannelsAndAFullMeterEmptiesIn48Ticks) {
  ResetTickState();
  testsupport::Run run;
  int ticks_to_empty = -1;
  uint8_t after_note[9] = {};
  run.Go([&] {
    for (int c = 0; c < 9; ++c) sound::NoteTriggered[c] = uint8_t(c == 4);  // FM channel 4 only
    shell::TimerHandler();
    std::memcpy(after_note, sound::ChannelMeters, 9);
    std::memset(sound::ChannelMeters, 0, 9);
    sound::ChannelMeters[0] = 12;
    sound::MeterDivider = 0;
    for (int t = 1; t <= 60 && ticks_to_empty < 0; ++t) {
      shell::TimerHandler();
      if (sound::ChannelMeters[0] == 0) ticks_to_empty = t;
    }
  });
  const uint8_t expected[9] = {0, 0, 0, 0, 0, 4, 0, 0, 0};  // meter 5 shows channel 4
  EXPECT_EQ(std::memcmp(after_note, expected, 9), 0);
  EXPECT_EQ(ticks_to_empty, 48);
}

TEST(TimerTick, CountsTicksAndSetsThePaletteFlag) {
  ResetTickState();
  testsupport::Run run;
  run.Go([] {
    video::TickCount = 0xFFFF;
    video::PaceTicks = 0xFF;
    video::PaletteStepFlag = 0;
    assets::RebootLimit = 1;
    shell::TimerHandler();
  });
  EXPECT_EQ(video::TickCount, 0);
  EXPECT_EQ(video::PaceTicks, 0);
  EXPECT_EQ(video::PaletteStepFlag, 1);
  EXPECT_EQ(assets::RebootTicks, 0);  // the option is off: the count stands
}

TEST(TimerTick, RandomRebootRestartsTheMachineAtTheLimit) {
  ResetTickState();
  testsupport::Run run;
  uint16_t ticks_seen = 0;
  const pc::RunResult r = run.Go([&] {
    assets::RandomRebootEnabled = 1;
    assets::RebootLimit = 5;
    assets::RebootTicks = 0;
    shell::InstallTimer();
    for (;;) {
      ticks_seen = assets::RebootTicks;
      pc::Idle();
    }
  });
  EXPECT_EQ(r.end, pc::RunResult::End::kReset);
  EXPECT_EQ(ticks_seen, 4);
  EXPECT_EQ(run.machine().mem.ReadW(0x472), 0x1238);
  assets::RandomRebootEnabled = 0;
}

TEST(TimerTick, RandomRebootWaitsWhileAFileIsBeingWritten) {
  ResetTickState();
  testsupport::Run run;
  uint16_t ticks_when_released = 0;
  const pc::RunResult r = run.Go([&] {
    assets::RandomRebootEnabled = 1;
    assets::RebootLimit = 3;
    shell::InstallTimer();
    {
      const assets::RebootGuard writing;
      while (assets::RebootTicks < 10) pc::Idle();
      ticks_when_released = assets::RebootTicks;
    }
    for (;;) pc::Idle();
  });
  EXPECT_EQ(r.end, pc::RunResult::End::kReset);
  EXPECT_EQ(ticks_when_released, 10);
  EXPECT_EQ(assets::RebootTicks, 11);  // the first tick after the write
  assets::RandomRebootEnabled = 0;
  assets::RebootHold = 0;
}

}  // namespace
