#include "memory/xms.h"

#include "pc/pc.h"
#include "video/vga13.h"

namespace memory {

pc::Far XmsEntry{};
uint8_t XmsLastError = 0;
uint32_t NextXmsOffset = 1;
uint16_t XmsHandle = 0;

namespace {

// The XMS move descriptor: length (4), source handle (2), source offset (4),
// destination handle (2), destination offset (4). With handle 0 an offset is
// a real-mode address, offset in the low word and segment in the high word.
constexpr uint32_t kMoveBlockSize = 16;
uint8_t* XmsMoveBlock = nullptr;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}
uint32_t RealModeAddress(pc::Far p) { return (uint32_t(p.seg) << 16) | p.off; }

// Calls driver function `function` with the registers given; false when no
// driver is there or the driver answered AX = 0 (its code is then in
// XmsLastError).
bool CallDriver(uint8_t function, pc::Registers& r) {
  XmsLastError = 0;
  if (XmsEntry.IsNull() && !XmsDetect()) return false;
  r.ah() = function;
  pc::CallFar(XmsEntry, r);
  if (r.ax == 0) {
    XmsLastError = r.bl();
    return false;
  }
  return true;
}

bool Move(uint32_t length, uint16_t source_handle, uint32_t source_offset, uint16_t dest_handle,
          uint32_t dest_offset) {
  if (XmsMoveBlock == nullptr) XmsMoveBlock = pc::DataAlloc(kMoveBlockSize);
  Put32(XmsMoveBlock + 0, length);
  Put16(XmsMoveBlock + 4, source_handle);
  Put32(XmsMoveBlock + 6, source_offset);
  Put16(XmsMoveBlock + 10, dest_handle);
  Put32(XmsMoveBlock + 12, dest_offset);
  const pc::Far descriptor = pc::FarOf(XmsMoveBlock);
  pc::Registers r;
  r.ds = descriptor.seg;
  r.si = descriptor.off;
  return CallDriver(0x0B, r);
}

}  // namespace

void ResetXmsState() {
  XmsEntry = pc::Far{};
  XmsLastError = 0;
  NextXmsOffset = 1;
  XmsHandle = 0;
  XmsMoveBlock = nullptr;
}

void InitXms() {
  XmsEntry = pc::Far{};
  XmsLastError = 0;
  NextXmsOffset = 1;
  XmsMoveBlock = pc::DataAlloc(kMoveBlockSize);
}

bool XmsDetect() {
  pc::Registers r;
  r.ax = 0x4300;
  pc::Intr(0x2F, r);
  if (r.al() == 0x80) {
    pc::Registers e;
    e.ax = 0x4310;
    pc::Intr(0x2F, e);
    XmsEntry = pc::Far{e.es, e.bx};
  }
  return XmsEntry.seg != 0;
}

uint16_t XmsQueryFree() {
  pc::Registers r;
  // Function 08h reports success in AX itself: 0 KB free reads as failure.
  if (!CallDriver(0x08, r)) return 0;
  return r.ax;
}

uint16_t XmsAllocate(uint16_t size_kb) {
  pc::Registers r;
  r.dx = size_kb;
  if (!CallDriver(0x09, r)) return 0;
  return r.dx;
}

bool XmsRelease(uint16_t handle) {
  pc::Registers r;
  r.dx = handle;
  return CallDriver(0x0A, r);
}

bool XmsCopyIn(pc::Far source, uint32_t length, uint16_t handle, uint32_t dest_offset) {
  return Move(length, 0, RealModeAddress(source), handle, dest_offset);
}

bool XmsCopyOut(uint16_t handle, uint32_t source_offset, uint32_t length, pc::Far dest) {
  return Move(length, handle, source_offset, 0, RealModeAddress(dest));
}

void ParkImage(assets::ImageRecord& image, uint16_t handle) {
  if (image.XmsOffset != 0) return;
  image.XmsOffset = NextXmsOffset;
  const uint16_t allocated = image.Size;  // the buffer's size as loaded
  if (image.Size & 1) image.Size = uint16_t(image.Size + 1);  // moves need even lengths
  if (image.Pixels != nullptr) {
    XmsCopyIn(pc::FarOf(image.Pixels), image.Size, handle, NextXmsOffset);
  }
  NextXmsOffset += image.Size;
  if (image.Pixels != nullptr) pc::FreeMem(image.Pixels, allocated);
  image.Pixels = nullptr;
}

void FetchImage(assets::ImageRecord& image, uint16_t handle) {
  if (image.XmsOffset == 0 || image.Size == 0) return;
  image.Pixels = pc::GetMem(image.Size);
  XmsCopyOut(handle, image.XmsOffset, image.Size, pc::FarOf(image.Pixels));
}

void DrawImageFromXms(uint16_t x, uint16_t y, const assets::ImageRecord& image, uint16_t handle) {
  if (image.Size == 0) return;
  uint8_t* buffer = pc::GetMem(image.Size);
  XmsCopyOut(handle, image.XmsOffset, image.Size, pc::FarOf(buffer));
  // Rows as DrawImage copies them; a record whose Size does not cover its
  // Width x Height (a damaged picture) draws only the rows the buffer holds.
  const uint32_t rows_held = image.Width == 0 ? 0 : image.Size / image.Width;
  const uint32_t rows = image.Height < rows_held ? image.Height : rows_held;
  uint16_t offset = video::ScreenOffset(x, y);
  for (uint32_t row = 0; row < rows; ++row) {
    pc::MemWrite(pc::Far{video::kScreenSegment, offset}, buffer + row * image.Width, image.Width);
    offset = uint16_t(offset + video::kScreenWidth);
  }
  pc::FreeMem(buffer, image.Size);
}

}  // namespace memory
