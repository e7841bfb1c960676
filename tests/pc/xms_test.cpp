// The XMS driver: detection, free memory, allocation with fragmentation,
// and the move function between conventional memory (video included) and
// extended-memory blocks, with its error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "support/test_host.h"
#include "pc/pc.h"

using pc::Xms;

namespace {

pc::RunResult RunWith(uint32_t xms_kb, std::function<void()> body) {
  testsupport::TestHost host;
  pc::MachineConfig cfg;
  cfg.xms_kb = xms_kb;
  pc::Machine m(cfg, host);
  return m.Run(std::move(body));
}

// Finds the driver as a program does and calls it.
pc::Far Detect() {
  pc::Registers r;
  r.ax = 0x4300;
  pc::Intr(0x2F, r);
  if (r.al() != 0x80) return {};
  r.ax = 0x4310;
  pc::Intr(0x2F, r);
  return pc::Far{r.es, r.bx};
}

pc::Registers Call(uint8_t fn, uint16_t dx = 0) {
  pc::Registers r;
  r.ah() = fn;
  r.dx = dx;
  pc::CallFar(Detect(), r);
  return r;
}

uint16_t Allocate(uint16_t kb) {
  const pc::Registers r = Call(0x09, kb);
  return r.ax == 1 ? r.dx : 0;
}

// A move descriptor in the program's data segment.
struct Move {
  uint32_t length;
  uint16_t src_handle;
  uint32_t src_offset;
  uint16_t dst_handle;
  uint32_t dst_offset;
};

uint32_t SegOff(pc::Far f) { return (uint32_t(f.seg) << 16) | f.off; }

// Returns 0 on success, else the error code in BL.
uint8_t DoMove(const Move& m) {
  uint8_t* desc = pc::DataAlloc(16);
  std::memcpy(desc + 0, &m.length, 4);
  std::memcpy(desc + 4, &m.src_handle, 2);
  std::memcpy(desc + 6, &m.src_offset, 4);
  std::memcpy(desc + 10, &m.dst_handle, 2);
  std::memcpy(desc + 12, &m.dst_offset, 4);
  pc::Registers r;
  r.ah() = 0x0B;
  const pc::Far f = pc::FarOf(desc);
  r.ds = f.seg;
  r.si = f.off;
  pc::CallFar(Detect(), r);
  return r.ax == 1 ? 0 : r.bl();
}

TEST(Xms, DetectionAndVersion) {
  RunWith(1024, [] {
    EXPECT_EQ(Detect(), Xms::kEntry);
    EXPECT_EQ(Call(0x00).ax, 0x0300);
  });
  // Without a driver INT 2Fh is not answered, and calling the null entry
  // point would leave the machine lost.
  RunWith(0, [] { EXPECT_TRUE(Detect().IsNull()); });
  const pc::RunResult r = RunWith(0, [] {
    pc::Registers regs;
    regs.ah() = 0x08;
    pc::CallFar(pc::Far{}, regs);
  });
  EXPECT_EQ(r.end, pc::RunResult::End::kReset);
}

TEST(Xms, QueryFreeReportsTheLargestBlockInAx) {
  for (const uint32_t kb : {599u, 600u, 16384u}) {
    RunWith(kb, [kb] {
      pc::Registers r = Call(0x08);
      EXPECT_EQ(r.ax, kb);
      EXPECT_GT(r.dx, r.ax);  // total free is a little more than the largest block
      EXPECT_EQ(r.bl(), 0);
      // The start-up check passes exactly from 600 KB; a program that read
      // the total in DX would wrongly pass with 599.
      EXPECT_EQ(r.ax >= 600, kb >= 600);
    });
  }
}

TEST(Xms, AllocateAndFreeFragmentThePool) {
  RunWith(600, [] {
    const uint16_t a = Allocate(100), b = Allocate(100), c = Allocate(100);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_NE(c, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(Call(0x08).ax, 300);
    EXPECT_EQ(Call(0x0A, b).ax, 1);
    pc::Registers q = Call(0x08);
    EXPECT_EQ(q.ax, 300);
    EXPECT_EQ(q.dx, 300 + 100 + Xms::kRemnantKb);
    EXPECT_EQ(Allocate(301), 0);
    EXPECT_EQ(Call(0x09, 301).bl(), Xms::kOutOfMemory);
    EXPECT_EQ(Call(0x0A, b).bl(), Xms::kInvalidHandle);  // freed already
    EXPECT_EQ(Call(0x0A, 0).bl(), Xms::kInvalidHandle);
    // Freeing the neighbours merges the space into one block again.
    Call(0x0A, a);
    Call(0x0A, c);
    EXPECT_EQ(Call(0x08).ax, 600);
    const uint16_t all = Allocate(600);
    ASSERT_NE(all, 0);
    EXPECT_EQ(pc::M().xms.BlockBytes(all)->size(), 600u * 1024);
    EXPECT_EQ(Call(0x08).ax, Xms::kRemnantKb);
    pc::Registers info = Call(0x0E, all);
    EXPECT_EQ(info.ax, 1);
    EXPECT_EQ(info.dx, 600);
  });
}

TEST(Xms, HandlesRunOut) {
  RunWith(1024, [] {
    for (int i = 0; i < Xms::kHandles; ++i) ASSERT_NE(Allocate(1), 0) << i;
    EXPECT_EQ(Call(0x09, 1).bl(), Xms::kOutOfHandles);
  });
}

TEST(Xms, MovesBetweenConventionalMemoryAndBlocksBothWays) {
  RunWith(1024, [] {
    const uint16_t h = Allocate(64);
    uint8_t* src = pc::GetMem(1000);
    uint8_t* dst = pc::GetMem(1000);
    for (int i = 0; i < 1000; ++i) src[i] = uint8_t(i * 7 + 1);
    // In at an odd offset, as parked images lie.
    ASSERT_EQ(DoMove({1000, 0, SegOff(pc::FarOf(src)), h, 1}), 0);
    const std::vector<uint8_t>& block = *pc::M().xms.BlockBytes(h);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(std::memcmp(block.data() + 1, src, 1000), 0);
    ASSERT_EQ(DoMove({1000, h, 1, 0, SegOff(pc::FarOf(dst))}), 0);
    EXPECT_EQ(std::memcmp(dst, src, 1000), 0);
    // Block to block, overlapping, moves like memmove.
    ASSERT_EQ(DoMove({1000, h, 1, h, 11}), 0);
    EXPECT_EQ(std::memcmp(block.data() + 11, src, 1000), 0);
  });
}

TEST(Xms, ConventionalAddressesAreLinearAcrossSegments) {
  RunWith(1024, [] {
    const uint16_t h = Allocate(1);
    std::vector<uint8_t> pattern(32);
    for (int i = 0; i < 32; ++i) pattern[i] = uint8_t(0xA0 + i);
    pc::MemWrite(pc::Far{0x3000, 0}, pattern.data(), 16);
    pc::MemWrite(pc::Far{0x4000, 0}, pattern.data() + 16, 16);
    // 3000:FFF0 + 32 bytes runs on into 4000:0000, not back to 3000:0000.
    ASSERT_EQ(DoMove({32, 0, 0x3000FFF0u, h, 0}), 0);
    const std::vector<uint8_t>& block = *pc::M().xms.BlockBytes(h);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], pc::M().mem.ReadB(0x3FFF0 + i));
    EXPECT_EQ(std::memcmp(block.data() + 16, pattern.data() + 16, 16), 0);
  });
}

TEST(Xms, MoveIntoVideoMemory) {
  RunWith(1024, [] {
    pc::Registers mode;
    mode.ax = 0x0013;
    pc::Intr(0x10, mode);
    const uint16_t h = Allocate(128);
    uint8_t* pic = pc::GetMem(64000);
    for (int i = 0; i < 64000; ++i) pic[i] = uint8_t(i % 251);
    ASSERT_EQ(DoMove({64000, 0, SegOff(pc::FarOf(pic)), h, 1}), 0);
    ASSERT_EQ(DoMove({64000, h, 1, 0, 0xA0000000u}), 0);
    int mismatches = 0;
    for (int i = 0; i < 64000; ++i) mismatches += pc::PeekB(0xA000, uint16_t(i)) != uint8_t(i % 251);
    EXPECT_EQ(mismatches, 0);
    // And back out of video memory into a block.
    ASSERT_EQ(DoMove({64000, 0, 0xA0000000u, h, 64002}), 0);
    EXPECT_EQ(std::memcmp(pc::M().xms.BlockBytes(h)->data() + 64002, pic, 64000), 0);
  });
}

TEST(Xms, BadMovesFailWithTheirCodeAndCopyNothing) {
  RunWith(1024, [] {
    const uint16_t h = Allocate(1);  // 1024 bytes
    uint8_t* conv_buf = pc::GetMem(64);
    std::memset(conv_buf, 0x5A, 64);
    const uint32_t conv = SegOff(pc::FarOf(conv_buf));
    const struct {
      Move move;
      uint8_t error;
    } cases[] = {
        {{3, 0, conv, h, 0}, Xms::kInvalidLength},
        {{2, 77, 0, h, 0}, Xms::kInvalidSourceHandle},
        {{2, 0, conv, 77, 0}, Xms::kInvalidDestHandle},
        {{2, h, 1023, 0, conv}, Xms::kInvalidSourceOffset},
        {{2, h, 0xFFFFFFFFu, 0, conv}, Xms::kInvalidSourceOffset},
        {{1026, h, 0, 0, conv}, Xms::kInvalidSourceOffset},
        {{16, 0, conv, h, 1016}, Xms::kInvalidDestOffset},
        {{0xFFFFFFFEu, 0, conv, h, 2}, Xms::kInvalidSourceOffset},
        {{32, h, 0, 0, 0xFFFFFFF0u}, Xms::kInvalidDestOffset},  // past FFFF:FFFF
    };
    for (const auto& c : cases) {
      std::vector<uint8_t> before = *pc::M().xms.BlockBytes(h);
      EXPECT_EQ(DoMove(c.move), c.error) << "length " << c.move.length;
      EXPECT_EQ(*pc::M().xms.BlockBytes(h), before);
      EXPECT_EQ(std::vector<uint8_t>(conv_buf, conv_buf + 64), std::vector<uint8_t>(64, 0x5A));
    }
    // The last bytes that do fit are moved.
    EXPECT_EQ(DoMove({16, 0, conv, h, 1008}), 0);
    EXPECT_EQ(DoMove({0, h, 1024, 0, conv}), 0);
  });
}

}  // namespace
