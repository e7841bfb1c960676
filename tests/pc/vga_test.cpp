// The VGA model: frame timing and the once-per-retrace rule, the memory
// layout shared by chained and planar access, the unchained 320 x 240 mode
// with start-address scrolling, DAC and CRTC register behaviour, and the
// scan-out through the registers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace {

using pc::inp;
using pc::outp;

// Runs `body` as the program on a fresh machine.
void RunProgram(testsupport::TestHost& host, std::function<void()> body) {
  pc::MachineConfig cfg;
  pc::Machine m(cfg, host);
  const pc::RunResult r = m.Run(std::move(body));
  ASSERT_EQ(r.end, pc::RunResult::End::kExit);
}

void SetMode(uint8_t mode) {
  pc::Registers r;
  r.ax = mode;
  pc::Intr(0x10, r);
}

void SetSeq(uint8_t i, uint8_t v) {
  outp(0x3C4, i);
  outp(0x3C5, v);
}

void SetCrtc(uint8_t i, uint8_t v) {
  outp(0x3D4, i);
  outp(0x3D5, v);
}

uint8_t GetCrtc(uint8_t i) {
  outp(0x3D4, i);
  return inp(0x3D5);
}

void SetGc(uint8_t i, uint8_t v) {
  outp(0x3CE, i);
  outp(0x3CF, v);
}

// The program's own sequence for the unchained 320 x 240 mode.
void SetModeX240() {
  SetMode(0x12);
  SetMode(0x13);
  pc::cli();
  SetSeq(0x04, 0x06);
  outp(0x3D4, 0x11);
  outp(0x3D5, inp(0x3D5) & 0x7F);
  SetSeq(0x00, 0x01);
  outp(0x3C2, 0xE3);
  SetSeq(0x00, 0x03);
  static constexpr uint8_t kCrtc[24] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0D, 0x3E, 0x00, 0x41, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x28, 0x00, 0xE7, 0x06, 0xE3};
  for (uint8_t i = 0; i < 24; ++i) SetCrtc(i, kCrtc[i]);
  pc::sti();
}

void SetStartAddress(uint16_t a) {
  pc::cli();
  SetCrtc(0x0D, uint8_t(a));
  SetCrtc(0x0C, uint8_t(a >> 8));
  pc::sti();
}

void PutPixelX(int x, int y, uint8_t colour) {
  SetSeq(0x02, uint8_t(1 << (x & 3)));
  pc::PokeB(0xA000, uint16_t(y * 80 + x / 4), colour);
}

void IdleUntil(pc::Time t) {
  while (pc::M().Now() < t) pc::Idle();
}

// WaitRetrace as the program does it: read input status 1 until bit 3.
void WaitRetrace() {
  while ((inp(0x3DA) & 0x08) == 0) pc::Idle();
}

// Counts the retraces a polling loop sees over `seconds` of virtual time.
int PollRetraces(double seconds) {
  const pc::Time end = pc::M().Now() + pc::Time(seconds * pc::kSecond);
  int seen = 0;
  while (pc::M().Now() < end) {
    if (inp(0x3DA) & 0x08) ++seen;
    if (inp(0x3DA) & 0x08) ++seen;  // a second read in the same pass sees nothing new
    pc::Idle();
  }
  if (inp(0x3DA) & 0x08) ++seen;  // a retrace that began as the time ran out
  return seen;
}

TEST(VgaTiming, Mode13RetracesAt70HzAndAPollingLoopSeesEachOnce) {
  testsupport::TestHost host;
  int seen = 0;
  uint64_t retraces = 0;
  double rate = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    WaitRetrace();  // the new timing holds from the frame after the mode set
    const uint64_t before = pc::M().vga.Retraces();
    host.frame_times.clear();
    seen = PollRetraces(100.0);
    retraces = pc::M().vga.Retraces() - before;
    rate = pc::M().vga.FrameRate();
  });
  EXPECT_NEAR(rate, 70.086, 0.001);
  // 100 s at 25.175 MHz / (800 x 449) is 7008.6 frames.
  EXPECT_GE(retraces, 7008u);
  EXPECT_LE(retraces, 7009u);
  EXPECT_EQ(uint64_t(seen), retraces);
  ASSERT_GE(host.frame_times.size(), 2u);
  // Each frame is 800 x 449 dots long, to the nanosecond, with no drift.
  const pc::Time first = host.frame_times.front(), last = host.frame_times.back();
  const double period = double(last - first) / double(host.frame_times.size() - 1);
  EXPECT_NEAR(period, 1e9 * 800 * 449 / 25'175'000.0, 0.01);
}

TEST(VgaTiming, RetraceAndVerticalBlankLastTheirLinesOfTheFrame) {
  // Measures, through input status 1, how long bit 3 (retrace) and bit 0
  // (no display) stay set, in the 400-line and the 480-line timing.
  struct Case {
    uint8_t mode;
    double line_ns;
    int retrace_lines;
    int blank_lines;  // from display end to the end of the frame
  };
  const double line = 1e9 * 800 / 25'175'000.0;
  for (const Case c : {Case{0x13, line, 2, 449 - 400}, Case{0x12, line, 2, 525 - 480}}) {
    testsupport::TestHost host;
    pc::Time retrace_len = 0, blank_len = 0;
    RunProgram(host, [&] {
      SetMode(c.mode);
      WaitRetrace();
      WaitRetrace();
      const pc::Time retrace_start = pc::M().vga.LastRetraceStart();
      while (pc::M().vga.InRetrace()) pc::Idle();
      retrace_len = pc::M().Now() - retrace_start;
      // Wait for the display to come back, then time one blank interval.
      while (inp(0x3DA) & 0x01) pc::Idle();
      while ((inp(0x3DA) & 0x01) == 0) pc::Idle();
      const pc::Time blank_start = pc::M().Now();
      while (inp(0x3DA) & 0x01) pc::Idle();
      blank_len = pc::M().Now() - blank_start;
    });
    SCOPED_TRACE(c.mode);
    EXPECT_NEAR(double(retrace_len), c.retrace_lines * c.line_ns, 2.0);
    EXPECT_NEAR(double(blank_len), c.blank_lines * c.line_ns, 2.0);
  }
}

TEST(VgaTiming, RetraceBitIsReportedOnlyToTheFirstReadOfEachRetrace) {
  testsupport::TestHost host;
  std::vector<int> reads;
  RunProgram(host, [&] {
    SetMode(0x13);
    while (!pc::M().vga.InRetrace()) pc::Idle();
    reads.push_back(inp(0x3DA) & 0x09);  // first read in this retrace
    reads.push_back(inp(0x3DA) & 0x09);  // still in retrace, already reported
    // WaitRetrace called now must wait for the next retrace.
    const uint64_t before = pc::M().vga.Retraces();
    WaitRetrace();
    reads.push_back(int(pc::M().vga.Retraces() - before));
  });
  EXPECT_EQ(reads, (std::vector<int>{0x09, 0x01, 1}));
}

TEST(VgaTiming, FrameDoneIsCalledAtEveryRetraceStart) {
  testsupport::TestHost host;
  uint64_t retraces = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    IdleUntil(pc::kSecond);
    retraces = pc::M().vga.Retraces();
  });
  EXPECT_EQ(uint64_t(host.frames), retraces);
  EXPECT_GE(host.frames, 70);
  EXPECT_LE(host.frames, 71);
}

TEST(VgaTiming, The240LineProgrammingRunsAt5994Hz) {
  testsupport::TestHost host;
  int seen = 0;
  double rate = 0;
  int width = 0, height = 0;
  RunProgram(host, [&] {
    SetModeX240();
    WaitRetrace();
    WaitRetrace();
    rate = pc::M().vga.FrameRate();
    width = pc::M().vga.Width();
    height = pc::M().vga.Height();
    seen = PollRetraces(100.0);
  });
  EXPECT_NEAR(rate, 59.94, 0.001);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // 25.175 MHz / (800 x 525) = 59.9405 frames a second.
  EXPECT_GE(seen, 5993);
  EXPECT_LE(seen, 5995);
}

TEST(VgaTiming, WaitingForRetracePacesALoopAtTheFrameRate) {
  testsupport::TestHost host;
  pc::Time elapsed = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    WaitRetrace();
    const pc::Time start = pc::M().Now();
    for (int i = 0; i < 70; ++i) WaitRetrace();
    elapsed = pc::M().Now() - start;
  });
  EXPECT_NEAR(double(elapsed), 70 * 1e9 / 70.0863, 1000.0);
}

// ---- memory layout -----------------------------------------------------------

TEST(VgaMemory, ChainedOffsetLandsWherePlanarAccessReadsIt) {
  const uint16_t offsets[] = {0, 1, 2, 3, 4, 321, 12345, 64000, 65534, 65535};
  testsupport::TestHost host;
  std::vector<int> planar, linear;
  RunProgram(host, [&] {
    SetMode(0x13);
    for (uint16_t o : offsets) pc::PokeB(0xA000, o, uint8_t(o * 7 + 1));
    SetSeq(0x04, 0x06);  // chain-4 off: planar access
    for (uint16_t o : offsets) {
      SetGc(0x04, uint8_t(o & 3));  // read map select
      planar.push_back(pc::PeekB(0xA000, uint16_t(o >> 2)));
      linear.push_back(pc::M().vga.Vram()[o]);
    }
  });
  for (size_t i = 0; i < std::size(offsets); ++i) {
    SCOPED_TRACE(offsets[i]);
    EXPECT_EQ(planar[i], uint8_t(offsets[i] * 7 + 1));
    EXPECT_EQ(linear[i], uint8_t(offsets[i] * 7 + 1));
  }
}

// Mode 13h drawing takes a short path while the registers leave chained
// offsets as they are; every register that changes that must end it.
TEST(VgaMemory, ChainedDrawingFollowsEveryRegisterThatShapesIt) {
  struct Case {
    const char* name;
    std::function<void()> set;  // after a mode set to 13h that keeps memory
    std::vector<std::pair<uint32_t, int>> expect;  // video memory bytes afterwards
  };
  const uint8_t row[5] = {1, 2, 3, 4, 5};
  auto draw = [&] {
    pc::MemFill(pc::Far{0xA000, 40}, 0x22, 4);
    pc::MemWrite(pc::Far{0xA000, 48}, row, 5);
    pc::PokeB(0xA000, 60, 0x33);
  };
  const std::vector<std::pair<uint32_t, int>> plain = {{39, 0}, {40, 0x22}, {43, 0x22}, {44, 0}, {47, 0},
                                                       {48, 1}, {52, 5}, {53, 0}, {60, 0x33}, {61, 0}};
  const std::vector<Case> cases = {
      {"mode 13h as set", [] {}, plain},
      {"map mask: plane 0 only", [] { SetSeq(0x02, 0x01); },
       {{40, 0x22}, {41, 0}, {43, 0}, {44, 0}, {48, 1}, {49, 0}, {52, 5}, {60, 0x33}}},
      {"map mask: planes 1 to 3", [] { SetSeq(0x02, 0x0E); },
       {{40, 0}, {41, 0x22}, {43, 0x22}, {48, 0}, {49, 2}, {52, 0}, {60, 0}}},
      {"write mode 1 stores the latches",
       [] {
         pc::PokeB(0xA000, 8, 0x77);
         pc::PeekB(0xA000, 8);  // latches: 77h, 0, 0, 0
         SetGc(0x05, 0x41);
       },
       {{8, 0x77}, {40, 0x77}, {41, 0}, {48, 0x77}, {49, 0}, {52, 0x77}, {60, 0x77}}},
      {"bit mask", [] { SetGc(0x08, 0x0F); }, {{40, 0x02}, {43, 0x02}, {48, 1}, {52, 5}, {60, 0x03}}},
      {"logical or with the latches",
       [] {
         pc::PokeB(0xA000, 8, 0x40);
         pc::PeekB(0xA000, 8);  // latches: 40h, 0, 0, 0
         SetGc(0x03, 0x10);
       },
       {{40, 0x62}, {41, 0x22}, {48, 0x41}, {49, 2}, {52, 0x45}, {60, 0x73}}},
      {"window at B0000h: A000h writes are lost", [] { SetGc(0x06, 0x09); },
       {{40, 0}, {43, 0}, {48, 0}, {52, 0}, {60, 0}}},
      {"chain-4 off: planar addresses", [] { SetSeq(0x04, 0x06); },
       {{40, 0}, {160, 0x22}, {175, 0x22}, {176, 0}, {192, 1}, {195, 1}, {208, 5}, {211, 5}, {240, 0x33}, {243, 0x33}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestHost host;
    std::vector<int> got;
    RunProgram(host, [&] {
      SetMode(0x13);
      SetMode(0x93);  // the same mode, memory kept: no state left from the mode set's own clear
      c.set();
      draw();
      for (const auto& [at, want] : c.expect) got.push_back(pc::M().vga.Vram()[at]);
    });
    std::vector<int> want;
    for (const auto& e : c.expect) want.push_back(e.second);
    EXPECT_EQ(got, want);
  }
}

// Short fills and copies are stored a few bytes at a time, in overlapping
// pieces: each length must reach exactly its own bytes.
TEST(VgaMemory, ShortRunsReachExactlyTheirBytes) {
  testsupport::TestHost host;
  RunProgram(host, [&] {
    SetMode(0x13);
    uint8_t src[24];
    for (int i = 0; i < 24; ++i) src[i] = uint8_t(0x80 + i);
    for (uint32_t n = 0; n <= 20; ++n) {
      SCOPED_TRACE(n);
      const uint16_t fill_at = uint16_t(1000 + 64 * n), copy_at = uint16_t(3000 + 64 * n);
      pc::MemFill(pc::Far{0xA000, fill_at}, 0x5A, n);
      pc::MemWrite(pc::Far{0xA000, copy_at}, src, n);
      const uint8_t* v = pc::M().vga.Vram();
      EXPECT_EQ(v[fill_at - 1], 0);
      EXPECT_EQ(v[copy_at - 1], 0);
      for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(v[fill_at + i], 0x5A) << i;
        EXPECT_EQ(v[copy_at + i], src[i]) << i;
      }
      EXPECT_EQ(v[fill_at + n], 0);
      EXPECT_EQ(v[copy_at + n], 0);
    }
    // The last bytes of the 64 KB window, and a run that crosses its end
    // (the offset wraps within the segment).
    pc::MemFill(pc::Far{0xA000, 0xFFFC}, 0x11, 4);
    pc::MemWrite(pc::Far{0xA000, 0xFFFE}, src, 4);
    const uint8_t* v = pc::M().vga.Vram();
    EXPECT_EQ(v[0xFFFC], 0x11);
    EXPECT_EQ(v[0xFFFD], 0x11);
    EXPECT_EQ(v[0xFFFE], src[0]);
    EXPECT_EQ(v[0xFFFF], src[1]);
    EXPECT_EQ(v[0], src[2]);
    EXPECT_EQ(v[1], src[3]);
    EXPECT_EQ(v[0x10000], 0);
  });
}

TEST(VgaMemory, MapMaskSelectsThePlanesAPlanarWriteReaches) {
  testsupport::TestHost host;
  std::vector<int> got;
  RunProgram(host, [&] {
    SetModeX240();
    SetSeq(0x02, 0x05);  // planes 0 and 2
    pc::PokeB(0xA000, 100, 0xAB);
    SetSeq(0x02, 0x0F);
    uint8_t row[4] = {1, 2, 3, 4};
    pc::MemWrite(pc::Far{0xA000, 200}, row, 4);  // all planes, four addresses
    pc::MemFill(pc::Far{0xA000, 300}, 0x5A, 2);
    for (int p = 0; p < 4; ++p) {
      SetGc(0x04, uint8_t(p));
      got.push_back(pc::PeekB(0xA000, 100));
      got.push_back(pc::PeekB(0xA000, 203));
      got.push_back(pc::PeekB(0xA000, 301));
    }
  });
  EXPECT_EQ(got, (std::vector<int>{0xAB, 4, 0x5A, 0, 4, 0x5A, 0xAB, 4, 0x5A, 0, 4, 0x5A}));
}

TEST(VgaMemory, WindowFollowsTheMemoryMapOfTheMode) {
  testsupport::TestHost host;
  int graphics_b800 = 0, text_a000 = 0, text_b800 = 0, text_char = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    pc::PokeB(0xB800, 0, 0x41);  // outside the 64 KB window at A000h
    graphics_b800 = pc::PeekB(0xB800, 0);
    SetMode(0x03);
    pc::PokeB(0xA000, 0, 0x42);
    text_a000 = pc::PeekB(0xA000, 0);
    pc::PokeB(0xB800, 2, 0x43);
    text_b800 = pc::PeekB(0xB800, 2);
    text_char = pc::M().vga.TextRam()[2];
  });
  EXPECT_EQ(graphics_b800, 0xFF);
  EXPECT_EQ(text_a000, 0xFF);
  EXPECT_EQ(text_b800, 0x43);
  EXPECT_EQ(text_char, 0x43);
}

TEST(VgaMemory, WriteModesSetResetAndLatchesInPlanarMode) {
  testsupport::TestHost host;
  std::vector<int> got;
  RunProgram(host, [&] {
    SetMode(0x12);
    // Write mode 0 with set/reset on all planes: colour 5, bit mask 80h.
    SetGc(0x00, 0x05);
    SetGc(0x01, 0x0F);
    SetGc(0x08, 0x80);
    pc::PeekB(0xA000, 0);  // load the latches (all zero)
    pc::PokeB(0xA000, 0, 0x00);
    // Write mode 1 copies the latches from address 0 to address 10.
    SetGc(0x01, 0x00);
    SetGc(0x08, 0xFF);
    SetGc(0x05, 0x01);
    pc::PeekB(0xA000, 0);
    pc::PokeB(0xA000, 10, 0x00);
    // Write mode 2: the CPU byte is a colour; XOR with the latches.
    SetGc(0x05, 0x02);
    SetGc(0x03, 0x18);
    SetGc(0x08, 0x01);
    pc::PeekB(0xA000, 10);
    pc::PokeB(0xA000, 10, 0x0F);
    SetGc(0x03, 0x00);
    SetGc(0x05, 0x00);
    SetGc(0x08, 0xFF);
    for (int p = 0; p < 4; ++p) {
      SetGc(0x04, uint8_t(p));
      got.push_back(pc::PeekB(0xA000, 0));
      got.push_back(pc::PeekB(0xA000, 10));
    }
    // Read mode 1: which pixels of address 10 have colour 0Fh?
    SetGc(0x05, 0x08);
    SetGc(0x02, 0x0F);
    SetGc(0x07, 0x0F);
    got.push_back(pc::PeekB(0xA000, 10));
  });
  // Address 0: colour 5 (planes 0 and 2) in the leftmost pixel. Address 10:
  // the same, then the rightmost pixel XORed with colour 0Fh.
  EXPECT_EQ(got, (std::vector<int>{0x80, 0x81, 0x00, 0x01, 0x80, 0x81, 0x00, 0x01, 0x01}));
}

// ---- registers ---------------------------------------------------------------

TEST(VgaRegisters, DacWriteAndReadAutoIncrement) {
  testsupport::TestHost host;
  std::vector<int> entries, readback;
  int state = -1;
  RunProgram(host, [&] {
    SetMode(0x13);
    outp(0x3C8, 5);
    for (uint8_t v : {1, 2, 3, 4, 5, 0xFF}) outp(0x3C9, v);  // 6-bit values: FFh keeps 3Fh
    // An unfinished triple is dropped when the index is set again.
    outp(0x3C8, 7);
    outp(0x3C9, 9);
    outp(0x3C9, 9);
    outp(0x3C8, 255);
    for (uint8_t v : {10, 11, 12, 13, 14, 15}) outp(0x3C9, v);  // 255, then wraps to 0
    const auto& dac = pc::M().vga.Dac();
    for (int i : {15, 16, 17, 18, 19, 20, 21, 22, 23, 765, 766, 767, 0, 1, 2}) entries.push_back(dac[size_t(i)]);
    outp(0x3C7, 5);
    state = inp(0x3C7);
    for (int i = 0; i < 7; ++i) readback.push_back(inp(0x3C9));
  });
  EXPECT_EQ(entries, (std::vector<int>{1, 2, 3, 4, 5, 0x3F, 42, 42, 42, 10, 11, 12, 13, 14, 15}));
  // Entry 7 keeps its default colour (42, 42, 42).
  EXPECT_EQ(readback, (std::vector<int>{1, 2, 3, 4, 5, 0x3F, 42}));
  EXPECT_EQ(state, 3);
}

TEST(VgaRegisters, CrtcProtectBitGuardsRegisters0To7) {
  testsupport::TestHost host;
  std::vector<int> got;
  RunProgram(host, [&] {
    SetMode(0x13);  // leaves register 11h with the protect bit set
    SetCrtc(0x06, 0x12);
    SetCrtc(0x07, 0x00);  // only the line compare bit 8 may change
    SetCrtc(0x09, 0x40);  // above 07h: not protected
    got = {GetCrtc(0x06), GetCrtc(0x07), GetCrtc(0x09)};
    SetCrtc(0x11, GetCrtc(0x11) & 0x7F);
    SetCrtc(0x06, 0x12);
    SetCrtc(0x07, 0x00);
    got.push_back(GetCrtc(0x06));
    got.push_back(GetCrtc(0x07));
  });
  EXPECT_EQ(got, (std::vector<int>{0xBF, 0x0F, 0x40, 0x12, 0x00}));
}

TEST(VgaRegisters, CrtcAnswersAtTheIoAddressTheMiscOutputSelects) {
  testsupport::TestHost host;
  std::vector<int> got;
  RunProgram(host, [&] {
    SetMode(0x13);
    got.push_back(inp(0x3CC));
    got.push_back(GetCrtc(0x13));
    outp(0x3C2, 0x62);  // monochrome I/O addresses: 3B4h/3B5h/3BAh
    got.push_back(GetCrtc(0x13));
    outp(0x3B4, 0x13);
    got.push_back(inp(0x3B5));
    outp(0x3C2, 0x63);
  });
  EXPECT_EQ(got, (std::vector<int>{0x63, 0x28, 0xFF, 0x28}));
}

// ---- modes and scan-out ------------------------------------------------------

TEST(VgaModes, ModeSetClearsMemoryLoadsTheDacAndTellsTheHost) {
  testsupport::TestHost host;
  std::vector<int> palette;
  int kept = -1, cleared = -1;
  bool rendered_text = true;
  std::vector<int> sizes;
  RunProgram(host, [&] {
    SetMode(0x13);
    SetMode(0x13);  // no change between text and graphics: not reported again
    pc::PokeB(0xA000, 1000, 77);
    SetMode(0x93);  // bit 7: memory kept
    kept = pc::PeekB(0xA000, 1000);
    SetMode(0x13);
    cleared = pc::PeekB(0xA000, 1000);
    const auto& dac = pc::M().vga.Dac();
    // EGA colours, the grey ramp, the first hue ring, a dim ring, the black tail.
    for (int e : {1, 6, 7, 8, 16, 23, 31, 32, 36, 40, 44, 48, 52, 57, 104, 130, 229, 247, 248, 255})
      for (int k = 0; k < 3; ++k) palette.push_back(dac[size_t(e) * 3 + size_t(k)]);
    sizes = {pc::M().vga.Width(), pc::M().vga.Height()};
    SetMode(0x03);
    std::vector<uint8_t> rgb;
    int w, h;
    rendered_text = pc::M().vga.RenderRgb(rgb, w, h);
    sizes.push_back(pc::M().vga.Width());
    sizes.push_back(pc::M().vga.Height());
    sizes.push_back(pc::M().vga.Dac()[6 * 3 + 1]);  // text palette entry 6 is (42, 42, 0)
  });
  EXPECT_EQ(kept, 77);
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(palette, (std::vector<int>{0,  0,  42, 42, 21, 0,  42, 42, 42, 21, 21, 21, 0,  0,  0,
                                       24, 24, 24, 63, 63, 63, 0,  0,  63, 63, 0,  63, 63, 0,  0,
                                       63, 63, 0,  0,  63, 0,  0,  63, 63, 39, 31, 63, 0,  0,  28,
                                       21, 14, 28, 16, 11, 15, 11, 12, 16, 0,  0,  0,  0,  0,  0}));
  EXPECT_EQ(sizes, (std::vector<int>{320, 200, 80, 25, 42}));
  EXPECT_FALSE(rendered_text);
  EXPECT_EQ(host.mode_changes, (std::vector<bool>{true, false}));
}

TEST(VgaModes, UnknownModeChangesNothing) {
  testsupport::TestHost host;
  bool known = true;
  int mode = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    known = pc::M().vga.SetMode(0x6A);
    mode = pc::M().vga.Mode();
  });
  EXPECT_FALSE(known);
  EXPECT_EQ(mode, 0x13);
}

TEST(VgaScanOut, Mode13ShowsBytesThroughTheDacScaledTo8Bits) {
  testsupport::TestHost host;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    outp(0x3C8, 200);
    for (uint8_t v : {63, 32, 1}) outp(0x3C9, v);
    pc::PokeB(0xA000, 199 * 320 + 319, 200);  // the last visible pixel
    pc::PokeB(0xA000, 64000, 200);            // past the visible picture
    pc::M().vga.RenderRgb(rgb, w, h);
  });
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  ASSERT_EQ(rgb.size(), size_t(320 * 200 * 3));
  const size_t last = (size_t(199) * 320 + 319) * 3;
  EXPECT_EQ(rgb[last], 255);
  EXPECT_EQ(rgb[last + 1], 130);
  EXPECT_EQ(rgb[last + 2], 4);
  EXPECT_EQ(rgb[last - 3], 0);
}

TEST(VgaScanOut, UnchainedModeScansOutFromTheStartAddress) {
  // Every row y of memory gets its own colour pattern; with the start
  // address at row 36 (and at the far end of the used rows) the picture
  // must show the memory rows from there.
  auto colour = [](int x, int y) { return uint8_t((x * 3 + y * 5) & 0xFF); };
  testsupport::TestHost host;
  std::vector<uint8_t> top, scrolled, end;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetModeX240();
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 320; ++x) PutPixelX(x, y, colour(x, y));
    auto& vga = pc::M().vga;
    vga.RenderIndexed(top, w, h);
    SetStartAddress(36 * 80);
    vga.RenderIndexed(scrolled, w, h);
    SetStartAddress(19200);
    vga.RenderIndexed(end, w, h);
  });
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  for (const auto& [pic, first_row] : {std::pair{&top, 0}, std::pair{&scrolled, 36}, std::pair{&end, 240}}) {
    SCOPED_TRACE(first_row);
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) wrong += (*pic)[size_t(y) * 320 + size_t(x)] != colour(x, y + first_row);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(VgaScanOut, StartAddressOffsetAndLineCompareFollowTheRegisters) {
  testsupport::TestHost host;
  std::vector<uint8_t> pic;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    for (uint32_t o = 0; o < 65536; ++o) pc::PokeB(0xA000, uint16_t(o), uint8_t(o / 320));  // row number
    // Rows 80 addresses (320 bytes) apart, starting at row 10 (address
    // 800); from raster line 100 on (row 50) the picture restarts at 0.
    SetStartAddress(800);
    SetCrtc(0x18, 99);
    SetCrtc(0x07, GetCrtc(0x07) & ~0x10);  // line compare bit 8 (writable despite the protect bit)
    SetCrtc(0x09, 0x01);                   // bit 9 off, two scans per row
    pc::M().vga.RenderIndexed(pic, w, h);
  });
  ASSERT_EQ(h, 200);
  EXPECT_EQ(pic[0], 10);
  EXPECT_EQ(pic[49 * 320 + 5], 59);
  EXPECT_EQ(pic[50 * 320 + 5], 0);
  EXPECT_EQ(pic[199 * 320 + 5], 149);
}

TEST(VgaScanOut, ScanAddressWrapsAt64KAddresses) {
  testsupport::TestHost host;
  std::vector<uint8_t> pic;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetModeX240();
    uint8_t* vram = pc::M().vga.Vram();
    vram[0xFFF0 * 4] = 9;      // plane 0 of the start address
    vram[0xFFFF * 4 + 3] = 8;  // plane 3 of the last address
    vram[0] = 7;               // plane 0 of address 0
    vram[0x40 * 4] = 6;        // row 1 starts 80 addresses on, at 0040h
    SetStartAddress(0xFFF0);
    pc::M().vga.RenderIndexed(pic, w, h);
  });
  EXPECT_EQ(pic[0], 9);
  EXPECT_EQ(pic[63], 8);
  EXPECT_EQ(pic[64], 7);
  EXPECT_EQ(pic[320], 6);
}

TEST(VgaScanOut, Mode12ShowsFourPlanesOfBitsThroughTheAttributePalette) {
  testsupport::TestHost host;
  std::vector<uint8_t> pic, rgb;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetMode(0x12);
    // Colour 6 (planes 1 and 2) in the first pixel of row 479, colour 15 in
    // the last pixel of row 0.
    SetSeq(0x02, 0x06);
    pc::PokeB(0xA000, 479 * 80, 0x80);
    SetSeq(0x02, 0x0F);
    pc::PokeB(0xA000, 79, 0x01);
    pc::M().vga.RenderIndexed(pic, w, h);
    pc::M().vga.RenderRgb(rgb, w, h);
  });
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_EQ(pic[479 * 640], 0x14);  // colour 6 is brown, DAC entry 14h
  EXPECT_EQ(pic[479 * 640 + 1], 0);
  EXPECT_EQ(pic[639], 0x3F);
  EXPECT_EQ(pic[638], 0);
  const size_t brown = size_t(479) * 640 * 3;
  EXPECT_EQ((std::vector<int>{rgb[brown], rgb[brown + 1], rgb[brown + 2]}), (std::vector<int>{170, 85, 0}));
}

TEST(VgaScanOut, ScreenOffShowsBlack) {
  testsupport::TestHost host;
  std::vector<uint8_t> on, off;
  int w = 0, h = 0;
  RunProgram(host, [&] {
    SetMode(0x13);
    pc::MemFill(pc::Far{0xA000, 0}, 15, 64000);
    pc::M().vga.RenderRgb(on, w, h);
    SetSeq(0x01, 0x21);  // clocking mode: screen off
    pc::M().vga.RenderRgb(off, w, h);
  });
  EXPECT_EQ(on[0], 255);
  EXPECT_EQ(off, std::vector<uint8_t>(off.size(), 0));
}

}  // namespace

// The change count lets a host skip rendering a frame: every step that
// changes the picture must move it, and polling, reads and index writes
// that change nothing must leave it standing (or every frame is rendered).
TEST(VgaChanges, EveryPictureChangeMovesTheCountAndReadsDoNot) {
  testsupport::TestHost host;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes_picture;
  };
  const std::vector<Step> steps = {
      {"poll input status", [] { for (int i = 0; i < 10; ++i) inp(0x3DA); }, false},
      {"read video memory", [] { pc::PeekB(0xA000, 5); }, false},
      {"select a DAC entry", [] { outp(0x3C8, 7); }, false},
      {"read back a DAC entry", [] { outp(0x3C7, 7); inp(0x3C9); inp(0x3C9); inp(0x3C9); }, false},
      {"select registers", [] { outp(0x3C4, 1); outp(0x3CE, 5); outp(0x3D4, 0x0C); }, false},
      {"one byte", [] { pc::PokeB(0xA000, 321, 9); }, true},
      {"a block", [] { const uint8_t b[3] = {1, 2, 3}; pc::MemWrite(pc::Far{0xA000, 640}, b, 3); }, true},
      {"a fill", [] { pc::MemFill(pc::Far{0xA000, 3200}, 4, 100); }, true},
      {"a DAC colour", [] { outp(0x3C8, 9); outp(0x3C9, 63); outp(0x3C9, 0); outp(0x3C9, 0); }, true},
      {"the pel mask", [] { outp(0x3C6, 0x07); }, true},
      {"the start address", [] { SetCrtc(0x0C, 0x01); }, true},
      {"screen off", [] { SetSeq(0x01, 0x21); }, true},
      {"screen on", [] { SetSeq(0x01, 0x01); }, true},
      {"a mode set", [] { SetMode(0x13); }, true},
  };
  RunProgram(host, [&] {
    SetMode(0x13);
    for (int i = 0; i < 256; ++i) {
      outp(0x3C8, uint8_t(i));
      outp(0x3C9, uint8_t(i & 63));
      outp(0x3C9, uint8_t((i * 3) & 63));
      outp(0x3C9, uint8_t((i * 7) & 63));
    }
    pc::MemFill(pc::Far{0xA000, 0}, 8, 64000);
    std::vector<uint8_t> before, after;
    int w = 0, h = 0;
    for (const Step& s : steps) {
      const uint64_t count = pc::M().vga.PictureChanges();
      pc::M().vga.RenderRgb(before, w, h);
      s.act();
      pc::M().vga.RenderRgb(after, w, h);
      EXPECT_EQ(before != after, s.changes_picture) << s.what;
      EXPECT_EQ(pc::M().vga.PictureChanges() != count, s.changes_picture) << s.what;
    }
  });
}
