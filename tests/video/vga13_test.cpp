// Mode 13h primitives and the mode switch.
#include <gtest/gtest.h>

#include <vector>

#include "pc/pc.h"
#include "support/support.h"
#include "video/vga13.h"

namespace {

// The 64 KB A000h window after `draw` has run in mode 13h on a screen of 0xEE.
std::vector<uint8_t> Window(const std::function<void()>& draw) {
  testsupport::Run run;
  std::vector<uint8_t> window(0x10000);
  run.Go([&] {
    video::InitVideo();
    video::SetVideoMode(0x13);
    pc::MemFill(pc::Far{0xA000, 0}, 0xEE, 0x10000);
    draw();
    pc::MemRead(window.data(), pc::Far{0xA000, 0}, 0x10000);
  });
  return window;
}

int CountNot(const std::vector<uint8_t>& w, uint8_t background, size_t from = 0, size_t to = 64000) {
  int n = 0;
  for (size_t i = from; i < to; ++i) n += w[i] != background;
  return n;
}

TEST(Mode13h, FillRectIsHalfOpen) {
  struct Case {
    uint16_t x1, y1, x2, y2;
    int pixels;
  };
  for (const Case c : {Case{0, 0, 320, 200, 64000}, Case{10, 10, 11, 11, 1}, Case{10, 10, 10, 50, 0},
                       Case{10, 50, 20, 50, 0}, Case{10, 60, 20, 50, 0}, Case{20, 10, 10, 50, 0},
                       Case{0, 0, 320, 120, 320 * 120}, Case{117, 75, 253, 87, 136 * 12}}) {
    const auto w = Window([&] { video::FillRect(c.x1, c.y1, c.x2, c.y2, 7); });
    EXPECT_EQ(CountNot(w, 0xEE), c.pixels) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(CountNot(w, 0xEE, 64000, 0x10000), 0);
    if (c.pixels > 0) {
      EXPECT_EQ(w[c.y1 * 320 + c.x1], 7);
      EXPECT_EQ(w[(c.y2 - 1) * 320 + c.x2 - 1], 7);
    }
  }
}

TEST(Mode13h, ClearScreenFillsTheWholeWindow) {
  const auto w = Window([] { video::ClearScreen(3); });
  EXPECT_EQ(CountNot(w, 3, 0, 0x10000), 0);  // the 1,536 bytes past 64,000 too
}

TEST(Mode13h, PutPixelAndGlyphBlit) {
  std::vector<uint8_t> glyph(55);
  for (int i = 0; i < 55; ++i) glyph[i] = uint8_t(i);  // colour 0 included
  const auto w = Window([&] {
    video::PutPixel(319, 199, 9);
    video::BlitGlyph5x11(100, 20, glyph.data());
  });
  EXPECT_EQ(w[63999], 9);
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(w[(20 + r) * 320 + 100 + c], r * 5 + c) << r << "," << c;
  EXPECT_EQ(CountNot(w, 0xEE), 56);
}

TEST(Mode13h, SetDacColourWritesIndexThenComponents) {
  testsupport::Run run;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  auto record = [&](uint16_t p, uint8_t v) { writes.emplace_back(p, v); };
  run.machine().MapPorts(0x3C8, 0x3C9, [](uint16_t) { return uint8_t(0); }, record);
  run.Go([] { video::SetDacColour(200, 1, 2, 3); });
  EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x3C8, 200}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}}));
}

TEST(VideoMode, RecordsStandardModesAndRefusesOthers) {
  struct Case {
    uint16_t mode;
    bool result;
    uint16_t x, y, line, segment;
    uint8_t bits, model;
  };
  const Case cases[] = {
      {0x03, true, 80, 25, 160, 0xB800, 4, 0},
      {0x13, true, 320, 200, 320, 0xA000, 8, 4},
      {0x12, true, 640, 480, 80, 0xA000, 4, 3},
      {0x07, true, 80, 25, 160, 0xB000, 1, 0},
  };
  for (const Case& c : cases) {
    testsupport::Run run;
    bool result = false;
    std::vector<uint8_t> info;
    uint8_t vesa = 9;
    run.Go([&] {
      video::InitVideo();
      result = video::SetVideoMode(c.mode);
      info.assign(video::ModeInfo, video::ModeInfo + 256);
      vesa = video::VesaModeActive;
    });
    auto word = [&](int at) { return uint16_t(info[at] | (info[at + 1] << 8)); };
    EXPECT_EQ(result, c.result) << c.mode;
    EXPECT_EQ(word(4), 64);
    EXPECT_EQ(word(8), c.segment);
    EXPECT_EQ(word(16), c.line);
    EXPECT_EQ(word(18), c.x);
    EXPECT_EQ(word(20), c.y);
    EXPECT_EQ(info[25], c.bits);
    EXPECT_EQ(info[27], c.model);
    EXPECT_EQ(vesa, 0);
  }
}

TEST(VideoMode, ModeZeroIsSetButReportedAsUnknownAndVbeIsRefused) {
  testsupport::Run run;
  bool mode0 = true, vbe = true;
  uint8_t vesa_after_vbe = 0;
  uint8_t bios_mode = 0xFF;
  uint16_t segment = 0;
  run.Go([&] {
    video::InitVideo();
    video::SetVideoMode(0x13);
    mode0 = video::SetVideoMode(0x00);
    bios_mode = pc::M().vga.Mode();
    segment = uint16_t(video::ModeInfo[8] | (video::ModeInfo[9] << 8));
    vbe = video::SetVideoMode(0x101);
    vesa_after_vbe = video::VesaModeActive;
  });
  EXPECT_FALSE(mode0);
  EXPECT_EQ(bios_mode, 0x00);
  EXPECT_EQ(segment, 0xA000);
  EXPECT_FALSE(vbe);
  EXPECT_EQ(vesa_after_vbe, 1);
}

TEST(WaitRetrace, ReturnsAtOnceDuringRetraceAndOtherwiseWaitsForIt) {
  testsupport::Run run;
  pc::Time first_wait = -1, second_wait = -1;
  int reads = 0;
  // A stand-in status port whose retrace bit is set from 5 ms on.
  run.machine().MapPorts(0x3DA, 0x3DA, [&](uint16_t) {
    ++reads;
    return uint8_t(pc::M().Now() >= 5 * pc::kMillisecond ? 0x08 : 0x00);
  }, [](uint16_t, uint8_t) {});
  run.machine().sched.Set(run.machine().sched.Add("tick", [](pc::Time) {}), 6 * pc::kMillisecond);
  run.Go([&] {
    pc::PokeW(0x40, 0x63, 0x3D4);
    video::WaitRetrace();
    first_wait = pc::M().Now();
    const int before = reads;
    video::WaitRetrace();
    second_wait = pc::M().Now();
    reads -= before;
  });
  EXPECT_GE(first_wait, 5 * pc::kMillisecond);
  EXPECT_EQ(second_wait, first_wait);
  EXPECT_EQ(reads, 1);
}

}  // namespace
