// The 8237 DMA controller as the program and a device see it: programming
// through the flip-flop, transfers with terminal count and auto-initialise,
// masks, status, page registers, and bounds of the memory it reads.
#include <gtest/gtest.h>

#include <vector>

#include "pc/dma.h"
#include "pc/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

struct Fixture : testsupport::TestMachine {
  Fixture() : TestMachine(MakeConfig()) {}
  static pc::MachineConfig MakeConfig() {
    pc::MachineConfig c;
    c.sound_blaster = false;  // no device on the channels: the test pulls
    return c;
  }

  // The program's sequence: mask, clear flip-flop, mode, address, count,
  // page, unmask.
  void Program(int ch, uint8_t mode, uint32_t phys, uint16_t count) {
    static const uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
    m.Out(0x0A, uint8_t(4 | ch));
    m.Out(0x0C, 0);
    m.Out(0x0B, uint8_t(mode | ch));
    m.Out(uint16_t(2 * ch), uint8_t(phys));
    m.Out(uint16_t(2 * ch), uint8_t(phys >> 8));
    m.Out(uint16_t(2 * ch + 1), uint8_t(count));
    m.Out(uint16_t(2 * ch + 1), uint8_t(count >> 8));
    m.Out(kPage[ch], uint8_t(phys >> 16));
    m.Out(0x0A, uint8_t(ch));
  }
  uint16_t ReadCount(int ch) {
    m.Out(0x0C, 0);
    const uint8_t lo = m.In(uint16_t(2 * ch + 1));
    return uint16_t(lo | (m.In(uint16_t(2 * ch + 1)) << 8));
  }
  uint16_t ReadAddress(int ch) {
    m.Out(0x0C, 0);
    const uint8_t lo = m.In(uint16_t(2 * ch));
    return uint16_t(lo | (m.In(uint16_t(2 * ch)) << 8));
  }
};

constexpr uint8_t kSingleRead = 0x48;    // single transfer, increment, memory -> device
constexpr uint8_t kAutoRead = 0x58;      // the same with auto-initialise
constexpr uint8_t kSingleReadDown = 0x68;

TEST(Dma, ProgrammingThroughTheFlipFlopReadsBack) {
  Fixture f;
  f.Program(1, kAutoRead, 0x2A5F0, 0x07FF);
  EXPECT_EQ(f.ReadAddress(1), 0xA5F0);
  EXPECT_EQ(f.ReadCount(1), 0x07FF);
  EXPECT_EQ(f.m.In(0x83), 0x02);
  EXPECT_EQ(f.m.dma.Mode(1) & 0xFC, kAutoRead);
  EXPECT_FALSE(f.m.dma.Masked(1));
  // Without clearing the flip-flop, a read that follows a single low-byte
  // read gets the high byte.
  f.m.Out(0x0C, 0);
  (void)f.m.In(0x03);
  EXPECT_EQ(f.m.In(0x03), 0x07);
  EXPECT_EQ(f.m.In(0x03), 0xFF);  // low byte again
}

TEST(Dma, PageRegistersBelongToTheirChannels) {
  Fixture f;
  const uint16_t ports[4] = {0x87, 0x83, 0x81, 0x82};
  for (int ch = 0; ch < 4; ++ch) f.m.Out(ports[ch], uint8_t(0x10 + ch));
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(f.m.dma.Page(ch), 0x10 + ch);
    EXPECT_EQ(f.m.In(ports[ch]), 0x10 + ch);
  }
}

TEST(Dma, SingleCycleTransferStopsAtTerminalCount) {
  Fixture f;
  uint8_t* ram = f.m.mem.Ram();
  for (int i = 0; i < 16; ++i) ram[0x30000 + i] = uint8_t(i + 1);
  f.Program(1, kSingleRead, 0x30000, 9);  // 10 bytes
  uint8_t buf[16] = {};
  EXPECT_EQ(f.m.dma.Transfer(1, buf, 4), 4u);
  EXPECT_EQ(f.ReadCount(1), 5);
  EXPECT_EQ(f.ReadAddress(1), 0x0004);
  EXPECT_EQ(f.m.In(0x08) & 0x0F, 0);  // no terminal count yet
  EXPECT_EQ(f.m.dma.Transfer(1, buf + 4, 12), 6u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i + 1);
  EXPECT_EQ(f.ReadCount(1), 0xFFFF);
  EXPECT_TRUE(f.m.dma.Masked(1));  // the channel masks itself at terminal count
  EXPECT_EQ(f.m.In(0x08) & 0x0F, 0x02);
  EXPECT_EQ(f.m.In(0x08) & 0x0F, 0x00);  // reading the status clears it
  EXPECT_EQ(f.m.dma.Transfer(1, buf, 1), 0u);
}

TEST(Dma, AutoInitialiseReloadsAddressAndCount) {
  Fixture f;
  uint8_t* ram = f.m.mem.Ram();
  for (int i = 0; i < 4; ++i) ram[0x12340 + i] = uint8_t(0xA0 + i);
  f.Program(3, kAutoRead, 0x12340, 3);  // a ring of 4 bytes
  std::vector<uint8_t> buf(10);
  EXPECT_EQ(f.m.dma.Transfer(3, buf.data(), 10), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[size_t(i)], 0xA0 + i % 4);
  EXPECT_FALSE(f.m.dma.Masked(3));
  EXPECT_EQ(f.ReadCount(3), 1);
  EXPECT_EQ(f.ReadAddress(3), 0x2342);
  EXPECT_EQ(f.m.In(0x08) & 0x0F, 0x08);
}

TEST(Dma, DecrementModeAndTheAddressWrapsInsideItsPage) {
  Fixture f;
  uint8_t* ram = f.m.mem.Ram();
  ram[0x40001] = 1;
  ram[0x40000] = 2;
  ram[0x4FFFF] = 3;  // the address wraps to FFFFh of the same page
  ram[0x3FFFF] = 9;  // not the previous page
  f.Program(2, kSingleReadDown, 0x40001, 2);
  uint8_t buf[3] = {};
  EXPECT_EQ(f.m.dma.Transfer(2, buf, 3), 3u);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 2);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(f.m.dma.Page(2), 0x04);
}

TEST(Dma, MaskRegisters) {
  Fixture f;
  f.m.Out(0x0E, 0);  // clear all masks
  for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(f.m.dma.Masked(ch));
  f.m.Out(0x0A, 0x06);  // mask channel 2
  EXPECT_TRUE(f.m.dma.Masked(2));
  EXPECT_EQ(f.m.In(0x0F) & 0x0F, 0x04);
  f.m.Out(0x0F, 0x09);  // all masks at once: channels 0 and 3
  EXPECT_EQ(f.m.In(0x0F) & 0x0F, 0x09);
  f.m.Out(0x0A, 0x03);  // unmask channel 3
  EXPECT_FALSE(f.m.dma.Masked(3));
  // Master clear: every channel masked, flip-flop back to the low byte.
  (void)f.m.In(0x00);
  f.m.Out(0x0D, 0);
  EXPECT_EQ(f.m.In(0x0F) & 0x0F, 0x0F);
  f.m.Out(0x00, 0x34);
  f.m.Out(0x00, 0x12);
  EXPECT_EQ(f.m.dma.Address(0), 0x1234);
}

TEST(Dma, DisabledControllerOrCascadeModeMovesNothing) {
  Fixture f;
  f.Program(1, kAutoRead, 0x20000, 100);
  uint8_t b = 0;
  f.m.Out(0x08, 0x04);  // command: controller disable
  EXPECT_EQ(f.m.dma.Transfer(1, &b, 1), 0u);
  f.m.Out(0x08, 0x00);
  EXPECT_EQ(f.m.dma.Transfer(1, &b, 1), 1u);
  f.m.Out(0x0B, 0xC1);  // cascade
  EXPECT_EQ(f.m.dma.Transfer(1, &b, 1), 0u);
}

TEST(Dma, NothingOutsideRamIsReadAndOtherTransferTypesTouchNoMemory) {
  Fixture f;
  // A page above the emulated memory (16 MB of ISA address space).
  f.Program(1, kAutoRead, 0xF00000, 7);
  uint8_t buf[8] = {};
  EXPECT_EQ(f.m.dma.Transfer(1, buf, 8), 8u);
  for (uint8_t b : buf) EXPECT_EQ(b, 0xFF);
  // The last 64 KB page the memory reaches, wrapping at its end.
  f.Program(1, kAutoRead, 0x10FFFE, 3);
  f.m.mem.Ram()[0x10FFFE] = 0x11;
  f.m.mem.Ram()[0x10FFFF] = 0x22;
  f.m.mem.Ram()[0x100000] = 0x33;
  EXPECT_EQ(f.m.dma.Transfer(1, buf, 3), 3u);
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(buf[1], 0x22);
  EXPECT_EQ(buf[2], 0x33);
  // Verify and write transfers: the device sees the floating bus.
  for (uint8_t type : {uint8_t(0x50), uint8_t(0x54), uint8_t(0x5C)}) {
    f.m.mem.Ram()[0x20000] = 0x77;
    f.Program(1, type, 0x20000, 0);
    uint8_t b = 0;
    EXPECT_EQ(f.m.dma.Transfer(1, &b, 1), 1u);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(f.m.mem.Ram()[0x20000], 0x77);
  }
}

}  // namespace
