// The 8253/8254 timer's channel 0 and the 8259 interrupt controller as the
// program programs them: tick rates from the divisor, the counter read-back,
// masking, end of interrupt and priorities.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Time;

void IdleUntil(Time t) {
  while (pc::M().Now() < t) pc::Idle();
}

std::vector<Time> g_irq0;  // delivery times
int g_irq1 = 0;
bool g_eoi = true;

void TimerHandler() {
  g_irq0.push_back(pc::M().Now());
  if (g_eoi) pc::outp(0x20, 0x20);
}

void KeyboardHandler() {
  ++g_irq1;
  pc::inp(0x60);
  if (g_eoi) pc::outp(0x20, 0x20);
}

void SetDivisor(uint16_t d) {
  pc::outp(0x43, 0x36);  // channel 0, low then high byte, mode 3
  pc::outp(0x40, uint8_t(d));
  pc::outp(0x40, uint8_t(d >> 8));
}

class PicPitTest : public ::testing::Test, protected testsupport::TestMachine {
 protected:
  PicPitTest() {
    g_irq0.clear();
    g_irq1 = 0;
    g_eoi = true;
  }
  pc::RunResult Run(std::function<void()> f) {
    return m.Run([f] {
      pc::SetIntVec(0x08, &TimerHandler);
      pc::SetIntVec(0x09, &KeyboardHandler);
      f();
    });
  }
};

TEST_F(PicPitTest, TickRateFollowsTheDivisor) {
  struct Case {
    uint16_t divisor;  // 0 = 65,536
    Time span;
    size_t ticks;
  };
  // 1,193,181.8 Hz / divisor over the span, rounded down.
  for (const Case& c : {Case{23863, 1000 * kSecond, 50001}, Case{0, 1000 * kSecond, 18206},
                        Case{1193, 10 * kSecond, 10001}}) {
    size_t counted = 0;
    Time start = 0;
    Run([&] {
      SetDivisor(c.divisor);
      start = pc::M().Now();
      g_irq0.clear();
      IdleUntil(start + c.span + 100 * kMillisecond);
      for (Time t : g_irq0) counted += (t - start) <= c.span;
    });
    EXPECT_EQ(counted, c.ticks) << c.divisor;
    EXPECT_EQ(m.pit.Divisor(), c.divisor == 0 ? 65536u : c.divisor);
  }
}

TEST_F(PicPitTest, FiftyHertzTicksAreEvenlySpaced) {
  Time start = 0;
  Run([&] {
    SetDivisor(23863);
    start = pc::M().Now();
    g_irq0.clear();
    IdleUntil(start + 10 * kSecond);
  });
  ASSERT_GT(g_irq0.size(), 400u);
  // 23,863 / 1,193,181.8 Hz = 19,999,466.7 ns; each tick at its exact
  // multiple, rounded down, so nothing drifts.
  for (size_t i = 0; i < g_irq0.size(); ++i) {
    const Time expected = start + pc::NthEvent(int64_t(i + 1), pc::Pit::kClockNum, pc::Pit::kClockDen * 23863);
    ASSERT_EQ(g_irq0[i], expected) << i;
  }
}

TEST_F(PicPitTest, CounterLatchReadsTheCountGoingDown) {
  std::vector<uint16_t> counts;
  Run([&] {
    SetDivisor(23863);
    const Time start = pc::M().Now();
    for (const Time at : {Time(5 * kMillisecond), Time(10 * kMillisecond), Time(15 * kMillisecond)}) {
      // Step the clock to the moment with the PIC masked, so no tick is due.
      while (pc::M().Now() < start + at) pc::M().sched.RunUntil(start + at);
      pc::outp(0x43, 0x00);  // latch channel 0
      const uint8_t lo = pc::inp(0x40);
      const uint8_t hi = pc::inp(0x40);
      counts.push_back(uint16_t(lo | hi << 8));
    }
  });
  ASSERT_EQ(counts.size(), 3u);
  // A quarter, a half and three quarters through a 20 ms period.
  EXPECT_NEAR(counts[0], 23863 * 3 / 4, 3);
  EXPECT_NEAR(counts[1], 23863 / 2, 3);
  EXPECT_NEAR(counts[2], 23863 / 4, 3);
}

TEST_F(PicPitTest, MaskedLineIsNotDeliveredAndItsEdgeWaitsForTheUnmask) {
  size_t while_masked = 0, after_unmask = 0;
  uint8_t imr = 0;
  Run([&] {
    pc::outp(0x21, pc::inp(0x21) | 0x01);
    imr = pc::inp(0x21);
    g_irq0.clear();
    IdleUntil(pc::M().Now() + kSecond);
    while_masked = g_irq0.size();
    pc::outp(0x21, imr & ~0x01);  // a poll point: the latched request arrives
    after_unmask = g_irq0.size();
  });
  EXPECT_EQ(imr & 0x01, 0x01);
  EXPECT_EQ(while_masked, 0u);
  EXPECT_EQ(after_unmask, 1u);  // eighteen edges were one request
  EXPECT_GT(m.pit.Ticks(), 17u);
}

TEST_F(PicPitTest, NextInterruptWaitsForEndOfInterrupt) {
  size_t without_eoi = 0, after_eoi = 0;
  uint8_t isr = 0, irr = 0;
  Run([&] {
    g_eoi = false;
    g_irq0.clear();
    IdleUntil(pc::M().Now() + kSecond);
    without_eoi = g_irq0.size();
    pc::outp(0x20, 0x0B);  // OCW3: read the in-service register
    isr = pc::inp(0x20);
    pc::outp(0x20, 0x0A);  // OCW3: read the request register
    irr = pc::inp(0x20);
    g_eoi = true;
    pc::outp(0x20, 0x20);  // the pending request is delivered at this poll point
    after_eoi = g_irq0.size();
  });
  EXPECT_EQ(without_eoi, 1u);
  EXPECT_EQ(isr, 0x01);
  EXPECT_EQ(irr & 0x01, 0x01);
  EXPECT_EQ(after_eoi, 2u);
}

TEST_F(PicPitTest, LowerPriorityWaitsForTheHigherOneButNotTheReverse) {
  // IRQ 0 in service without EOI: a keyboard byte (IRQ 1) waits.
  At(100 * kMillisecond, [this] { m.keyboard.KeyDown(30); });
  int irq1_blocked = -1, irq1_after = -1;
  size_t irq0_during_irq1 = 0;
  Run([&] {
    g_eoi = false;
    IdleUntil(300 * kMillisecond);
    irq1_blocked = g_irq1;
    pc::outp(0x21, pc::inp(0x21) | 0x01);  // hold the timer back
    pc::outp(0x20, 0x20);  // IRQ 0 ends; IRQ 1 comes in now, left in service
    irq1_after = g_irq1;
    // IRQ 1 in service: IRQ 0, of higher priority, still gets through.
    const size_t before = g_irq0.size();
    pc::outp(0x21, pc::inp(0x21) & ~0x01);
    irq0_during_irq1 = g_irq0.size() - before;
  });
  EXPECT_EQ(irq1_blocked, 0);
  EXPECT_EQ(irq1_after, 1);
  EXPECT_EQ(irq0_during_irq1, 1u);
}

TEST_F(PicPitTest, InterruptFlagHoldsDeliveryUntilSti) {
  size_t during_cli = 0, after_sti = 0;
  Run([&] {
    g_irq0.clear();
    pc::cli();
    IdleUntil(pc::M().Now() + 200 * kMillisecond);
    during_cli = g_irq0.size();
    pc::sti();
    pc::inp(0x21);  // next poll point
    after_sti = g_irq0.size();
  });
  EXPECT_EQ(during_cli, 0u);
  EXPECT_EQ(after_sti, 1u);
}

TEST_F(PicPitTest, InitialisationMovesTheVectorBase) {
  static int at_base;
  at_base = 0;
  Run([&] {
    pc::SetIntVec(0x50, [] {
      ++at_base;
      pc::outp(0x20, 0x20);
    });
    pc::cli();
    pc::outp(0x20, 0x11);  // ICW1: edge triggered, cascade, ICW4 follows
    pc::outp(0x21, 0x50);  // ICW2: vectors 50h..57h
    pc::outp(0x21, 0x04);  // ICW3
    pc::outp(0x21, 0x01);  // ICW4: 8086 mode
    pc::outp(0x21, 0xFE);  // only the timer
    pc::sti();
    g_irq0.clear();
    IdleUntil(pc::M().Now() + 200 * kMillisecond);
  });
  EXPECT_GE(at_base, 3);
  EXPECT_TRUE(g_irq0.empty());
  EXPECT_EQ(m.pic.VectorBase(), 0x50);
}

}  // namespace
