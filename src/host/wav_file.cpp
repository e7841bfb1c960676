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
  // Large writes: a run faster than real time writes megabytes a second.
  // (The C library takes the size only with a buffer of our own.)
  buffer_.resize(kBufferBytes);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  channels_ = channels;
  frames_ = 0;
  uint8_t h[kHeaderSize];
  Header(h, rate, channels, 0);
  ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  rate_ = rate;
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
  bool written = true;
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(frames, 2, total, file_) == total;
  } else {
    uint8_t buf[4096];
    for (size_t done = 0; written && done < total;) {
      const size_t n = std::min(total - done, sizeof buf / 2);
      for (size_t i = 0; i < n; ++i) Put16(buf + 2 * i, uint16_t(frames[done + i]));
      written = std::fwrite(buf, 2, n, file_) == n;
      done += n;
    }
  }
  if (!written) {
    ok_ = false;
    return false;
  }
  frames_ += count;
  return true;
}

bool WavWriter::Close() {
  if (file_ == nullptr) return ok_;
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
