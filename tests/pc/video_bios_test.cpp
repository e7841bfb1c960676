// The video BIOS: INT 10h services as the program calls them, and the
// teletype that standard output goes through in text mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/test_host.h"
#include "pc/pc.h"
#include "pc/video_bios.h"

namespace {

void RunProgram(testsupport::TestHost& host, std::function<void()> body, bool vga = true) {
  pc::MachineConfig cfg;
  cfg.vga = vga;
  pc::Machine m(cfg, host);
  const pc::RunResult r = m.Run(std::move(body));
  ASSERT_EQ(r.end, pc::RunResult::End::kExit);
}

pc::Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::Intr(0x10, r);
  return r;
}

// The character at a cell of the text screen.
char CellAt(int row, int col) { return char(pc::PeekB(0xB800, uint16_t((row * 80 + col) * 2))); }

TEST(VideoBiosCursor, GetCursorAfterPrintingReportsTheColumn) {
  testsupport::TestHost host;
  pc::Registers r;
  int bda_col = -1, bda_row = -1;
  RunProgram(host, [&] {
    pc::Write("Loading");
    r = Int10(0x0300);
    bda_col = pc::PeekB(0x40, 0x50);
    bda_row = pc::PeekB(0x40, 0x51);
  });
  EXPECT_EQ(r.dh(), 0);
  EXPECT_EQ(r.dl(), 7);
  EXPECT_EQ(r.cx, 0x0607);
  EXPECT_EQ(bda_col, 7);
  EXPECT_EQ(bda_row, 0);
  EXPECT_EQ(host.out, "Loading");
  // Printing moves the host's cursor by itself: the host hears no cursor move.
  EXPECT_EQ(host.events, (std::vector<std::string>{"out:Loading"}));
}

TEST(VideoBiosCursor, ShapesOfAnEightLineCellAreScaledToTheSixteenLineCell) {
  const struct {
    uint16_t cx;
    uint16_t crtc;
  } cases[] = {
      {0x0607, 0x0D0E},  // the underline of a CGA cell: the VGA's own underline
      {0x0506, 0x0D0E},
      {0x0007, 0x000F},  // a full block grows to the cell's bottom
      {0x0407, 0x080F},  // the lower half stays the lower half
      {0x0102, 0x0102},  // a cursor within the top four lines is left as it is
      {0x0D0E, 0x0D0E},  // VGA-style values stay
      {0x0700, 0x0700},  // wrapping round with end line 0: as given
      {0x0603, 0x030F},  // wrapping: from the end line to the bottom
      {0x2607, 0x2607},  // the invisible cursor (bit 5) is not touched
      {0x2000, 0x2000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc::EmulatedCursorShape(c.cx, 16, true), c.crtc) << std::hex << c.cx;
    EXPECT_EQ(pc::EmulatedCursorShape(c.cx, 16, false), c.cx) << "emulation off: " << std::hex << c.cx;
    EXPECT_EQ(pc::EmulatedCursorShape(c.cx, 8, true), c.cx) << "an 8-line cell: " << std::hex << c.cx;
  }
}

TEST(VideoBiosCursor, TheCrtcGetsTheScaledShapeAndTheDataAreaTheCallersOne) {
  testsupport::TestHost host;
  uint8_t start = 0, end = 0, start_off = 0;
  uint16_t bda = 0, reported = 0;
  RunProgram(host, [&] {
    Int10(0x0003);
    Int10(0x0100, 0, 0x0607);
    pc::outp(0x3D4, 0x0A);
    start = pc::inp(0x3D5);
    pc::outp(0x3D4, 0x0B);
    end = pc::inp(0x3D5);
    bda = pc::PeekW(0x40, 0x60);
    reported = Int10(0x0300).cx;
    // With emulation turned off (0040:0087 bit 0) the shape goes as given.
    pc::PokeB(0x40, 0x87, uint8_t(pc::PeekB(0x40, 0x87) | 1));
    Int10(0x0100, 0, 0x0607);
    pc::outp(0x3D4, 0x0A);
    start_off = pc::inp(0x3D5);
  });
  EXPECT_EQ(start, 0x0D);
  EXPECT_EQ(end, 0x0E);
  EXPECT_EQ(bda, 0x0607);
  EXPECT_EQ(reported, 0x0607);
  EXPECT_EQ(start_off, 0x06);
}

TEST(VideoBiosTeletype, ControlCharactersWrapAndScroll) {
  struct Case {
    const char* name;
    std::string text;
    int row, col;
  };
  const std::vector<Case> cases = {
      {"carriage return", "abc\r", 0, 0},
      {"line feed keeps the column", "abc\n", 1, 3},
      {"backspace", "abc\b", 0, 2},
      {"backspace at the left edge", "\b\b", 0, 0},
      {"bell does not move", "ab\a", 0, 2},
      {"wrap at 80 columns", std::string(80, 'x'), 1, 0},
      {"wrap then more", std::string(81, 'x'), 1, 1},
      {"scroll keeps the last row", std::string(30, '\n'), 24, 0},
      {"wrap on the last row scrolls", std::string(24, '\n') + std::string(80, 'y'), 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestHost host;
    int row = -1, col = -1;
    RunProgram(host, [&] {
      pc::Write(c.text);
      row = pc::M().video_bios.CursorRow();
      col = pc::M().video_bios.CursorCol();
    });
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(host.out, c.text);  // every byte goes on to the host unchanged
  }
}

TEST(VideoBiosTeletype, TextMemoryShowsThePrintedLinesAndScrollsUp) {
  testsupport::TestHost host;
  std::string top, second_last, last;
  RunProgram(host, [&] {
    pc::WriteLn("first");
    for (int i = 0; i < 23; ++i) pc::WriteLn();
    pc::Write("bottom");  // row 24
    pc::WriteLn();        // scrolls: "first" leaves, "bottom" moves to row 23
    pc::Write("\xF9");    // code page 437 byte, as it is
    for (int c = 0; c < 6; ++c) {
      top += CellAt(0, c);
      second_last += CellAt(23, c);
    }
    last += CellAt(24, 0);
    last += CellAt(24, 1);
  });
  EXPECT_EQ(top, "      ");
  EXPECT_EQ(second_last, "bottom");
  EXPECT_EQ(last, "\xF9 ");
  EXPECT_EQ(host.out.back(), '\xF9');
}

TEST(VideoBiosCursor, SetPositionShapeAndModeAreReportedToTheHost) {
  testsupport::TestHost host;
  pc::Registers get;
  int row_after = -1, col_after = -1;
  RunProgram(host, [&] {
    Int10(0x0100, 0, 0x2607);          // hide the cursor
    Int10(0x0200, 0x0000, 0, 0x0510);  // page 0, row 5, column 16
    pc::Write("ab");
    get = Int10(0x0300);
    Int10(0x0200, 0x0100, 0, 0x0102);  // another page: not the visible cursor
    row_after = pc::M().video_bios.CursorRow();
    col_after = pc::M().video_bios.CursorCol();
    Int10(0x0013);
    Int10(0x0003);
  });
  EXPECT_EQ(get.dh(), 5);
  EXPECT_EQ(get.dl(), 18);
  EXPECT_EQ(get.cx, 0x2607);
  EXPECT_EQ(row_after, 5);
  EXPECT_EQ(col_after, 18);
  EXPECT_EQ(host.events, (std::vector<std::string>{"cursor:2607", "move:5,16", "out:ab", "mode:graphics", "mode:text",
                                                   "clear", "cursor:0607"}));
}

TEST(VideoBiosMode, SetModeHomesTheCursorAndGetModeReportsIt) {
  testsupport::TestHost host;
  pc::Registers text, graphics, kept;
  int row = -1, col = -1;
  RunProgram(host, [&] {
    pc::Write("\r\n\r\nabc");
    Int10(0x0003);
    row = pc::M().video_bios.CursorRow();
    col = pc::M().video_bios.CursorCol();
    text = Int10(0x0F00);
    Int10(0x0013);
    graphics = Int10(0x0F00);
    Int10(0x0093);
    kept = Int10(0x0F00);
  });
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(text.al(), 0x03);
  EXPECT_EQ(text.ah(), 80);
  EXPECT_EQ(graphics.al(), 0x13);
  EXPECT_EQ(graphics.ah(), 40);
  EXPECT_EQ(kept.al(), 0x93);  // bit 7: memory was kept
}

TEST(VideoBiosDisplay, DisplayCombinationAnswersOnlyOnAVga) {
  for (bool vga : {true, false}) {
    SCOPED_TRACE(vga);
    testsupport::TestHost host;
    pc::Registers r;
    RunProgram(host, [&] { r = Int10(0x1A00, 0x1234); }, vga);
    if (vga) {
      EXPECT_EQ(r.al(), 0x1A);
      EXPECT_EQ(r.bl(), 0x08);
    } else {
      EXPECT_EQ(r.ax, 0x1A00);
      EXPECT_EQ(r.bx, 0x1234);
    }
  }
}

TEST(VideoBiosDisplay, VbeCallsAreRefusedAndWriteNothing) {
  testsupport::TestHost host;
  pc::Registers set, info;
  std::vector<uint8_t> block;
  int mode = -1;
  RunProgram(host, [&] {
    uint8_t* buf = pc::DataAlloc(256);
    for (int i = 0; i < 256; ++i) buf[i] = 0xAA;
    const pc::Far f = pc::FarOf(buf);
    set = Int10(0x4F02, 0x0101);
    pc::Registers r;
    r.ax = 0x4F01;
    r.cx = 0x0101;
    r.es = f.seg;
    r.di = f.off;
    pc::Intr(0x10, r);
    info = r;
    block.assign(buf, buf + 256);
    mode = pc::M().vga.Mode();
  });
  EXPECT_EQ(set.ax, 0x4F02);
  EXPECT_EQ(info.ax, 0x4F01);
  EXPECT_EQ(block, std::vector<uint8_t>(256, 0xAA));
  EXPECT_EQ(mode, 0x03);
}

}  // namespace
