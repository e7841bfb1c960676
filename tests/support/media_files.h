// Readers of the pictures and sounds the hosts write.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/wav_file.h"

namespace testsupport {

// A picture as 8-bit RGB.
struct Picture {
  bool ok = false;  // the file was a PNG we could read
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> At(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
Picture ReadPng(const std::filesystem::path& p);


// The PCM of a WAV file; false when it is missing or not one we write.
bool ReadWav(const std::filesystem::path& p, host::WavData& wav);

}  // namespace testsupport
