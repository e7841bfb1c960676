// The VGA: 256 KB of video memory stored linearly (chained offset o and
// planar plane p, address a = 4a + p name the same byte), sequencer, CRTC,
// graphics controller, attribute controller, miscellaneous output, DAC and
// input status 1 with the once-per-retrace rule, and scan-out of mode 12h,
// mode 13h and the unchained 320 x 240 mode. Text memory (B8000h) is a
// separate 32 KB store: in text mode the host terminal is the screen.
//
// Scan-out follows the registers, not the BIOS mode number: rows start at
// the CRT start address, each row is offset register x 2 planar addresses
// wide, the picture is as tall as the vertical display end allows after
// scan doubling, and the graphics controller's 256-colour bit chooses
// between one byte per pixel and four planes of bits.
//
// Frame timing: the monitor's sync polarity (misc output bits 7..6) chooses
// 449 lines a frame (350/400-line modes) or 525 (480-line modes); the line
// rate follows the dot clock, the horizontal total and the character width.
// Display end, retrace start and retrace end come from the CRTC registers.
// Mode 13h thus runs at 70.086 Hz and the 240-line unchained mode at 59.94 Hz.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/scheduler.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Vga {
 public:
  static constexpr uint32_t kVramSize = 256 * 1024;
  static constexpr uint32_t kTextRamSize = 32 * 1024;

  void Attach(Machine& m);
  // Power-on: the state the BIOS leaves after its start-up mode set to 03h
  // (text memory blank, video memory zero); frame timing restarts now.
  void Reset();

  // The BIOS mode set (INT 10h AH=0) for modes 00h..03h (text), 12h and 13h:
  // programs every register from the mode's table, loads the DAC (the text
  // palette, or the default 256-colour palette for 13h) and clears the
  // mode's memory unless bit 7 of the mode is set. Any other mode is not
  // known to this card: nothing changes and the result is false. Tells the
  // host when the picture switches between text and graphics.
  bool SetMode(uint8_t mode);
  uint8_t Mode() const { return mode_; }  // the last mode set, without bit 7
  // Graphics controller in a graphics mode (misc register 06h bit 0).
  bool Graphics() const { return (gc_[6] & 0x01) != 0; }

  // CPU access to the A000h..BFFFh window (offset from A0000h, below
  // 20000h). What an offset reaches follows the graphics controller's
  // memory map, the sequencer's chain-4 and odd/even bits, the map mask,
  // the write mode with set/reset, rotate, logic and bit mask, the read
  // mode and the latches. Outside the mapped window reads give FFh and
  // writes are lost.
  //
  // Drawing in mode 13h (chained, all four planes enabled, plain writes, the
  // window at A0000h) stores each offset's byte as it is, and programs do
  // it a few bytes at a time: that case is decided here inline with one
  // compare, and short runs are stored without a library call.
  uint8_t MemRead(uint32_t off);
  void MemWrite(uint32_t off, uint8_t v) {
    if (off < linear_end_) {
      ++changes_;
      vram_[off] = v;
      return;
    }
    MemWriteSlow(off, v);
  }
  void MemWriteBlock(uint32_t off, const uint8_t* src, uint32_t n) {
    if (off + n <= linear_end_ && n <= kShortRun) {
      ++changes_;
      CopyShort(&vram_[off], src, n);
      return;
    }
    MemWriteBlockSlow(off, src, n);
  }
  void MemFillBlock(uint32_t off, uint8_t v, uint32_t n) {
    if (off + n <= linear_end_ && n <= kShortRun) {
      ++changes_;
      FillShort(&vram_[off], v, n);
      return;
    }
    MemFillBlockSlow(off, v, n);
  }

  // The picture as the registers scan it out now, as DAC indices (after the
  // attribute palette in 16-colour modes and the pel mask) or as RGB bytes
  // (6-bit DAC values scaled to 8 bits as (v << 2) | (v >> 4)). Returns
  // false in text mode. A screen turned off or a sequencer held in reset
  // scans out black.
  bool RenderIndexed(std::vector<uint8_t>& pixels, int& width, int& height) const;
  bool RenderRgb(std::vector<uint8_t>& rgb, int& width, int& height) const;
  // Size of that picture in pixels; in text mode columns and rows.
  int Width() const;
  int Height() const;
  // Frames a second as the registers program them now.
  double FrameRate() const;

  // Frame timing, for hosts and tests.
  uint64_t Retraces() const { return retraces_; }  // retrace starts since power-on
  bool InRetrace() const { return phase_ == Phase::kRetrace; }
  bool InVerticalBlank() const { return phase_ != Phase::kDisplay; }
  // When the current retrace started (or the last one, between retraces).
  Time LastRetraceStart() const { return last_retrace_; }

  // A count that moves on with every write that may change the picture:
  // video memory, the DAC and pel mask, and the registers that shape the
  // scan-out (mode sets and reset too). While it stands still the picture
  // is the same, so a host need not render or compare it.
  uint64_t PictureChanges() const { return changes_; }

  const uint8_t* Vram() const { return vram_.data(); }
  // Direct access, for tests: counted as a change.
  uint8_t* Vram() {
    ++changes_;
    return vram_.data();
  }
  const uint8_t* TextRam() const { return text_.data(); }
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  uint8_t Seq(int i) const { return seq_[i & 7]; }
  uint8_t Crtc(int i) const { return i >= 0 && i < kCrtcRegs ? crtc_[i] : 0xFF; }
  uint8_t Gc(int i) const { return gc_[i & 15]; }
  uint8_t Attr(int i) const { return attr_[i & 31]; }
  uint8_t MiscOutput() const { return misc_; }
  uint16_t StartAddress() const { return uint16_t((crtc_[0x0C] << 8) | crtc_[0x0D]); }

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

 private:
  static constexpr int kCrtcRegs = 0x19;

  enum class Phase { kDisplay, kBlank, kRetrace, kBlankAfter };

  // One frame's geometry as the registers program it.
  struct Timing {
    int64_t dot_clock = 0;     // Hz
    int64_t dots_per_line = 0;
    int64_t lines = 0;         // per frame
    int64_t display_end = 0;   // first line not displayed
    int64_t retrace_start = 0;
    int64_t retrace_end = 0;   // first line after the retrace
    bool operator==(const Timing&) const = default;
  };
  Timing ComputeTiming() const;
  Time LineTime(int64_t line) const;  // start of a line of the current anchor
  void StartTiming();
  void OnEdge(Time due);

  // How the window maps a CPU offset: false when the offset is outside the
  // window the graphics controller decodes; else its offset in the window.
  bool Window(uint32_t off, uint32_t& rel) const;
  void MemWriteSlow(uint32_t off, uint8_t v);
  void MemWriteBlockSlow(uint32_t off, const uint8_t* src, uint32_t n);
  void MemFillBlockSlow(uint32_t off, uint8_t v, uint32_t n);
  // Runs of up to 16 bytes in at most two overlapping stores of 8, 4 or
  // 1 byte(s) each (fixed-size copies compile to plain moves).
  static constexpr uint32_t kShortRun = 16;
  static void FillShort(uint8_t* p, uint8_t v, uint32_t n) {
    const uint64_t pattern = 0x0101010101010101ull * v;
    if (n >= 8) {
      std::memcpy(p, &pattern, 8);
      std::memcpy(p + n - 8, &pattern, 8);
    } else if (n >= 4) {
      std::memcpy(p, &pattern, 4);
      std::memcpy(p + n - 4, &pattern, 4);
    } else if (n > 0) {
      p[0] = v;
      p[n / 2] = v;
      p[n - 1] = v;
    }
  }
  static void CopyShort(uint8_t* p, const uint8_t* s, uint32_t n) {
    uint64_t a, b;
    if (n >= 8) {
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      std::memcpy(p, &a, 8);
      std::memcpy(p + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t c, d;
      std::memcpy(&c, s, 4);
      std::memcpy(&d, s + n - 4, 4);
      std::memcpy(p, &c, 4);
      std::memcpy(p + n - 4, &d, 4);
    } else if (n > 0) {
      const uint8_t first = s[0], mid = s[n / 2], last = s[n - 1];
      p[0] = first;
      p[n / 2] = mid;
      p[n - 1] = last;
    }
  }
  void WritePlanes(uint32_t a, uint8_t plane_enable, uint8_t v);
  void UpdateWritePath();
  void CheckGraphicsChange();
  bool CrtcSelected(uint16_t port) const;
  uint8_t InputStatus1();
  int ScanRows() const;
  int RowsDoubling() const;

  Machine* m_ = nullptr;
  Scheduler::Id timer_ = -1;

  std::vector<uint8_t> vram_ = std::vector<uint8_t>(kVramSize, 0);
  std::vector<uint8_t> text_ = std::vector<uint8_t>(kTextRamSize, 0);
  std::array<uint8_t, 4> latch_{};

  uint8_t misc_ = 0x67;
  uint8_t feature_ = 0;
  uint8_t seq_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  uint8_t crtc_index_ = 0;
  std::array<uint8_t, kCrtcRegs> crtc_{};
  uint8_t gc_index_ = 0;
  std::array<uint8_t, 16> gc_{};
  uint8_t attr_index_ = 0x20;  // bit 5: palette address source (display on)
  bool attr_flip_data_ = false;
  std::array<uint8_t, 32> attr_{};

  std::array<uint8_t, 768> dac_{};
  uint8_t pel_mask_ = 0xFF;
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  int dac_write_step_ = 0;  // components of the current entry written so far
  int dac_read_step_ = 0;
  std::array<uint8_t, 3> dac_pending_{};
  uint8_t dac_state_ = 0;  // 3C7h read: 00h write mode, 03h read mode

  bool simple_write_ = true;  // write mode 0, no set/reset, rotate, logic or bit mask
  // While mode 13h drawing stores offsets as they are (above): the end of
  // the window; else 0.
  uint32_t linear_end_ = 0;
  bool in_mode_set_ = false;
  bool graphics_reported_ = false;
  uint8_t mode_ = 0x03;

  uint64_t changes_ = 0;

  Timing timing_;
  Time anchor_ = 0;        // when frame 0 of the current timing began
  int64_t frame_ = 0;      // frames since the anchor
  Phase phase_ = Phase::kDisplay;
  bool retrace_reported_ = false;  // 3DAh has shown this retrace once
  uint64_t retraces_ = 0;
  Time last_retrace_ = 0;
};

}  // namespace pc
