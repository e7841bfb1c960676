// 16-bit PCM WAV files of the audio output: a writer that streams frames to
// disk and patches the header sizes when it is closed, and a parser for tests
// and tools.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

// The file is written on a thread of its own, a megabyte at a time, so the
// thread that mixes does not wait for the system's copies; Close() waits for
// it. Write and Close are called from one thread at a time.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file and writes a header with zero sizes. False when the
  // file cannot be created.
  bool Open(const std::string& path, int rate, int channels = 2);
  // Appends `count` frames of interleaved 16-bit samples. False once a
  // write has failed (a failure of the file's own thread shows at a later
  // call, and at Close at the latest).
  bool Write(const int16_t* frames, size_t count);
  // Writes the final sizes into the header and closes the file. False when
  // any write failed along the way. Safe to call twice.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Frames() const { return frames_; }

 private:
  void Hand(std::unique_lock<std::mutex>& lock);  // filling_ to the file's thread
  void WriterLoop();

  FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 2;
  uint64_t frames_ = 0;
  std::atomic<bool> ok_ = true;  // the writes so far, both threads'

  std::vector<uint8_t> filling_;  // bytes not yet handed over
  std::vector<uint8_t> pending_;  // handed over, being written (under mu_)
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread writer_;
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
