// The 8 x 16 glyphs of code page 437 that the text screen is drawn with, one
// byte per scan line, top line first, the leftmost dot in bit 7. The table is
// generated at build time from the console font named in docs/fonts.md.
#pragma once

#include <cstdint>

namespace host {

extern const uint8_t kCp437Font8x16[256][16];

}  // namespace host
