#include "pc/dma.h"

#include "pc/ports.h"
#include "pc/machine.h"

namespace pc {

namespace {
// Command register bit 2: the controller is disabled.
constexpr uint8_t kCommandDisable = 0x04;
}  // namespace

void Dma::Attach(Machine& m) {
  m_ = &m;
  auto in = [this](uint16_t p) { return In(p); };
  auto out = [this](uint16_t p, uint8_t v) { Out(p, v); };
  m.MapPorts(port::kDmaFirst, port::kDmaLast, in, out);
  m.MapPorts(port::kDmaPage2, port::kDmaPage1, in, out);
  m.MapPorts(port::kDmaPage0, port::kDmaPage0, in, out);
  Reset();
}

void Dma::Reset() {
  MasterClear();
  for (Channel& c : ch_) {
    c.base_addr = c.base_count = c.addr = c.count = 0;
    c.mode = 0;
    c.page = 0;
  }
  NotifyAll();
}

void Dma::MasterClear() {
  // As the hardware's master clear: command, status, request, temporary
  // register and flip-flop cleared, all four channels masked. Addresses,
  // counts and modes keep their values.
  for (Channel& c : ch_) c.masked = true;
  flip_flop_ = false;
  command_ = 0;
  request_ = 0;
  tc_ = 0;
  temp_ = 0;
}

void Dma::Connect(int ch, std::function<void(Time)> sync, std::function<void()> changed) {
  ch_[ch & 3].sync = std::move(sync);
  ch_[ch & 3].changed = std::move(changed);
}

void Dma::Disconnect(int ch) {
  ch_[ch & 3].sync = nullptr;
  ch_[ch & 3].changed = nullptr;
}

void Dma::SyncDevices() {
  if (syncing_ || m_ == nullptr) return;
  syncing_ = true;
  const Time now = m_->Now();
  for (Channel& c : ch_) {
    if (c.sync) c.sync(now);
  }
  syncing_ = false;
}

void Dma::NotifyChanged(int ch) {
  if (ch_[ch].changed) ch_[ch].changed();
}

void Dma::NotifyAll() {
  for (int ch = 0; ch < kChannels; ++ch) NotifyChanged(ch);
}

int Dma::PageChannel(uint16_t port) {
  switch (port) {
    case 0x87: return 0;
    case 0x83: return 1;
    case 0x81: return 2;
    case 0x82: return 3;
    default: return -1;
  }
}

bool Dma::Ready(int ch) const {
  const Channel& c = ch_[ch & 3];
  if (c.masked || (command_ & kCommandDisable)) return false;
  return (c.mode >> 6) != kCascade;
}

size_t Dma::Transfer(int ch, uint8_t* dst, size_t n) {
  Channel& c = ch_[ch & 3];
  const uint8_t type = (c.mode >> 2) & 3;
  const bool decrement = (c.mode & 0x20) != 0;
  const bool auto_init = (c.mode & 0x10) != 0;
  const uint8_t* ram = m_ != nullptr ? m_->mem.Ram() : nullptr;
  size_t moved = 0;
  while (moved < n && Ready(ch)) {
    if (dst != nullptr) {
      uint8_t b = 0xFF;
      if (type == kRead && ram != nullptr) {
        // The page register supplies address bits 16..23; the 16-bit
        // address wraps inside its 64 KB page, as on the PC.
        const uint32_t phys = (uint32_t(c.page) << 16) | c.addr;
        if (phys < Memory::kSize) b = ram[phys];
      }
      dst[moved] = b;
    }
    ++moved;
    c.addr = decrement ? uint16_t(c.addr - 1) : uint16_t(c.addr + 1);
    if (c.count == 0) {
      // Terminal count: the count has rolled over past zero.
      tc_ |= uint8_t(1u << (ch & 3));
      if (auto_init) {
        c.addr = c.base_addr;
        c.count = c.base_count;
      } else {
        c.count = 0xFFFF;
        c.masked = true;
      }
    } else {
      --c.count;
    }
  }
  return moved;
}

uint8_t Dma::In(uint16_t port) {
  SyncDevices();
  if (port <= 0x07) {
    const Channel& c = ch_[port >> 1];
    const uint16_t v = (port & 1) ? c.count : c.addr;
    const uint8_t b = flip_flop_ ? uint8_t(v >> 8) : uint8_t(v);
    flip_flop_ = !flip_flop_;
    return b;
  }
  const int page = PageChannel(port);
  if (page >= 0) return ch_[page].page;
  switch (port) {
    case 0x08: {  // status: terminal counts in bits 0..3, requests 4..7
      const uint8_t s = tc_ | uint8_t(request_ << 4);
      tc_ = 0;
      return s;
    }
    case 0x0D: return temp_;  // temporary register (memory-to-memory only)
    case 0x0F: {
      // The all-mask register reads back on the AT chipsets that allow it;
      // the unused high bits read as 1.
      uint8_t mask = 0xF0;
      for (int ch = 0; ch < kChannels; ++ch) {
        if (ch_[ch].masked) mask |= uint8_t(1u << ch);
      }
      return mask;
    }
    default: return 0xFF;
  }
}

void Dma::Out(uint16_t port, uint8_t v) {
  SyncDevices();
  if (port <= 0x07) {
    const int ch = port >> 1;
    Channel& c = ch_[ch];
    uint16_t& base = (port & 1) ? c.base_count : c.base_addr;
    uint16_t& cur = (port & 1) ? c.count : c.addr;
    base = flip_flop_ ? uint16_t((base & 0x00FF) | (v << 8)) : uint16_t((base & 0xFF00) | v);
    cur = base;
    flip_flop_ = !flip_flop_;
    NotifyChanged(ch);
    return;
  }
  const int page = PageChannel(port);
  if (page >= 0) {
    ch_[page].page = v;
    NotifyChanged(page);
    return;
  }
  switch (port) {
    case 0x08:
      command_ = v;
      NotifyAll();
      break;
    case 0x09:  // software request: recorded, no memory-to-memory transfers
      if (v & 0x04) {
        request_ |= uint8_t(1u << (v & 3));
      } else {
        request_ &= uint8_t(~(1u << (v & 3)));
      }
      break;
    case 0x0A: {
      const int ch = v & 3;
      ch_[ch].masked = (v & 0x04) != 0;
      NotifyChanged(ch);
      break;
    }
    case 0x0B:
      ch_[v & 3].mode = v;
      NotifyChanged(v & 3);
      break;
    case 0x0C: flip_flop_ = false; break;
    case 0x0D:
      MasterClear();
      NotifyAll();
      break;
    case 0x0E:
      for (Channel& c : ch_) c.masked = false;
      NotifyAll();
      break;
    case 0x0F:
      for (int ch = 0; ch < kChannels; ++ch) ch_[ch].masked = (v >> ch) & 1;
      NotifyAll();
      break;
    default: break;
  }
}

}  // namespace pc
