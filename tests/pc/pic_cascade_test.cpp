// The AT's second 8259 behind the master's line 2: where its requests are
// delivered, how the masks of both chips hold them, their place in the
// priority order, why the end of interrupt must reach both chips, and that
// a request taken back before it is served is never delivered at all.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/run_program.h"

namespace {

// Every delivery, as the vector it arrived on, and what each handler does
// before it returns (by default: end of interrupt as the line needs it).
std::vector<int> g_log;
std::function<void(int)> g_on_irq;

void EndOfInterrupt(int vector) {
  if (vector >= 0x70) pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}

template <int V>
void Handler() {
  g_log.push_back(V);
  if (g_on_irq) g_on_irq(V);
}

class PicCascadeTest : public ::testing::Test, protected testsupport::TestMachine {
 protected:
  PicCascadeTest() {
    g_log.clear();
    g_on_irq = EndOfInterrupt;
  }
  // Runs `f` as the program, with recording handlers on IRQ 3, 5, 7, on all
  // slave lines and on INT 0Ah, the timer stopped and every line masked
  // except those the test opens.
  void Run(std::function<void()> f, bool hook_slave = true) {
    m.Run([f, hook_slave] {
      pc::cli();
      pc::SetIntVec(0x0B, &Handler<0x0B>);
      pc::SetIntVec(0x0D, &Handler<0x0D>);
      pc::SetIntVec(0x0F, &Handler<0x0F>);
      pc::SetIntVec(0x0A, &Handler<0x0A>);
      if (hook_slave) {
        pc::SetIntVec(0x70, &Handler<0x70>);
        pc::SetIntVec(0x71, &Handler<0x71>);
        pc::SetIntVec(0x72, &Handler<0x72>);
        pc::SetIntVec(0x77, &Handler<0x77>);
      }
      pc::outp(0x21, 0xFF);
      pc::outp(0xA1, 0xFF);
      pc::sti();
      f();
    });
  }
  static void Raise(int irq) { pc::M().pic.Raise(irq); }
  static void PollPoint() { pc::inp(0x80); }  // any port access delivers what is due
};

TEST_F(PicCascadeTest, PowerOnStateIsWhatTheBiosLeaves) {
  uint8_t master_mask = 0, slave_mask = 0;
  pc::Isr v71 = nullptr, v70 = nullptr, v0a = nullptr;
  m.Run([&] {
    master_mask = pc::inp(0x21);
    slave_mask = pc::inp(0xA1);
    v70 = pc::GetIntVec(0x70);
    v71 = pc::GetIntVec(0x71);
    v0a = pc::GetIntVec(0x0A);
  });
  EXPECT_EQ(master_mask, 0xB8);  // timer, keyboard, cascade, diskette open
  EXPECT_EQ(slave_mask, 0xFE);   // only the real-time clock
  EXPECT_EQ(m.pic.Slave().VectorBase(), 0x70);
  EXPECT_NE(v70, nullptr);
  EXPECT_NE(v71, nullptr);
  EXPECT_NE(v0a, nullptr);
  EXPECT_NE(v71, v70);  // IRQ 9 is redirected, the others only end the interrupt
}

TEST_F(PicCascadeTest, EachLineArrivesOnItsVectorAndTheBusIrq2OnIrq9s) {
  struct Case {
    int irq;
    int vector;
  };
  const Case cases[] = {{8, 0x70}, {9, 0x71}, {2, 0x71}, {10, 0x72}, {15, 0x77}, {5, 0x0D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    g_log.clear();
    Run([&] {
      pc::outp(0x21, 0x03);
      pc::outp(0xA1, 0x00);
      Raise(c.irq);
      PollPoint();
    });
    EXPECT_EQ(g_log, std::vector<int>{c.vector});
    EXPECT_EQ(m.pic.InService(), 0);
    EXPECT_EQ(m.pic.Slave().InService(), 0);
  }
}

TEST_F(PicCascadeTest, EitherMaskHoldsASlaveRequestUntilBothAreOpen) {
  std::vector<std::vector<int>> seen;
  Run([&] {
    Raise(9);
    PollPoint();
    seen.push_back(g_log);  // both masked
    pc::outp(0xA1, 0xFD);   // the slave's line 1 open, the cascade still masked
    PollPoint();
    seen.push_back(g_log);
    pc::outp(0x21, 0xFB);  // the cascade open: delivered right after the OUT
    seen.push_back(g_log);
    pc::cli();
    Raise(9);
    pc::outp(0x21, 0xFF);  // now the master holds it
    pc::sti();
    PollPoint();
    seen.push_back(g_log);
    pc::outp(0x21, 0xFB);
    seen.push_back(g_log);
  });
  const std::vector<std::vector<int>> want = {{}, {}, {0x71}, {0x71}, {0x71, 0x71}};
  EXPECT_EQ(seen, want);
}

TEST_F(PicCascadeTest, SlaveLinesRankBetweenIrq1AndIrq3) {
  struct Case {
    const char* what;
    std::vector<int> raised;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"IRQ 9 before IRQ 3", {3, 9}, {0x71, 0x0B}},
      {"IRQ 8 before IRQ 9", {9, 8}, {0x70, 0x71}},
      {"IRQ 15 before IRQ 7", {7, 15}, {0x77, 0x0F}},
      {"IRQ 10 after 8 and 9, before 5", {5, 10, 9, 8}, {0x70, 0x71, 0x72, 0x0D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    Run([&] {
      pc::cli();
      for (int irq : c.raised) Raise(irq);
      pc::outp(0x21, 0x03);
      pc::outp(0xA1, 0x00);
      pc::sti();
      PollPoint();
    });
    EXPECT_EQ(g_log, c.order);
  }
}

TEST_F(PicCascadeTest, WhatAHandlerRaisesArrivesAfterItInPriorityOrder) {
  // The IRQ 9 handler raises other lines while it runs (interrupts off) and
  // ends the interrupt at both chips; what it raised arrives after it, in
  // priority order: IRQ 8, then 10 on the slave, then the master's 5.
  std::vector<int> in_handler;
  g_on_irq = [&](int v) {
    if (v == 0x71 && in_handler.empty()) {
      Raise(5);
      Raise(10);
      Raise(8);
      PollPoint();
      in_handler = g_log;
    }
    EndOfInterrupt(v);
  };
  Run([&] {
    pc::outp(0x21, 0x03);
    pc::outp(0xA1, 0x00);
    Raise(9);
    PollPoint();
  });
  EXPECT_EQ(in_handler, std::vector<int>{0x71});
  EXPECT_EQ(g_log, (std::vector<int>{0x71, 0x70, 0x72, 0x0D}));
}

TEST_F(PicCascadeTest, EndOfInterruptMustReachBothChips) {
  struct Case {
    const char* what;
    bool slave_eoi, master_eoi;
    std::vector<int> log;
  };
  // The first IRQ 9's handler ends it as the case says; then 9 is raised
  // again, then 8, then 5 and 3 together, each ended at both chips.
  const Case cases[] = {
      {"both: everything arrives", true, true, {0x71, 0x71, 0x70, 0x0B, 0x0D}},
      {"master only: the slave still has 9 in service; 8 ranks above it and arrives, 9 never",
       false, true, {0x71, 0x70, 0x0B, 0x0D}},
      {"slave only: the master's line 2 stays in service and holds lines 3..7 and the whole slave",
       true, false, {0x71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    g_on_irq = [&](int v) {
      if (v >= 0x70 && c.slave_eoi) pc::outp(0xA0, 0x20);
      if (c.master_eoi) pc::outp(0x20, 0x20);
    };
    Run([&] {
      pc::outp(0x21, 0x03);
      pc::outp(0xA1, 0x00);
      Raise(9);
      PollPoint();
      g_on_irq = [&](int v) { EndOfInterrupt(v); };
      Raise(9);
      PollPoint();
      Raise(8);
      PollPoint();
      pc::cli();
      Raise(5);
      Raise(3);
      pc::sti();
      PollPoint();
    });
    EXPECT_EQ(g_log, c.log);
  }
}

TEST_F(PicCascadeTest, ARequestTakenBackBeforeItIsServedIsNeverDelivered) {
  // No interrupt on any vector: not the withdrawn line's, not the master's
  // IRQ 7 that a real 8259 gives when its request line falls too early.
  Run([&] {
    pc::outp(0x21, 0x03);
    pc::outp(0xA1, 0x00);
    pc::cli();
    Raise(9);
    pc::outp(0xA1, 0x02);  // masked at the slave while interrupts are off
    pc::sti();
    PollPoint();
    pc::Idle();
  });
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(m.pic.Requests() & 0x04, 0) << "the cascade input falls with the slave's request";
  EXPECT_EQ(m.pic.Slave().Requests(), 0x02) << "the slave keeps the request for a later unmask";
  EXPECT_EQ(m.pic.InService(), 0);
  EXPECT_EQ(m.pic.Slave().InService(), 0);
}

TEST_F(PicCascadeTest, TheBiosServesIrq9ThroughTheIrq2Vector) {
  // A program that hooks only INT 0Ah (the PC/XT's IRQ 2) and ends the
  // interrupt at the master, as it would on an XT: the BIOS's INT 71h ends it
  // at the slave and calls INT 0Ah, so a second request arrives as well.
  g_on_irq = [](int) { pc::outp(0x20, 0x20); };
  Run(
      [&] {
        pc::outp(0x21, 0x03);
        pc::outp(0xA1, 0x00);
        Raise(2);
        PollPoint();
        Raise(2);
        PollPoint();
      },
      /*hook_slave=*/false);
  EXPECT_EQ(g_log, (std::vector<int>{0x0A, 0x0A}));
  EXPECT_EQ(m.pic.InService(), 0);
  EXPECT_EQ(m.pic.Slave().InService(), 0);
}

TEST_F(PicCascadeTest, UnhookedSlaveLinesAreEndedByTheBios) {
  // The BIOS's own handlers end IRQ 8 and 10..15 at both chips: after them
  // the master's lower lines still arrive.
  Run(
      [&] {
        pc::outp(0x21, 0x03);
        pc::outp(0xA1, 0x00);
        for (int irq = 8; irq <= 15; ++irq) {
          if (irq == 9) continue;
          Raise(irq);
          PollPoint();
        }
        Raise(5);
        PollPoint();
      },
      /*hook_slave=*/false);
  EXPECT_EQ(g_log, std::vector<int>{0x0D});
  EXPECT_EQ(m.pic.Slave().InService(), 0);
}

TEST_F(PicCascadeTest, InitialisationAndRegisterReads) {
  uint8_t irr = 0, isr = 0, imr = 0;
  Run([&] {
    pc::cli();
    pc::outp(0xA0, 0x11);  // ICW1: edge, cascade, ICW4 follows
    pc::outp(0xA1, 0x48);  // ICW2: vectors 48h..4Fh
    pc::outp(0xA1, 0x02);  // ICW3: slave number 2
    pc::outp(0xA1, 0x01);  // ICW4
    pc::outp(0xA1, 0xFB);  // only line 2 (IRQ 10)
    pc::SetIntVec(0x4A, &Handler<0x4A>);
    g_on_irq = [&](int v) {
      pc::outp(0xA0, 0x0B);  // OCW3: read the in-service register
      isr = pc::inp(0xA0);
      pc::outp(0xA0, 0x0A);  // and back to the request register
      irr = pc::inp(0xA0);
      imr = pc::inp(0xA1);
      pc::outp(0xA0, 0x62);  // specific EOI for line 2
      pc::outp(0x20, 0x62);  // and for the cascade line
    };
    pc::outp(0x21, 0x03);
    Raise(11);  // masked: stays in the request register
    pc::sti();
    Raise(10);
    PollPoint();
  });
  EXPECT_EQ(g_log, std::vector<int>{0x4A});
  EXPECT_EQ(isr, 0x04);
  EXPECT_EQ(irr, 0x08);
  EXPECT_EQ(imr, 0xFB);
  EXPECT_EQ(m.pic.Slave().InService(), 0);
  EXPECT_EQ(m.pic.InService(), 0);
}

TEST_F(PicCascadeTest, ASlaveNotWiredAsItWasToldReachesNothing) {
  // Told it is slave number 3, the chip no longer answers the master's
  // line 2: its requests wait and nothing is delivered.
  Run([&] {
    pc::cli();
    pc::outp(0xA0, 0x11);
    pc::outp(0xA1, 0x70);
    pc::outp(0xA1, 0x03);
    pc::outp(0xA1, 0x01);
    pc::outp(0xA1, 0x00);
    pc::outp(0x21, 0x03);
    pc::sti();
    Raise(9);
    PollPoint();
    pc::Idle();
  });
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(m.pic.Slave().Requests(), 0x02);
}

}  // namespace
