#include "host/wav_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host {

namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kBufferBytes = size_t(1) << 20;
// A RIFF size field is 32 bits: a data chunk can hold at most this much.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderSize - 8);

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

void Header(uint8_t* h, int rate, int channels, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, uint32_t(kHeaderSize - 8) + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);  // fmt chunk size
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, uint32_t(channels));
  Put32(h + 24, uint32_t(rate));
  Put32(h + 28, uint32_t(rate) * uint32_t(channels) * 2);  // bytes a second
  Put16(h + 32, uint32_t(channels) * 2);                   // bytes a frame
  Put16(h + 34, 16);                                       // bits a sample
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // The file's thread writes a megabyte at a time: no buffer of the C
  // library's in between.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  channels_ = channels;
  frames_ = 0;
  uint8_t h[kHeaderSize];
  Header(h, rate, channels, 0);
  ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  rate_ = rate;
  filling_.clear();
  filling_.reserve(kBufferBytes);
  stop_ = false;
  writer_ = std::thread([this] { WriterLoop(); });
  return ok_;
}

bool WavWriter::Write(const int16_t* frames, size_t count) {
  if (file_ == nullptr || !ok_) return false;
  const uint64_t frame_bytes = uint64_t(channels_) * 2;
  if ((frames_ + count) * frame_bytes > kMaxDataBytes) {
    ok_ = false;  // would overflow the 32-bit sizes of the format
    return false;
  }
  // Samples are stored little-endian whatever the host's byte order: on a
  // little-endian host as they are, else byte by byte.
  const size_t total = count * size_t(channels_);
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    filling_.insert(filling_.end(), bytes, bytes + 2 * total);
  } else {
    const size_t at = filling_.size();
    filling_.resize(at + 2 * total);
    for (size_t i = 0; i < total; ++i) Put16(filling_.data() + at + 2 * i, uint16_t(frames[i]));
  }
  frames_ += count;
  if (filling_.size() >= kBufferBytes) {
    std::unique_lock lock(mu_);
    Hand(lock);
  }
  return ok_;
}

// Waits until the file's thread has written what it was given, then gives
// it the bytes gathered since (and takes its empty buffer to fill).
void WavWriter::Hand(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [&] { return pending_.empty(); });
  pending_.swap(filling_);
  cv_.notify_all();
}

void WavWriter::WriterLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return !pending_.empty() || stop_; });
    if (pending_.empty()) return;
    lock.unlock();  // pending_ is the thread's own until it is empty again
    const bool written = std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
    lock.lock();
    if (!written) ok_ = false;
    pending_.clear();
    cv_.notify_all();
  }
}

bool WavWriter::Close() {
  if (file_ == nullptr) return ok_;
  {
    std::unique_lock lock(mu_);
    if (!filling_.empty()) Hand(lock);
    cv_.wait(lock, [&] { return pending_.empty(); });
    stop_ = true;
  }
  cv_.notify_all();
  writer_.join();
  if (ok_) {
    uint8_t h[kHeaderSize];
    Header(h, rate_, channels_, uint32_t(frames_ * uint64_t(channels_) * 2));
    ok_ = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  }
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

bool ParseWav(const std::vector<uint8_t>& bytes, WavData& out) {
  out = WavData{};
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_fmt = false, have_data = false;
  size_t p = 12;
  while (p + 8 <= bytes.size()) {
    const uint8_t* c = bytes.data() + p;
    const uint32_t len = Get32(c + 4);
    if (len > bytes.size() - p - 8) return false;
    const uint8_t* d = c + 8;
    if (std::memcmp(c, "fmt ", 4) == 0) {
      if (len < 16 || Get16(d) != 1) return false;
      out.channels = int(Get16(d + 2));
      out.rate = int(Get32(d + 4));
      out.bits = int(Get16(d + 14));
      if (out.bits != 16 || out.channels < 1) return false;
      have_fmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      out.samples.resize(len / 2);
      for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = int16_t(Get16(d + 2 * i));
      have_data = true;
    }
    p += 8 + len + (len & 1);  // chunks are padded to even sizes
  }
  return have_fmt && have_data && out.samples.size() % size_t(out.channels) == 0;
}

}  // namespace host
