#include "pc/memory.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

void Memory::Reset() {
  std::memset(ram_.data(), 0, ram_.size());  // one call: power-on is paid for on every fuzz input
  data_used_ = 0;
}

bool Memory::Contains(const void* p, uint32_t n) const {
  const auto* b = static_cast<const uint8_t*>(p);
  return b >= ram_.data() && n <= kSize && b + n <= ram_.data() + kSize;
}

uint32_t Memory::LinearOf(const void* p) const {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - ram_.data());
}

uint8_t* Memory::DataAlloc(uint32_t size) {
  const uint32_t aligned = (size + 15u) & ~15u;
  if (aligned > kDataSize - data_used_) return nullptr;
  uint8_t* p = ram_.data() + kDataBase + data_used_;
  data_used_ += aligned;
  return p;
}

namespace {
bool IsVideo(uint32_t linear) { return linear >= Memory::kVideoBase && linear < Memory::kVideoEnd; }
}  // namespace

uint8_t PeekB(uint16_t seg, uint16_t off) {
  const uint32_t a = Far{seg, off}.Linear();
  Machine& m = M();
  return IsVideo(a) ? m.vga.MemRead(a - Memory::kVideoBase) : m.mem.ReadB(a);
}

uint16_t PeekW(uint16_t seg, uint16_t off) {
  return uint16_t(PeekB(seg, off) | (PeekB(seg, uint16_t(off + 1)) << 8));
}

void PokeB(uint16_t seg, uint16_t off, uint8_t v) {
  const uint32_t a = Far{seg, off}.Linear();
  Machine& m = M();
  if (IsVideo(a)) {
    m.vga.MemWrite(a - Memory::kVideoBase, v);
  } else {
    m.mem.WriteB(a, v);
  }
}

void PokeW(uint16_t seg, uint16_t off, uint16_t v) {
  PokeB(seg, off, uint8_t(v));
  PokeB(seg, uint16_t(off + 1), uint8_t(v >> 8));
}

// Block moves walk the 64 KB segment the way a string instruction does: the
// offset wraps, the segment stays. Those byte walks are kept out of line,
// so that the common calls (a short run in video memory, drawn many times a
// frame) pay for no more than their own case.
namespace {
[[gnu::noinline]] void PokeEach(Far dst, const uint8_t* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) PokeB(dst.seg, uint16_t(dst.off + i), s[i]);
}
[[gnu::noinline]] void FillEach(Far dst, uint8_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) PokeB(dst.seg, uint16_t(dst.off + i), v);
}
}  // namespace

void MemWrite(Far dst, const void* src, uint32_t n) {
  const auto* s = static_cast<const uint8_t*>(src);
  Machine& m = M();
  const uint32_t a = dst.Linear();
  if (IsVideo(a) && dst.off + n <= 0x10000 && a + n <= Memory::kVideoEnd) {
    m.vga.MemWriteBlock(a - Memory::kVideoBase, s, n);
    return;
  }
  if (!IsVideo(a) && dst.off + n <= 0x10000 && a + n <= Memory::kSize &&
      !(a < Memory::kVideoEnd && a + n > Memory::kVideoBase)) {
    std::memcpy(m.mem.Ram() + a, s, n);
    return;
  }
  PokeEach(dst, s, n);
}

void MemRead(void* dst, Far src, uint32_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  Machine& m = M();
  const uint32_t a = src.Linear();
  if (!IsVideo(a) && src.off + n <= 0x10000 && a + n <= Memory::kSize &&
      !(a < Memory::kVideoEnd && a + n > Memory::kVideoBase)) {
    std::memcpy(d, m.mem.Ram() + a, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) d[i] = PeekB(src.seg, uint16_t(src.off + i));
}

void MemFill(Far dst, uint8_t v, uint32_t n) {
  Machine& m = M();
  const uint32_t a = dst.Linear();
  if (IsVideo(a) && dst.off + n <= 0x10000 && a + n <= Memory::kVideoEnd) {
    m.vga.MemFillBlock(a - Memory::kVideoBase, v, n);
    return;
  }
  FillEach(dst, v, n);
}

Far FarOf(const void* p) {
  Machine& m = M();
  if (!m.mem.Contains(p)) RunError(204);
  const uint32_t a = m.mem.LinearOf(p);
  // Normalised: offset below 16, so a block of up to 64 KB fits its segment.
  return Far{uint16_t(a >> 4), uint16_t(a & 15)};
}

uint8_t* HostOf(Far p) {
  const uint32_t a = p.Linear();
  return M().mem.Ram() + (a % Memory::kSize);
}

uint8_t* DataAlloc(uint32_t size) {
  uint8_t* p = M().mem.DataAlloc(size);
  if (p == nullptr) RunError(203);
  return p;
}

}  // namespace pc
