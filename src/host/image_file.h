// PNG pictures of frames, written and read through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Encodes width x height 8-bit RGB bytes (rows top to bottom, no padding) as a
// compressed PNG. Empty when the picture cannot be encoded (a size of zero or
// beyond kMaxPngSide).
std::vector<uint8_t> EncodePng(const uint8_t* rgb, int width, int height);
// Writes EncodePng's bytes to `path`; false when encoding or writing fails
// (the file may then be left incomplete).
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height);

// The largest width or height either direction accepts.
inline constexpr int kMaxPngSide = 8192;

// Decodes any valid PNG (any colour type and bit depth, interlaced or not)
// into 8-bit RGB; an alpha channel is composited onto black. False, with
// `rgb` unspecified, for damaged or truncated data and for pictures wider or
// taller than kMaxPngSide.
bool DecodePng(const std::vector<uint8_t>& png, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace host
