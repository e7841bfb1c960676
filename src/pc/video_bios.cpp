#include "pc/video_bios.h"

#include "pc/machine.h"

namespace pc {

namespace {

// BIOS data area (linear addresses).
constexpr uint32_t kBdaMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;
constexpr uint32_t kBdaPageSize = 0x44C;
constexpr uint32_t kBdaPageStart = 0x44E;
constexpr uint32_t kBdaCursor = 0x450;  // 8 pages x (column, row)
constexpr uint32_t kBdaCursorShape = 0x460;
constexpr uint32_t kBdaPage = 0x462;
constexpr uint32_t kBdaCrtcPort = 0x463;
constexpr uint32_t kBdaModeControl = 0x465;
constexpr uint32_t kBdaPalette = 0x466;
constexpr uint32_t kBdaRows = 0x484;  // rows - 1
constexpr uint32_t kBdaCharHeight = 0x485;
constexpr uint32_t kBdaVideoControl = 0x487;  // bit 7: memory kept at the last mode set

constexpr uint16_t kDefaultCursorShape = 0x0607;  // scan lines 6..7 of an 8-line cell
constexpr uint32_t kTextWindow = 0x18000;       // B8000h as an offset from A0000h

struct ModeData {
  uint8_t mode;
  uint16_t columns;
  uint16_t page_size;
  uint8_t rows;
  uint8_t char_height;
  uint8_t mode_control;
  uint8_t palette;
};

constexpr ModeData kModeData[] = {
    {0x00, 40, 0x0800, 25, 16, 0x2C, 0x30}, {0x01, 40, 0x0800, 25, 16, 0x28, 0x30},
    {0x02, 80, 0x1000, 25, 16, 0x2D, 0x30}, {0x03, 80, 0x1000, 25, 16, 0x29, 0x30},
    {0x12, 80, 0x9600, 30, 16, 0x29, 0x30}, {0x13, 40, 0xFA00, 25, 8, 0x29, 0x30},
};

}  // namespace

void VideoBios::Attach(Machine& m) { m_ = &m; }

void VideoBios::Reset() { WriteModeData(0x03); }

void VideoBios::WriteModeData(uint8_t al) {
  const uint8_t mode = al & 0x7F;
  Memory& mem = m_->mem;
  for (const ModeData& d : kModeData) {
    if (d.mode != mode) continue;
    mem.WriteB(kBdaMode, mode);
    mem.WriteW(kBdaColumns, d.columns);
    mem.WriteW(kBdaPageSize, d.page_size);
    mem.WriteW(kBdaPageStart, 0);
    for (uint32_t i = 0; i < 16; ++i) mem.WriteB(kBdaCursor + i, 0);
    mem.WriteW(kBdaCursorShape, kDefaultCursorShape);
    mem.WriteB(kBdaPage, 0);
    mem.WriteW(kBdaCrtcPort, 0x3D4);
    mem.WriteB(kBdaModeControl, d.mode_control);
    mem.WriteB(kBdaPalette, d.palette);
    mem.WriteB(kBdaRows, uint8_t(d.rows - 1));
    mem.WriteW(kBdaCharHeight, d.char_height);
    mem.WriteB(kBdaVideoControl, uint8_t((mem.ReadB(kBdaVideoControl) & 0x7F) | (al & 0x80)));
    return;
  }
}

void VideoBios::SetMode(uint8_t al) {
  if (!m_->vga.SetMode(al)) return;  // a mode this card does not have
  WriteModeData(al);
  SetCursor(0, 0, 0);
  if (!m_->vga.Graphics()) {
    m_->host.TextCleared();
    // The mode set programs the default cursor, which makes it visible.
    m_->host.CursorShape(kDefaultCursorShape);
  }
}

int VideoBios::Columns() const {
  const int c = m_->mem.ReadW(kBdaColumns);
  return c == 0 || c > 255 ? 80 : c;
}

int VideoBios::Rows() const {
  const int r = m_->mem.ReadB(kBdaRows) + 1;
  return r < 2 ? 25 : r;
}

int VideoBios::ActivePage() const { return m_->mem.ReadB(kBdaPage) & 7; }

void VideoBios::GetCursor(int page, int& row, int& col) const {
  col = m_->mem.ReadB(kBdaCursor + uint32_t(page & 7) * 2);
  row = m_->mem.ReadB(kBdaCursor + uint32_t(page & 7) * 2 + 1);
}

void VideoBios::SetCursor(int page, int row, int col) {
  page &= 7;
  m_->mem.WriteB(kBdaCursor + uint32_t(page) * 2, uint8_t(col));
  m_->mem.WriteB(kBdaCursor + uint32_t(page) * 2 + 1, uint8_t(row));
  if (page != ActivePage()) return;
  // The CRTC's cursor location counts character cells from the start of
  // video memory.
  const uint16_t port = m_->mem.ReadW(kBdaCrtcPort);
  const uint32_t cell = m_->mem.ReadW(kBdaPageStart) / 2u + uint32_t(row) * uint32_t(Columns()) + uint32_t(col);
  m_->vga.Out(port, 0x0E);
  m_->vga.Out(uint16_t(port + 1), uint8_t(cell >> 8));
  m_->vga.Out(port, 0x0F);
  m_->vga.Out(uint16_t(port + 1), uint8_t(cell));
}

int VideoBios::CursorRow() const {
  int row, col;
  GetCursor(ActivePage(), row, col);
  return row;
}

int VideoBios::CursorCol() const {
  int row, col;
  GetCursor(ActivePage(), row, col);
  return col;
}

uint16_t EmulatedCursorShape(uint16_t cx, uint8_t char_height, bool emulate) {
  uint8_t first = uint8_t(cx >> 8), last = uint8_t(cx);
  // Shapes with bits 5..7 set (the invisible cursor, 2607h) and cells of
  // at most 8 lines go to the CRTC as they are.
  if (!emulate || (first & 0xE0) != 0 || (last & 0xE0) != 0 || char_height <= 8) return cx;
  const uint8_t bottom = uint8_t(char_height - 1);
  if (last < first) {
    // A cursor that wraps round the cell: from its end line to the bottom.
    if (last == 0) return cx;
    first = last;
    last = bottom;
  } else if (last > 3) {
    // Lines counted in an 8-line cell: a cursor near its bottom keeps its
    // height there; a tall one from above the middle grows to the bottom,
    // one from below it becomes the lower half.
    if (first + 2 < last) {
      if (first > 2) first = uint8_t((bottom + 1) / 2);
      last = bottom;
    } else {
      first = uint8_t(first - last + bottom);
      last = bottom;
      if (bottom > 0x0C) {  // the VGA's 16-line cell keeps the bottom line free
        --first;
        --last;
      }
    }
  }
  return uint16_t(first << 8 | last);
}

void VideoBios::Int10(Registers& r) {
  switch (r.ah()) {
    case 0x00: SetMode(r.al()); break;
    case 0x01:
      m_->mem.WriteW(kBdaCursorShape, r.cx);
      {
        // The data area keeps the caller's shape; the CRTC gets it scaled
        // to the character cell (cursor emulation).
        const uint16_t shape = EmulatedCursorShape(r.cx, m_->mem.ReadB(kBdaCharHeight),
                                                   (m_->mem.ReadB(kBdaVideoControl) & 0x01) == 0);
        const uint16_t port = m_->mem.ReadW(kBdaCrtcPort);
        m_->vga.Out(port, 0x0A);
        m_->vga.Out(uint16_t(port + 1), uint8_t(shape >> 8));  // bit 5: cursor off
        m_->vga.Out(port, 0x0B);
        m_->vga.Out(uint16_t(port + 1), uint8_t(shape));
      }
      m_->host.CursorShape(r.cx);
      break;
    case 0x02: {
      const int page = r.bh() & 7;
      SetCursor(page, r.dh(), r.dl());
      if (page == ActivePage()) m_->host.CursorMoved(r.dh(), r.dl());
      break;
    }
    case 0x03: {
      int row, col;
      GetCursor(r.bh(), row, col);
      r.dh() = uint8_t(row);
      r.dl() = uint8_t(col);
      r.cx = m_->mem.ReadW(kBdaCursorShape);
      break;
    }
    case 0x0E: {
      const uint8_t c = r.al();
      Tty(&c, 1);
      break;
    }
    case 0x0F:
      r.al() = uint8_t(m_->mem.ReadB(kBdaMode) | (m_->mem.ReadB(kBdaVideoControl) & 0x80));
      r.ah() = uint8_t(Columns());
      r.bh() = uint8_t(ActivePage());
      break;
    case 0x1A:
      // Read display combination: a VGA with a colour monitor, no second
      // display. Without a VGA the function is not there and nothing changes.
      if (r.al() == 0x00 && m_->config.vga) {
        r.al() = 0x1A;
        r.bl() = 0x08;
        r.bh() = 0x00;
      }
      break;
    case 0x4F:
      // VBE: this card has none, so AX does not come back as 004Fh and no
      // mode information is written.
      break;
    default: break;  // services the program never calls: registers unchanged
  }
}

void VideoBios::ScrollUp() {
  const int cols = Columns(), rows = Rows();
  const uint32_t base = kTextWindow + m_->mem.ReadW(kBdaPageStart);
  const uint32_t line = uint32_t(cols) * 2;
  const uint32_t bytes = line * uint32_t(rows - 1);
  Vga& vga = m_->vga;
  int row, col;
  GetCursor(ActivePage(), row, col);
  // The new line takes the attribute under the cursor on the last row.
  const uint8_t attr = vga.MemRead(base + bytes + uint32_t(col) * 2 + 1);
  for (uint32_t i = 0; i < bytes; ++i) vga.MemWrite(base + i, vga.MemRead(base + line + i));
  for (uint32_t i = 0; i < line; i += 2) {
    vga.MemWrite(base + bytes + i, 0x20);
    vga.MemWrite(base + bytes + i + 1, attr);
  }
}

void VideoBios::Tty(const uint8_t* data, size_t n) {
  if (n == 0) return;
  m_->bios.ended_enter_read = false;  // a new question may take the Enter of ended input
  m_->host.Stdout(data, n);
  const int cols = Columns(), rows = Rows();
  const int page = ActivePage();
  const bool text = !m_->vga.Graphics();
  int row, col;
  GetCursor(page, row, col);
  if (row >= rows) row = rows - 1;
  if (col >= cols) col = cols - 1;
  auto next_line = [&] {
    if (++row >= rows) {
      row = rows - 1;
      SetCursor(page, row, col);
      if (text) ScrollUp();
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = data[i];
    switch (c) {
      case 0x07: break;  // the bell moves nothing
      case 0x08:
        if (col > 0) --col;
        break;
      case 0x0D: col = 0; break;
      case 0x0A: next_line(); break;
      default:
        if (text) {
          const uint32_t cell = uint32_t(row) * uint32_t(cols) + uint32_t(col);
          m_->vga.MemWrite(kTextWindow + m_->mem.ReadW(kBdaPageStart) + cell * 2, c);
        }
        if (++col >= cols) {
          col = 0;
          next_line();
        }
        break;
    }
  }
  SetCursor(page, row, col);
}

}  // namespace pc
