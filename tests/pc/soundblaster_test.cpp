// The Sound Blaster DSP: the reset protocol, its commands, a card that is not
// where the program looks, and DMA output on the virtual clock (the count
// read back, the interrupt at the block's end, pause, a stalled channel).
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using pc::kSecond;
using pc::Time;

struct Card : testsupport::TestMachine {
  uint16_t base;
  explicit Card(pc::MachineConfig cfg = {}) : TestMachine(cfg), base(cfg.sb_base) {
    m.pic.Reset();  // IRQ 5 masked: a request stays visible in the IRR
  }
  void Write(uint8_t v) {
    while (m.In(uint16_t(base + 0xC)) & 0x80) {
    }
    m.Out(uint16_t(base + 0xC), v);
  }
  // The program's reset probe: true when the DSP answers AAh.
  bool ResetDsp() {
    m.Out(uint16_t(base + 6), 1);
    for (int i = 0; i < 4; ++i) m.In(uint16_t(base + 6));
    m.Out(uint16_t(base + 6), 0);
    for (int i = 0; i < 100; ++i) {
      if ((m.In(uint16_t(base + 0xE)) & 0x80) && m.In(uint16_t(base + 0xA)) == 0xAA) return true;
    }
    return false;
  }
  bool DataReady() { return (m.In(uint16_t(base + 0xE)) & 0x80) != 0; }
  uint8_t Read() { return m.In(uint16_t(base + 0xA)); }

  // The sample player's set-up: an auto-initialised 2,048-byte ring on the
  // card's channel, time constant 131 (8,000 Hz), speaker on.
  void RingAt8000Hz(uint32_t phys = 0x1F800) {
    static const uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
    const int ch = m.config.sb_dma;
    m.Out(0x0A, uint8_t(4 + ch));
    m.Out(0x0C, 0);
    m.Out(0x0B, uint8_t(0x58 + ch));
    m.Out(uint16_t(2 * ch), uint8_t(phys));
    m.Out(uint16_t(2 * ch), uint8_t(phys >> 8));
    m.Out(uint16_t(2 * ch + 1), 0xFF);
    m.Out(uint16_t(2 * ch + 1), 0x07);
    m.Out(kPage[ch], uint8_t(phys >> 16));
    m.Out(0x0A, uint8_t(ch));
    Write(0x40);
    Write(131);
    Write(0xD1);
  }
  uint16_t Count() {
    const int ch = m.config.sb_dma;
    m.Out(0x0C, 0);
    const uint8_t lo = m.In(uint16_t(2 * ch + 1));
    return uint16_t(lo | (m.In(uint16_t(2 * ch + 1)) << 8));
  }
  bool IrqRequested() const { return (m.pic.Requests() >> m.config.sb_irq) & 1; }
  void RunTo(Time t) { m.sched.RunUntil(t); }
};

TEST(SoundBlaster, ResetAnswersAAhWhenDataIsReady) {
  Card c;
  EXPECT_FALSE(c.DataReady());
  c.m.Out(0x226, 1);
  EXPECT_FALSE(c.DataReady());  // nothing while the reset line is held
  c.m.Out(0x226, 0);
  EXPECT_TRUE(c.DataReady());
  EXPECT_EQ(c.Read(), 0xAA);
  EXPECT_FALSE(c.DataReady());
  EXPECT_EQ(c.Read(), 0xAA);  // an empty buffer shows the last byte again
  EXPECT_EQ(c.m.In(0x22C) & 0x80, 0);  // ready for commands
  EXPECT_TRUE(c.ResetDsp());
}

TEST(SoundBlaster, VersionIdentificationAndSpeakerStatus) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.Write(0xE1);
  EXPECT_EQ(c.Read(), 0x02);
  EXPECT_EQ(c.Read(), 0x01);
  c.Write(0xE0);
  c.Write(0x5A);
  EXPECT_EQ(c.Read(), 0xA5);
  c.Write(0xD8);
  EXPECT_EQ(c.Read(), 0x00);  // the speaker is off after a reset
  c.Write(0xD1);
  c.Write(0xD8);
  EXPECT_EQ(c.Read(), 0xFF);
  EXPECT_TRUE(c.m.sb.SpeakerOn());
  ASSERT_TRUE(c.ResetDsp());
  EXPECT_FALSE(c.m.sb.SpeakerOn());
  c.Write(0x40);
  c.Write(0xA6);
  EXPECT_EQ(c.m.sb.SamplePeriod(), 90 * kMicrosecond);  // 1,000,000 / (256 - 166)
}

TEST(SoundBlaster, TheProgramsProbeFindsNoCardWhereNoneAnswers) {
  struct Case {
    const char* what;
    bool fitted;
    uint16_t base;
    uint8_t irq, dma;
  };
  const Case cases[] = {
      {"no card", false, 0x220, 5, 1},
      {"card at 240h", true, 0x240, 5, 1},
      {"IRQ 0 (the timer's line)", true, 0x220, 0, 1},
      {"IRQ 1 (the keyboard's line)", true, 0x220, 1, 1},
      {"IRQ 16 (no such line)", true, 0x220, 16, 1},
      {"DMA 5", true, 0x220, 5, 5},
  };
  for (const Case& k : cases) {
    pc::MachineConfig cfg;
    cfg.sound_blaster = k.fitted;
    cfg.sb_base = k.base;
    cfg.sb_irq = k.irq;
    cfg.sb_dma = k.dma;
    Card c(cfg);
    c.base = 0x220;  // where the program looks
    EXPECT_FALSE(c.ResetDsp()) << k.what;
    EXPECT_EQ(c.m.In(0x22E), 0xFF) << k.what;
    if (k.base != 0x220) {
      c.base = k.base;
      EXPECT_TRUE(c.ResetDsp()) << k.what << " answers at its own base";
    }
  }
}

TEST(SoundBlaster, InterruptAfter65536BytesAt8000HzComes8192sAfterTheStart) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.RingAt8000Hz();
  const Time start = c.m.Now();
  c.Write(0x14);
  c.Write(0xFF);
  c.Write(0xFF);
  c.RunTo(start + 8192 * kMillisecond - 1);
  EXPECT_FALSE(c.IrqRequested());
  EXPECT_TRUE(c.m.sb.Transferring());
  c.RunTo(start + 8192 * kMillisecond);
  EXPECT_TRUE(c.IrqRequested());
  EXPECT_FALSE(c.m.sb.Transferring());
  // The block was exactly 65,536 bytes: the 2,048-byte ring went round 32
  // times and the count is back at its start.
  EXPECT_EQ(c.Count(), 0x07FF);
}

TEST(SoundBlaster, DmaCountReadBackDecreasesWithTime) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.RingAt8000Hz();
  const Time start = c.m.Now();
  EXPECT_EQ(c.Count(), 2047);
  c.Write(0x14);
  c.Write(0xFF);
  c.Write(0xFF);
  // Byte k is taken at start + k x 125 us; after n bytes the count is
  // 2047 - n, reloaded every 2,048.
  const Time byte = 125 * kMicrosecond;
  struct Case {
    Time at;
    int fetched;
  };
  const Case cases[] = {{0, 1},          {byte - 1, 1},           {byte, 2},           {10 * byte + 3, 11},
                        {2046 * byte, 2047}, {2047 * byte, 2048}, {2048 * byte, 2049}, {kSecond, 8001},
                        {5 * kSecond + byte / 2, 40001}};
  int previous_fetched = 0;
  for (const Case& k : cases) {
    c.RunTo(start + k.at);
    ASSERT_GE(k.fetched, previous_fetched);
    EXPECT_EQ(c.Count(), (2047 - k.fetched % 2048 + 2048) % 2048) << "at " << k.at << " ns";
    previous_fetched = k.fetched;
  }
}

TEST(SoundBlaster, PauseHoldsTheTransferAndContinueResumesIt) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.RingAt8000Hz();
  const Time start = c.m.Now();
  c.Write(0x14);
  c.Write(0xFF);
  c.Write(0xFF);
  c.RunTo(start + kSecond);
  c.Write(0xD0);
  const uint16_t held = c.Count();
  c.RunTo(start + 3 * kSecond);
  EXPECT_EQ(c.Count(), held);
  c.Write(0xD4);
  c.RunTo(start + 8192 * kMillisecond + 2 * kSecond - 1);
  EXPECT_FALSE(c.IrqRequested());
  c.RunTo(start + 8192 * kMillisecond + 2 * kSecond);
  EXPECT_TRUE(c.IrqRequested());
}

TEST(SoundBlaster, AMaskedChannelStallsTheDspUntilItIsUnmasked) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.RingAt8000Hz();
  const Time start = c.m.Now();
  c.Write(0x14);
  c.Write(0xFF);
  c.Write(0xFF);
  c.RunTo(start + kSecond);
  c.m.Out(0x0A, 0x05);  // mask channel 1
  const uint16_t held = c.Count();
  c.RunTo(start + 8192 * kMillisecond);  // the block's planned end passes
  EXPECT_FALSE(c.IrqRequested());
  EXPECT_TRUE(c.m.sb.Stalled());
  EXPECT_EQ(c.Count(), held);
  const Time unmask = start + 10 * kSecond;
  c.RunTo(unmask);
  c.m.Out(0x0A, 0x01);
  // The DSP takes the byte it was waiting for now; the rest follow at the
  // sample rate. Byte 8,000 went at exactly 1 s, so 57,535 remain after it.
  const Time end = unmask + 57535 * 125 * kMicrosecond;
  c.RunTo(end - 1);
  EXPECT_FALSE(c.IrqRequested());
  c.RunTo(end);
  EXPECT_TRUE(c.IrqRequested());
}

TEST(SoundBlaster, InterruptGoesToTheConfiguredLine) {
  for (uint8_t irq : {3, 5, 7}) {
    pc::MachineConfig cfg;
    cfg.sb_irq = irq;
    cfg.sb_dma = 3;
    Card c(cfg);
    c.m.Out(0x21, 0xFF);  // everything masked: requests stay pending
    ASSERT_TRUE(c.ResetDsp());
    c.RingAt8000Hz();
    c.Write(0x14);
    c.Write(99);  // 100 bytes: 12.5 ms
    c.Write(0);
    c.RunTo(c.m.Now() + 12500 * kMicrosecond);
    EXPECT_EQ(c.m.pic.Requests(), 1u << irq);
  }
}

TEST(SoundBlaster, ACardOnLine2Or8To15SignalsThroughTheSecondController) {
  struct Case {
    uint8_t irq;
    uint8_t slave_line;  // 2 is the bus pin wired to the slave's line 1
  };
  for (const Case k : {Case{2, 1}, Case{8, 0}, Case{9, 1}, Case{10, 2}, Case{15, 7}}) {
    SCOPED_TRACE(int(k.irq));
    pc::MachineConfig cfg;
    cfg.sb_irq = k.irq;
    Card c(cfg);
    c.m.Out(0xA1, 0xFF);  // the slave's lines masked: the request stays pending
    ASSERT_TRUE(c.ResetDsp());
    c.Write(0xF2);  // the DSP's interrupt request command
    c.RunTo(c.m.Now() + kMillisecond);
    EXPECT_EQ(c.m.pic.Slave().Requests(), 1u << k.slave_line);
    EXPECT_EQ(c.m.pic.Requests(), 0u) << "nothing reaches the master while the slave's line is masked";
  }
}

TEST(SoundBlaster, AutoInitialiseOutputInterruptsEveryBlockUntilEnded) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.RingAt8000Hz();
  c.m.Out(0x21, 0xFF);
  const Time start = c.m.Now();
  c.Write(0x48);  // blocks of 800 bytes: 100 ms
  c.Write(0x1F);
  c.Write(0x03);
  c.Write(0x1C);
  for (int block = 1; block <= 3; ++block) {
    c.RunTo(start + block * 100 * kMillisecond - 1);
    EXPECT_FALSE(c.IrqRequested()) << "block " << block;
    c.RunTo(start + block * 100 * kMillisecond);
    EXPECT_TRUE(c.IrqRequested()) << "block " << block;
    (void)c.m.In(0x22E);        // acknowledge at the DSP
    c.m.pic.Reset();            // and forget the request at the controller
    c.m.Out(0x21, 0xFF);
  }
  c.Write(0xDA);  // the block under way is the last
  c.RunTo(start + 400 * kMillisecond);
  EXPECT_TRUE(c.IrqRequested());
  EXPECT_FALSE(c.m.sb.Transferring());
  const uint16_t count = c.Count();
  c.RunTo(start + 500 * kMillisecond);
  EXPECT_EQ(c.Count(), count);
}

TEST(SoundBlaster, ForcedInterruptAndDirectOutput) {
  Card c;
  ASSERT_TRUE(c.ResetDsp());
  c.m.Out(0x21, 0xFF);
  c.Write(0xF2);
  EXPECT_TRUE(c.IrqRequested());
  c.m.sb.SetSynthesis(true);
  c.Write(0xD1);
  c.Write(0x10);
  c.Write(0xE0);
  ASSERT_FALSE(c.m.sb.Dac().empty());
  EXPECT_EQ(c.m.sb.Dac().back().v, 0xE0 - 128);
  EXPECT_EQ(c.m.sb.Dac().back().t, c.m.Now());
}

// A program in the style of the sample player: the handler acknowledges
// the DSP (or not), starts the next block and ends the interrupt.
int g_irqs = 0;
bool g_ack = true;
void SbHandler() {
  ++g_irqs;
  if (g_ack) pc::inp(0x22E);
  pc::outp(0x22C, 0x14);
  pc::outp(0x22C, 99);
  pc::outp(0x22C, 0);
  pc::outp(0x20, 0x20);
}
void PlayerProgram() {
  pc::outp(0x226, 1);
  pc::outp(0x226, 0);
  while (!(pc::inp(0x22E) & 0x80)) pc::Idle();
  if (pc::inp(0x22A) != 0xAA) return;
  pc::SetIntVec(0x0D, &SbHandler);
  pc::outp(0x21, pc::inp(0x21) & ~0x20);
  pc::outp(0x0A, 5);
  pc::outp(0x0C, 0);
  pc::outp(0x0B, 0x59);
  pc::outp(0x02, 0x00);
  pc::outp(0x02, 0xF8);
  pc::outp(0x03, 0xFF);
  pc::outp(0x03, 0x07);
  pc::outp(0x83, 0x01);
  pc::outp(0x0A, 1);
  pc::outp(0x22C, 0x40);
  pc::outp(0x22C, 131);
  pc::outp(0x22C, 0x14);
  pc::outp(0x22C, 99);
  pc::outp(0x22C, 0);
  const Time start = pc::M().Now();
  while (pc::M().Now() - start < 100 * kMillisecond) pc::Idle();
}

TEST(SoundBlaster, EachAcknowledgedBlockEndInterruptsTheProgram) {
  for (bool ack : {true, false}) {
    g_irqs = 0;
    g_ack = ack;
    testsupport::TestHost host;
    pc::Machine m(pc::MachineConfig{}, host);
    m.Run(&PlayerProgram);
    // Blocks of 100 bytes at 8,000 Hz end every 12.5 ms: eight in 100 ms.
    // Unacknowledged, the DSP keeps its line up and no further edge comes.
    EXPECT_EQ(g_irqs, ack ? 8 : 1) << (ack ? "acknowledged" : "not acknowledged");
  }
}

}  // namespace
