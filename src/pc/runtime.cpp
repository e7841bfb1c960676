#include "pc/runtime.h"

#include <algorithm>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

namespace {

uint32_t Units(uint32_t size) {
  const uint64_t rounded = (uint64_t(size) + Runtime::kGranule - 1) / Runtime::kGranule * Runtime::kGranule;
  return uint32_t(std::max<uint64_t>(rounded, Runtime::kGranule));
}

}  // namespace

void Runtime::Attach(Machine& m) { m_ = &m; }

void Runtime::Reset() {
  RandSeed = 0;
  exit_proc = nullptr;
  exit_code = 0;
  error_addr = Far{};
  io_checks = true;
  io_result = 0;
  file_mode = 2;
  const uint64_t wanted = uint64_t(m_->config.heap_kb) * 1024;
  const uint64_t room = Memory::kVideoBase - Memory::kHeapBase;
  heap_capacity = uint32_t(std::min(wanted, room)) / kGranule * kGranule;
  heap_in_use = 0;
  used.clear();
  free.clear();
  if (heap_capacity > 0) free[Memory::kHeapBase] = heap_capacity;
}

uint8_t* Runtime::Allocate(uint32_t size) {
  if (size > kMaxBlock) return nullptr;
  const uint32_t need = Units(size);
  for (auto it = free.begin(); it != free.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t addr = it->first;
    const uint32_t rest = it->second - need;
    free.erase(it);
    if (rest > 0) free[addr + need] = rest;
    used[addr] = need;
    heap_in_use += need;
    return m_->mem.Ram() + addr;
  }
  return nullptr;
}

bool Runtime::Release(void* p, uint32_t size) {
  if (p == nullptr || !m_->mem.Contains(p)) return false;
  const uint32_t addr = m_->mem.LinearOf(p);
  const auto it = used.find(addr);
  if (it == used.end() || size > kMaxBlock || Units(size) != it->second) return false;
  const uint32_t len = it->second;
  used.erase(it);
  heap_in_use -= len;
  auto [pos, inserted] = free.emplace(addr, len);
  if (pos != free.begin()) {
    auto prev = std::prev(pos);
    if (prev->first + prev->second == addr) {
      prev->second += len;
      free.erase(pos);
      pos = prev;
    }
  }
  auto next = std::next(pos);
  if (next != free.end() && pos->first + pos->second == next->first) {
    pos->second += next->second;
    free.erase(next);
  }
  return true;
}

uint32_t Runtime::FreeBytes() const {
  uint32_t n = 0;
  for (const auto& [a, len] : free) n += len;
  return n;
}

uint32_t Runtime::LargestFree() const {
  uint32_t n = 0;
  for (const auto& [a, len] : free) n = std::max(n, len);
  return n;
}

// ---- heap ------------------------------------------------------------------

uint8_t* GetMem(uint32_t size) {
  uint8_t* p = M().rt.Allocate(size);
  if (p == nullptr) RunError(203);
  return p;
}

void FreeMem(void* p, uint32_t size) {
  if (!M().rt.Release(p, size)) RunError(204);
}

uint32_t MemAvail() { return M().rt.FreeBytes(); }
uint32_t MaxAvail() { return M().rt.LargestFree(); }
uint32_t HeapInUse() { return M().rt.heap_in_use; }

uint32_t RandSeed = 0;

void Randomize() {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  dos::GetTime(hour, minute, second, hundredths);
  RandSeed = (uint32_t(hour) << 24) | (uint32_t(minute) << 16) | (uint32_t(second) << 8) | hundredths;
}

uint16_t Random(uint16_t n) {
  RandSeed = RandSeed * 134775813u + 1u;
  // The high bits of the product scale the seed onto 0..n - 1.
  return uint16_t((uint64_t(RandSeed) * n) >> 32);
}

// ---- files -----------------------------------------------------------------

namespace {

Runtime& Rt() { return M().rt; }

// Every file operation starts here. An error left pending with checks off
// makes the operations that follow do nothing until IoResult is read; with
// checks on it is raised at once.
bool IoBegin() {
  Runtime& rt = Rt();
  if (rt.io_result == 0) return true;
  if (rt.io_checks) {
    const uint16_t code = rt.io_result;
    rt.io_result = 0;
    RunError(code);
  }
  return false;
}

void IoFail(uint16_t code) {
  Runtime& rt = Rt();
  if (rt.io_checks) RunError(code);
  rt.io_result = code;
}

bool IsOpen(const File& f) { return f.mode == fmInput || f.mode == fmOutput || f.mode == fmInOut; }

// Common start of the operations on an open file.
bool IoBeginOpen(const File& f) {
  if (!IoBegin()) return false;
  if (!IsOpen(f)) {
    IoFail(103);
    return false;
  }
  return true;
}

void OpenFile(File& f, uint16_t rec_size, bool create) {
  if (!IoBegin()) return;
  if (IsOpen(f)) {
    dos::Close(f.handle);  // an open file is closed first, then opened again
    f.mode = fmClosed;
  } else if (f.mode != fmClosed) {
    IoFail(102);  // the variable was never assigned
    return;
  }
  if (rec_size == 0) RunError(201);  // no record can be addressed
  uint16_t handle = 0;
  const uint16_t err = create ? dos::Create(f.name, 0, handle) : dos::Open(f.name, Rt().file_mode, handle);
  if (err != 0) {
    IoFail(err);
    return;
  }
  f.handle = handle;
  f.mode = fmInOut;
  f.rec_size = rec_size;
}

}  // namespace

uint8_t& FileMode() { return Rt().file_mode; }

void Assign(File& f, std::string_view name) {
  f = File{};
  f.name.assign(name);
}

void Reset(File& f, uint16_t rec_size) { OpenFile(f, rec_size, false); }
void Rewrite(File& f, uint16_t rec_size) { OpenFile(f, rec_size, true); }

void Close(File& f) {
  if (!IoBeginOpen(f)) return;
  const uint16_t err = dos::Close(f.handle);
  f.mode = fmClosed;
  if (err != 0) IoFail(err);
}

void BlockRead(File& f, void* buf, uint16_t count, uint16_t* result) {
  if (result != nullptr) *result = 0;
  if (!IoBeginOpen(f)) return;
  const uint32_t total = uint32_t(count) * f.rec_size;
  auto* p = static_cast<uint8_t*>(buf);
  uint32_t done = 0;
  while (done < total) {
    const uint16_t ask = uint16_t(std::min<uint32_t>(total - done, 0xFFFF));
    uint16_t got = 0;
    if (const uint16_t err = dos::Read(f.handle, p + done, ask, got); err != 0) {
      IoFail(err);
      return;
    }
    done += got;
    if (got < ask) break;  // end of file
  }
  const uint16_t records = uint16_t(done / f.rec_size);
  if (result != nullptr) {
    *result = records;
  } else if (records < count) {
    IoFail(100);
  }
}

void BlockWrite(File& f, const void* buf, uint16_t count, uint16_t* result) {
  if (result != nullptr) *result = 0;
  if (!IoBeginOpen(f)) return;
  const uint32_t total = uint32_t(count) * f.rec_size;
  const auto* p = static_cast<const uint8_t*>(buf);
  uint32_t done = 0;
  // A write of no records still reaches DOS, which then cuts the file at
  // the current position.
  do {
    const uint16_t ask = uint16_t(std::min<uint32_t>(total - done, 0xFFFF));
    uint16_t written = 0;
    if (const uint16_t err = dos::Write(f.handle, p + done, ask, written); err != 0) {
      IoFail(err);
      return;
    }
    done += written;
    if (written < ask) break;  // the disk is full
  } while (done < total);
  const uint16_t records = uint16_t(done / f.rec_size);
  if (result != nullptr) {
    *result = records;
  } else if (records < count) {
    IoFail(101);
  }
}

void Seek(File& f, int32_t record) {
  if (!IoBeginOpen(f)) return;
  // The byte position as DOS takes it: an unsigned 32-bit number.
  const uint32_t pos = uint32_t(record) * f.rec_size;
  uint32_t at = 0;
  if (const uint16_t err = dos::Seek(f.handle, dos::kFromStart, int32_t(pos), at); err != 0) IoFail(err);
}

int32_t FileSize(File& f) {
  if (!IoBeginOpen(f)) return 0;
  uint32_t here = 0, end = 0, back = 0;
  uint16_t err = dos::Seek(f.handle, dos::kFromCurrent, 0, here);
  if (err == 0) err = dos::Seek(f.handle, dos::kFromEnd, 0, end);
  if (err == 0) err = dos::Seek(f.handle, dos::kFromStart, int32_t(here), back);
  if (err != 0) {
    IoFail(err);
    return 0;
  }
  return int32_t(end / f.rec_size);
}

int32_t FilePos(File& f) {
  if (!IoBeginOpen(f)) return 0;
  uint32_t here = 0;
  if (const uint16_t err = dos::Seek(f.handle, dos::kFromCurrent, 0, here); err != 0) {
    IoFail(err);
    return 0;
  }
  return int32_t(here / f.rec_size);
}

void Erase(File& f) {
  if (!IoBegin()) return;
  if (const uint16_t err = dos::Delete(f.name); err != 0) IoFail(err);
}

void RenameFile(File& f, std::string_view new_name) {
  if (!IoBegin()) return;
  if (const uint16_t err = dos::Rename(f.name, new_name); err != 0) {
    IoFail(err);
    return;
  }
  f.name.assign(new_name);
}

void SetIoChecks(bool on) { Rt().io_checks = on; }

uint16_t IoResult() {
  Runtime& rt = Rt();
  const uint16_t r = rt.io_result;
  rt.io_result = 0;
  return r;
}

// ---- standard output -------------------------------------------------------

void Write(std::string_view text) {
  while (!text.empty()) {
    const uint16_t n = uint16_t(std::min<size_t>(text.size(), 0xFFFF));
    uint16_t written = 0;
    if (dos::Write(1, text.data(), n, written) != 0 || written == 0) return;
    text.remove_prefix(written);
  }
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Write(int32_t value) { Write(std::to_string(value)); }

}  // namespace pc
