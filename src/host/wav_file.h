// 16-bit PCM WAV files of the audio output: a writer that streams frames to
// disk and patches the header sizes when it is closed, and a parser for tests
// and tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file and writes a header with zero sizes. False when the
  // file cannot be created.
  bool Open(const std::string& path, int rate, int channels = 2);
  // Appends `count` frames of interleaved 16-bit samples.
  bool Write(const int16_t* frames, size_t count);
  // Writes the final sizes into the header and closes the file. False when
  // any write failed along the way. Safe to call twice.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Frames() const { return frames_; }

 private:
  FILE* file_ = nullptr;
  std::vector<char> buffer_;  // the file's stdio buffer, alive until it is closed
  int rate_ = 0;
  int channels_ = 2;
  uint64_t frames_ = 0;
  bool ok_ = true;
};

// The header fields and samples of a PCM WAV file.
struct WavData {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Parses a 16-bit PCM WAV file (RIFF/WAVE with "fmt " and "data" chunks in
// any order, other chunks skipped). False for anything else or a damaged file.
bool ParseWav(const std::vector<uint8_t>& bytes, WavData& out);

}  // namespace host
