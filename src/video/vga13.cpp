#include "video/vga13.h"

#include "pc/pc.h"
#include "pc/ports.h"

namespace video {

const pc::Far DrawTarget{kScreenSegment, 0};
uint8_t* ModeInfo = nullptr;
uint8_t VesaModeActive = 0;

namespace {

constexpr uint16_t kModeInfoSize = 256;

void PutWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

struct StandardMode {
  uint8_t mode;
  uint16_t x_resolution, y_resolution, bytes_per_line;
  uint8_t bits_per_pixel, memory_model;
  uint16_t segment;
};

// What the program records for the standard modes it knows.
constexpr StandardMode kStandardModes[] = {
    {0x01, 80, 25, 160, 4, 0, 0xB800},  {0x02, 80, 25, 160, 4, 0, 0xB800},
    {0x03, 80, 25, 160, 4, 0, 0xB800},  {0x07, 80, 25, 160, 1, 0, 0xB000},
    {0x0D, 320, 200, 40, 4, 3, 0xA000}, {0x0E, 640, 200, 80, 4, 3, 0xA000},
    {0x10, 640, 350, 80, 4, 3, 0xA000}, {0x12, 640, 480, 80, 4, 3, 0xA000},
    {0x13, 320, 200, 320, 8, 4, 0xA000},
};

}  // namespace

void InitVideo() { ModeInfo = pc::DataAlloc(kModeInfoSize); }

void WaitRetrace() {
  // Input status 1 lies 6 above the CRT controller's index port, whose
  // address the BIOS keeps at 0040h:0063h.
  const uint16_t crtc = pc::PeekW(0x40, 0x63);
  const uint16_t status = uint16_t((crtc & 0xFF00) | uint8_t(crtc + 6));
  while ((pc::inp(status) & 0x08) == 0) pc::Idle();
}

void ClearScreen(uint8_t colour) { pc::MemFill(pc::Far{kScreenSegment, 0}, colour, 0x10000); }

void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::outp(pc::port::kVgaDacWriteIndex, index);
  pc::outp(pc::port::kVgaDacData, red);
  pc::outp(pc::port::kVgaDacData, green);
  pc::outp(pc::port::kVgaDacData, blue);
}

void FillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
  if (x2 < x1) return;
  const uint16_t width = uint16_t(x2 - x1);
  uint16_t offset = ScreenOffset(x1, y1);
  for (uint16_t y = y1; y < y2; ++y) {
    pc::MemFill(pc::Far{kScreenSegment, offset}, colour, width);
    offset = uint16_t(offset + kScreenWidth);
  }
}

void BlitGlyph5x11(uint16_t x, uint16_t y, const uint8_t* source) {
  uint16_t offset = ScreenOffset(x, y);
  for (int row = 0; row < 11; ++row) {
    pc::MemWrite(pc::Far{kScreenSegment, offset}, source + row * 5, 5);
    offset = uint16_t(offset + kScreenWidth);
  }
}

void PutPixel(uint16_t x, uint16_t y, uint8_t colour) {
  pc::PokeB(DrawTarget.seg, uint16_t(DrawTarget.off + ScreenOffset(x, y)), colour);
}

void GetVesaModeInfo(uint16_t mode) {
  if (ModeInfo == nullptr) InitVideo();
  const pc::Far info = pc::FarOf(ModeInfo);
  pc::Registers r;
  r.ax = 0x4F01;
  r.cx = mode;
  r.es = info.seg;
  r.di = info.off;
  pc::Intr(0x10, r);
}

bool SetVideoMode(uint16_t mode) {
  if (ModeInfo == nullptr) InitVideo();
  VesaModeActive = 1;
  if (mode >= 0x100) {
    pc::Registers r;
    r.ax = 0x4F02;
    r.bx = mode;
    pc::Intr(0x10, r);
    if (r.ax != 0x004F) return false;
    GetVesaModeInfo(mode);
    return true;
  }
  pc::Registers r;
  r.ax = uint8_t(mode);  // AH = 0: set mode
  pc::Intr(0x10, r);
  PutWord(ModeInfo + 4, 64);       // WinGranularity, KB
  VesaModeActive = 0;
  PutWord(ModeInfo + 8, 0xA000);   // WinASegment
  for (const StandardMode& m : kStandardModes) {
    if (m.mode != mode) continue;
    PutWord(ModeInfo + 18, m.x_resolution);
    PutWord(ModeInfo + 20, m.y_resolution);
    PutWord(ModeInfo + 16, m.bytes_per_line);
    ModeInfo[25] = m.bits_per_pixel;
    ModeInfo[27] = m.memory_model;
    PutWord(ModeInfo + 8, m.segment);
    return true;
  }
  return false;
}

}  // namespace video
