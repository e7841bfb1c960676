#include "pc/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/ports.h"
#include "pc/machine.h"

namespace pc {

namespace {

// The register values the BIOS programs for a mode: miscellaneous output,
// sequencer 00h..04h, CRTC 00h..18h, graphics controller 00h..08h and
// attribute controller 00h..14h.
struct ModeTable {
  uint8_t misc;
  uint8_t seq[5];
  uint8_t crtc[0x19];
  uint8_t gc[9];
  uint8_t attr[0x15];
};

// 40 x 25 text, 9-dot characters at half the 28 MHz clock, 400 lines.
constexpr ModeTable kText40 = {
    0x67,
    {0x03, 0x08, 0x03, 0x00, 0x02},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
     0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

// 80 x 25 text, 9-dot characters at 28 MHz, 400 lines (mode 03h).
constexpr ModeTable kText80 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
     0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

// 640 x 480, 16 colours in four planes, 480 lines (mode 12h).
constexpr ModeTable kMode12 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
     0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
};

// 320 x 200, 256 colours, chain-4, each row scanned twice: 400 lines
// (mode 13h).
constexpr ModeTable kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
     0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

const ModeTable* TableFor(uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01: return &kText40;
    case 0x02:
    case 0x03: return &kText80;
    case 0x12: return &kMode12;
    case 0x13: return &kMode13;
    default: return nullptr;
  }
}

// The 64 colours of the EGA layout: bits 2, 1, 0 give two thirds of red,
// green, blue; bits 5, 4, 3 one third.
void Ega64(int i, uint8_t rgb[3]) {
  rgb[0] = uint8_t(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
  rgb[1] = uint8_t(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
  rgb[2] = uint8_t(42 * (i & 1) + 21 * ((i >> 3) & 1));
}

// The text and 16-colour palette: the 64 EGA colours, the rest black.
std::array<uint8_t, 768> TextPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 64; ++i) Ega64(i, &p[size_t(i) * 3]);
  return p;
}

// The default 256-colour palette: the 16 EGA colours as the attribute
// palette shows them, 16 greys, then nine rings of 24 hues (three
// brightnesses at three saturations each), then 8 black entries.
std::array<uint8_t, 768> DefaultPalette256() {
  std::array<uint8_t, 768> p{};
  static constexpr uint8_t kAttr16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) Ega64(kAttr16[i], &p[size_t(i) * 3]);
  static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[size_t(16 + i) * 3] = p[size_t(16 + i) * 3 + 1] = p[size_t(16 + i) * 3 + 2] = kGreys[i];
  // Each ring steps through five levels from its minimum to its maximum.
  static constexpr uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  int e = 32;
  for (const auto& L : kLevels) {
    const uint8_t lo = L[0], hi = L[4];
    for (int i = 0; i < 24; ++i, ++e) {
      uint8_t r, g, b;
      if (i <= 4) {  // blue, red rising
        r = L[i], g = lo, b = hi;
      } else if (i <= 8) {  // magenta, blue falling
        r = hi, g = lo, b = L[8 - i];
      } else if (i <= 12) {  // red, green rising
        r = hi, g = L[i - 8], b = lo;
      } else if (i <= 16) {  // yellow, red falling
        r = L[16 - i], g = hi, b = lo;
      } else if (i <= 20) {  // green, blue rising
        r = lo, g = hi, b = L[i - 16];
      } else {  // cyan, green falling
        r = lo, g = L[24 - i], b = hi;
      }
      p[size_t(e) * 3] = r;
      p[size_t(e) * 3 + 1] = g;
      p[size_t(e) * 3 + 2] = b;
    }
  }
  return p;
}

uint8_t Scale6To8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

}  // namespace

void Vga::Attach(Machine& m) {
  m_ = &m;
  timer_ = m.sched.Add("vga-retrace", [this](Time due) { OnEdge(due); });
  auto in = [this](uint16_t p) { return In(p); };
  auto out = [this](uint16_t p, uint8_t v) { Out(p, v); };
  m.MapPorts(port::kMdaCrtcIndex, port::kMdaCrtcData, in, out);
  m.MapPorts(port::kMdaInputStatus, port::kMdaInputStatus, in, out);
  m.MapPorts(port::kVgaFirst, port::kVgaLast, in, out);
  m.MapPorts(port::kVgaCrtcIndex, port::kVgaCrtcData, in, out);
  m.MapPorts(port::kVgaInputStatus, port::kVgaInputStatus, in, out);
}

void Vga::Reset() {
  ++changes_;
  std::memset(vram_.data(), 0, vram_.size());
  feature_ = 0;
  seq_.fill(0);
  crtc_.fill(0);
  gc_.fill(0);
  attr_.fill(0);
  seq_index_ = crtc_index_ = gc_index_ = 0;
  in_mode_set_ = true;  // the power-on mode set tells the host nothing
  SetMode(0x03);
  in_mode_set_ = false;
  graphics_reported_ = Graphics();
  retraces_ = 0;
  last_retrace_ = m_->sched.Now();
  StartTiming();
}

bool Vga::SetMode(uint8_t mode) {
  const uint8_t number = mode & 0x7F;
  const ModeTable* t = TableFor(number);
  if (t == nullptr) return false;
  ++changes_;
  const bool was_in_mode_set = in_mode_set_;
  in_mode_set_ = true;

  misc_ = t->misc;
  std::copy(std::begin(t->seq), std::end(t->seq), seq_.begin());
  std::copy(std::begin(t->crtc), std::end(t->crtc), crtc_.begin());
  std::copy(std::begin(t->gc), std::end(t->gc), gc_.begin());
  std::copy(std::begin(t->attr), std::end(t->attr), attr_.begin());
  attr_index_ = 0x20;
  attr_flip_data_ = false;
  latch_.fill(0);
  UpdateWritePath();

  dac_ = number == 0x13 ? DefaultPalette256() : TextPalette();
  pel_mask_ = 0xFF;
  dac_write_index_ = dac_read_index_ = 0;
  dac_write_step_ = dac_read_step_ = 0;
  dac_state_ = 0;

  if ((mode & 0x80) == 0) {
    if (number == 0x13) {
      // The BIOS clears the 64 KB window through chain-4.
      std::fill(vram_.begin(), vram_.begin() + 0x10000, 0);
    } else if (number == 0x12) {
      // All four planes of 64 KB.
      std::fill(vram_.begin(), vram_.end(), 0);
    } else {
      // Blanks (20h) in light grey on black (07h).
      for (uint32_t i = 0; i < kTextRamSize; i += 2) {
        text_[i] = 0x20;
        text_[i + 1] = 0x07;
      }
    }
  }
  mode_ = number;
  in_mode_set_ = was_in_mode_set;
  CheckGraphicsChange();
  return true;
}

void Vga::CheckGraphicsChange() {
  if (in_mode_set_ || Graphics() == graphics_reported_) return;
  graphics_reported_ = Graphics();
  m_->host.VideoModeChanged(*m_, graphics_reported_);
}

void Vga::UpdateWritePath() {
  simple_write_ = (gc_[5] & 0x03) == 0 && (gc_[1] & 0x0F) == 0 && (gc_[3] & 0x1F) == 0 && gc_[8] == 0xFF;
  const bool chained_all_planes = Graphics() && simple_write_ && (seq_[4] & 0x08) && (seq_[2] & 0x0F) == 0x0F;
  const int map = (gc_[6] >> 2) & 3;  // the windows at A0000h: 128 KB or 64 KB
  linear_end_ = !chained_all_planes ? 0 : map == 0 ? 0x20000 : map == 1 ? 0x10000 : 0;
}

// ---- CPU access to video memory -------------------------------------------

bool Vga::Window(uint32_t off, uint32_t& rel) const {
  switch ((gc_[6] >> 2) & 3) {
    case 0:  // A0000h..BFFFFh
      if (off >= 0x20000) return false;
      rel = off;
      return true;
    case 1:  // A0000h..AFFFFh
      if (off >= 0x10000) return false;
      rel = off;
      return true;
    case 2:  // B0000h..B7FFFh
      if (off < 0x10000 || off >= 0x18000) return false;
      rel = off - 0x10000;
      return true;
    default:  // B8000h..BFFFFh
      if (off < 0x18000 || off >= 0x20000) return false;
      rel = off - 0x18000;
      return true;
  }
}

uint8_t Vga::MemRead(uint32_t off) {
  uint32_t rel;
  if (!Window(off, rel)) return 0xFF;
  if (!Graphics()) return text_[rel & (kTextRamSize - 1)];
  uint32_t a;
  int plane;
  if (seq_[4] & 0x08) {  // chain-4: the low two bits choose the plane
    a = (rel >> 2) & 0xFFFF;
    plane = int(rel & 3);
  } else if ((seq_[4] & 0x04) == 0) {  // odd/even: bit 0 chooses plane 0/1 or 2/3
    a = rel & 0xFFFE;
    plane = int((gc_[4] & 2) | (rel & 1));
  } else {
    a = rel & 0xFFFF;
    plane = gc_[4] & 3;
  }
  const uint8_t* p = &vram_[size_t(a) * 4];
  std::memcpy(latch_.data(), p, 4);
  if ((gc_[5] & 0x08) == 0) return latch_[size_t(plane)];
  // Read mode 1: a bit is set where every plane that counts matches the
  // colour compare value.
  uint8_t result = 0xFF;
  for (int i = 0; i < 4; ++i) {
    if ((gc_[7] >> i) & 1) result &= uint8_t(~(latch_[size_t(i)] ^ (((gc_[2] >> i) & 1) ? 0xFF : 0x00)));
  }
  return result;
}

void Vga::WritePlanes(uint32_t a, uint8_t plane_enable, uint8_t v) {
  uint8_t* p = &vram_[size_t(a) * 4];
  if (simple_write_) {
    if (plane_enable & 1) p[0] = v;
    if (plane_enable & 2) p[1] = v;
    if (plane_enable & 4) p[2] = v;
    if (plane_enable & 8) p[3] = v;
    return;
  }
  const int write_mode = gc_[5] & 3;
  const int rotate = gc_[3] & 7;
  const int op = (gc_[3] >> 3) & 3;
  const uint8_t rotated = uint8_t((v >> rotate) | (v << ((8 - rotate) & 7)));
  for (int i = 0; i < 4; ++i) {
    const uint8_t bit = uint8_t(1 << i);
    if ((plane_enable & bit) == 0) continue;
    const uint8_t latch = latch_[size_t(i)];
    if (write_mode == 1) {  // the latches as they were read
      p[i] = latch;
      continue;
    }
    uint8_t data;
    uint8_t mask = gc_[8];
    if (write_mode == 0) {
      data = (gc_[1] & bit) ? ((gc_[0] & bit) ? 0xFF : 0x00) : rotated;
    } else if (write_mode == 2) {
      data = (v & bit) ? 0xFF : 0x00;
    } else {
      data = (gc_[0] & bit) ? 0xFF : 0x00;
      mask &= rotated;
    }
    switch (op) {
      case 1: data &= latch; break;
      case 2: data |= latch; break;
      case 3: data ^= latch; break;
      default: break;
    }
    p[i] = uint8_t((data & mask) | (latch & ~mask));
  }
}

void Vga::MemWriteSlow(uint32_t off, uint8_t v) {
  ++changes_;
  uint32_t rel;
  if (!Window(off, rel)) return;
  if (!Graphics()) {
    text_[rel & (kTextRamSize - 1)] = v;
    return;
  }
  const uint8_t mask = seq_[2];
  if (seq_[4] & 0x08) {
    WritePlanes((rel >> 2) & 0xFFFF, uint8_t(mask & (1 << (rel & 3))), v);
  } else if ((seq_[4] & 0x04) == 0) {
    WritePlanes(rel & 0xFFFE, uint8_t(mask & ((rel & 1) ? 0x0A : 0x05)), v);
  } else {
    WritePlanes(rel & 0xFFFF, uint8_t(mask & 0x0F), v);
  }
}

void Vga::MemWriteBlockSlow(uint32_t off, const uint8_t* src, uint32_t n) {
  ++changes_;
  uint32_t rel, last;
  if (n == 0) return;
  if (Graphics() && simple_write_ && Window(off, rel) && Window(off + n - 1, last)) {
    const uint8_t mask = seq_[2] & 0x0F;
    if ((seq_[4] & 0x08) && mask == 0x0F && rel + n <= kVramSize) {
      std::memcpy(&vram_[rel], src, n);  // chained offsets are the linear bytes
      return;
    }
    if ((seq_[4] & 0x0C) == 0x04) {  // planar
      for (uint32_t i = 0; i < n; ++i) WritePlanes((rel + i) & 0xFFFF, mask, src[i]);
      return;
    }
  }
  for (uint32_t i = 0; i < n; ++i) MemWrite(off + i, src[i]);
}

void Vga::MemFillBlockSlow(uint32_t off, uint8_t v, uint32_t n) {
  ++changes_;
  uint32_t rel, last;
  if (n == 0) return;
  if (Graphics() && simple_write_ && Window(off, rel) && Window(off + n - 1, last)) {
    const uint8_t mask = seq_[2] & 0x0F;
    if ((seq_[4] & 0x08) && mask == 0x0F && rel + n <= kVramSize) {
      std::memset(&vram_[rel], v, n);
      return;
    }
    if ((seq_[4] & 0x0C) == 0x04) {
      if (mask == 0x0F && rel + n <= 0x10000) {
        std::memset(&vram_[size_t(rel) * 4], v, size_t(n) * 4);  // four planes, side by side
      } else {
        for (uint32_t i = 0; i < n; ++i) WritePlanes((rel + i) & 0xFFFF, mask, v);
      }
      return;
    }
  }
  for (uint32_t i = 0; i < n; ++i) MemWrite(off + i, v);
}

// ---- scan-out ----------------------------------------------------------------

int Vga::RowsDoubling() const { return ((crtc_[9] & 0x1F) + 1) * ((crtc_[9] & 0x80) ? 2 : 1); }

int Vga::ScanRows() const {
  const int vde = crtc_[0x12] | ((crtc_[7] & 0x02) << 7) | ((crtc_[7] & 0x40) << 3);
  return (vde + 1) / RowsDoubling();
}

int Vga::Width() const {
  if (!Graphics()) return crtc_[1] + 1;
  return (crtc_[1] + 1) * ((gc_[5] & 0x40) ? 4 : 8);
}

int Vga::Height() const { return ScanRows(); }

bool Vga::RenderIndexed(std::vector<uint8_t>& pixels, int& width, int& height) const {
  if (!Graphics()) return false;
  width = Width();
  height = Height();
  pixels.assign(size_t(width) * size_t(height), 0);
  const uint32_t start = StartAddress();
  const uint32_t stride = uint32_t(crtc_[0x13]) * 2;
  // At the line compare the address counter starts again at 0 (split screen).
  const int line_compare = crtc_[0x18] | ((crtc_[7] & 0x10) << 4) | ((crtc_[9] & 0x40) << 3);
  const int split_row = line_compare / RowsDoubling() + 1;
  const bool bytes = (gc_[5] & 0x40) != 0;
  for (int r = 0; r < height; ++r) {
    const uint32_t row_addr = (r < split_row ? start + uint32_t(r) * stride : uint32_t(r - split_row) * stride) & 0xFFFF;
    uint8_t* out = &pixels[size_t(r) * size_t(width)];
    if (bytes) {
      // One byte per pixel: four pixels per address, planes 0..3 in turn,
      // so a row is a run of linear bytes unless it wraps at 64 K addresses.
      if (size_t(row_addr) * 4 + size_t(width) <= kVramSize) {
        std::memcpy(out, &vram_[size_t(row_addr) * 4], size_t(width));
      } else {
        for (int x = 0; x < width; ++x) {
          const uint32_t a = (row_addr + uint32_t(x >> 2)) & 0xFFFF;
          out[x] = vram_[a * 4 + uint32_t(x & 3)];
        }
      }
      if (pel_mask_ != 0xFF)
        for (int x = 0; x < width; ++x) out[x] &= pel_mask_;
    } else {
      // Four planes of bits: eight pixels per address, most significant
      // bit first, through the attribute palette.
      const uint8_t plane_enable = attr_[0x12] & 0x0F;
      const uint8_t mode_control = attr_[0x10];
      const uint8_t colour_select = attr_[0x14];
      for (int c = 0; c < width / 8; ++c) {
        const uint8_t* p = &vram_[size_t((row_addr + uint32_t(c)) & 0xFFFF) * 4];
        for (int b = 0; b < 8; ++b) {
          const int s = 7 - b;
          const int colour =
              (((p[0] >> s) & 1) | (((p[1] >> s) & 1) << 1) | (((p[2] >> s) & 1) << 2) | (((p[3] >> s) & 1) << 3)) &
              plane_enable;
          const uint8_t pal = attr_[size_t(colour)];
          uint8_t index = (mode_control & 0x80) ? uint8_t((pal & 0x0F) | ((colour_select & 0x03) << 4))
                                                : uint8_t(pal & 0x3F);
          index = uint8_t(index | ((colour_select & 0x0C) << 4));
          out[c * 8 + b] = index & pel_mask_;
        }
      }
    }
  }
  return true;
}

bool Vga::RenderRgb(std::vector<uint8_t>& rgb, int& width, int& height) const {
  std::vector<uint8_t> indices;
  if (!RenderIndexed(indices, width, height)) return false;
  rgb.assign(indices.size() * 3, 0);
  // A screen turned off, a sequencer held in reset, or the attribute
  // controller's palette cut off from the display shows black.
  const bool blank = (seq_[1] & 0x20) != 0 || (seq_[0] & 0x03) != 0x03 || (attr_index_ & 0x20) == 0;
  if (blank) return true;
  std::array<uint8_t, 768> colours;
  for (size_t i = 0; i < 768; ++i) colours[i] = Scale6To8(dac_[i]);
  uint8_t* out = rgb.data();
  for (const uint8_t index : indices) {
    const uint8_t* c = &colours[size_t(index) * 3];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out += 3;
  }
  return true;
}

// ---- frame timing -----------------------------------------------------------

Vga::Timing Vga::ComputeTiming() const {
  Timing t;
  t.dot_clock = ((misc_ >> 2) & 3) == 1 ? 28'322'000 : 25'175'000;
  const int64_t char_dots = (seq_[1] & 0x01) ? 8 : 9;
  t.dots_per_line = (int64_t(crtc_[0]) + 5) * char_dots * ((seq_[1] & 0x08) ? 2 : 1);
  // The monitor tells the line count from the sync polarities: both
  // negative is the 480-line timing, otherwise 350 or 400 lines in 449.
  t.lines = ((misc_ >> 6) & 3) == 3 ? 525 : 449;
  const int64_t vde = crtc_[0x12] | ((crtc_[7] & 0x02) << 7) | ((crtc_[7] & 0x40) << 3);
  const int64_t vrs = crtc_[0x10] | ((crtc_[7] & 0x04) << 6) | ((crtc_[7] & 0x80) << 2);
  // The retrace ends at the first line whose low four bits match 11h.
  int64_t vre = vrs + ((int64_t(crtc_[0x11]) - vrs) & 0x0F);
  if (vre == vrs) vre += 16;
  t.display_end = std::clamp<int64_t>(vde + 1, 1, t.lines - 2);
  t.retrace_start = std::clamp<int64_t>(vrs, t.display_end, t.lines - 1);
  t.retrace_end = std::clamp<int64_t>(vre, t.retrace_start + 1, t.lines);
  return t;
}

double Vga::FrameRate() const {
  const Timing t = ComputeTiming();
  return double(t.dot_clock) / double(t.dots_per_line * t.lines);
}

Time Vga::LineTime(int64_t line) const {
  return anchor_ + NthEvent(frame_ * timing_.lines + line, timing_.dot_clock, timing_.dots_per_line);
}

void Vga::StartTiming() {
  timing_ = ComputeTiming();
  anchor_ = m_->sched.Now();
  frame_ = 0;
  phase_ = Phase::kDisplay;
  retrace_reported_ = false;
  m_->sched.Set(timer_, LineTime(timing_.display_end));
}

void Vga::OnEdge(Time due) {
  switch (phase_) {
    case Phase::kDisplay:
      phase_ = Phase::kBlank;
      m_->sched.Set(timer_, LineTime(timing_.retrace_start));
      break;
    case Phase::kBlank:
      phase_ = Phase::kRetrace;
      retrace_reported_ = false;
      ++retraces_;
      last_retrace_ = due;
      m_->sched.Set(timer_, LineTime(timing_.retrace_end));
      m_->host.FrameDone(*m_);
      break;
    case Phase::kRetrace:
      phase_ = Phase::kBlankAfter;
      m_->sched.Set(timer_, LineTime(timing_.lines));
      break;
    case Phase::kBlankAfter: {
      // A new frame; the monitor follows a changed timing from here on.
      phase_ = Phase::kDisplay;
      ++frame_;
      const Timing t = ComputeTiming();
      if (!(t == timing_)) {
        timing_ = t;
        anchor_ = due;
        frame_ = 0;
      }
      m_->sched.Set(timer_, LineTime(timing_.display_end));
      m_->host.ScanOutStarts(*m_);
      break;
    }
  }
}

// ---- ports ------------------------------------------------------------------

bool Vga::CrtcSelected(uint16_t port) const {
  const bool colour = (misc_ & 0x01) != 0;  // I/O address select: 3Dxh, else 3Bxh
  return ((port & 0xFFF0) == 0x3D0) == colour;
}

uint8_t Vga::InputStatus1() {
  attr_flip_data_ = false;  // reading input status 1 resets the attribute flip-flop
  uint8_t v = 0;
  if (phase_ != Phase::kDisplay) v |= 0x01;
  if (phase_ == Phase::kRetrace && !retrace_reported_) {
    v |= 0x08;
    retrace_reported_ = true;
  }
  return v;
}

uint8_t Vga::In(uint16_t port) {
  switch (port) {
    case 0x3C0: return attr_index_;
    case 0x3C1: return attr_[attr_index_ & 0x1F];
    case 0x3C2: return 0x10;  // input status 0: switch sense (a colour monitor)
    case 0x3C3: return 0x01;  // video subsystem enabled
    case 0x3C4: return seq_index_;
    case 0x3C5: return seq_[seq_index_];
    case 0x3C6: return pel_mask_;
    case 0x3C7: return dac_state_;
    case 0x3C8: return dac_write_index_;
    case 0x3C9: {
      const uint8_t v = dac_[size_t(dac_read_index_) * 3 + size_t(dac_read_step_)];
      if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case 0x3CA: return feature_;
    case 0x3CC: return misc_;
    case 0x3CE: return gc_index_;
    case 0x3CF: return gc_[gc_index_];
    case 0x3B4:
    case 0x3D4: return CrtcSelected(port) ? crtc_index_ : 0xFF;
    case 0x3B5:
    case 0x3D5:
      if (!CrtcSelected(port) || crtc_index_ >= kCrtcRegs) return 0xFF;
      return crtc_[crtc_index_];
    case 0x3BA:
    case 0x3DA: return CrtcSelected(port) ? InputStatus1() : 0xFF;
    default: return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t v) {
  // Every data write may shape the picture; the index ports alone do not.
  switch (port) {
    case 0x3C4:
    case 0x3C7:
    case 0x3C8:
    case 0x3CE:
    case 0x3B4:
    case 0x3D4:
    case 0x3BA:
    case 0x3DA: break;
    default: ++changes_; break;
  }
  switch (port) {
    case 0x3C0:
      if (!attr_flip_data_) {
        attr_index_ = v & 0x3F;
      } else {
        const int i = attr_index_ & 0x1F;
        // The palette registers only take writes while the palette is cut
        // off from the display (palette address source clear).
        if (i < 0x10) {
          if ((attr_index_ & 0x20) == 0) attr_[size_t(i)] = v & 0x3F;
        } else if (i <= 0x14) {
          attr_[size_t(i)] = v;
        }
      }
      attr_flip_data_ = !attr_flip_data_;
      break;
    case 0x3C2: misc_ = v; break;
    case 0x3C4: seq_index_ = v & 0x07; break;
    case 0x3C5:
      seq_[seq_index_] = v;
      UpdateWritePath();
      break;
    case 0x3C6: pel_mask_ = v; break;
    case 0x3C7:
      dac_read_index_ = v;
      dac_read_step_ = 0;
      dac_state_ = 0x03;
      break;
    case 0x3C8:
      dac_write_index_ = v;
      dac_write_step_ = 0;
      dac_state_ = 0x00;
      break;
    case 0x3C9:
      dac_pending_[size_t(dac_write_step_)] = v & 0x3F;
      if (++dac_write_step_ == 3) {
        std::memcpy(&dac_[size_t(dac_write_index_) * 3], dac_pending_.data(), 3);
        dac_write_step_ = 0;
        ++dac_write_index_;
      }
      break;
    case 0x3CE: gc_index_ = v & 0x0F; break;
    case 0x3CF:
      gc_[gc_index_] = v;
      UpdateWritePath();
      if (gc_index_ == 6) CheckGraphicsChange();
      break;
    case 0x3B4:
    case 0x3D4:
      if (CrtcSelected(port)) crtc_index_ = v;
      break;
    case 0x3B5:
    case 0x3D5: {
      if (!CrtcSelected(port) || crtc_index_ >= kCrtcRegs) break;
      if (crtc_index_ <= 0x07 && (crtc_[0x11] & 0x80)) {
        // Registers 00h..07h are write-protected, all but the line
        // compare bit 8 in the overflow register.
        if (crtc_index_ == 0x07) crtc_[7] = uint8_t((crtc_[7] & ~0x10) | (v & 0x10));
        break;
      }
      crtc_[crtc_index_] = v;
      break;
    }
    case 0x3BA:
    case 0x3DA:
      if (CrtcSelected(port)) feature_ = v;
      break;
    default: break;
  }
}

}  // namespace pc
