// libFuzzer target: the LZHUF decoder on arbitrary streams. The first two
// bytes give the number of bytes to decode (their low 12 bits: 0..4,095); the rest is the
// stream. The work areas have their exact sizes, so AddressSanitizer sees
// any index outside them; the decoder must end with 0..59 bytes of
// overshoot.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/lzhuf.h"

namespace {

const uint8_t* g_in = nullptr;
size_t g_in_size = 0, g_in_pos = 0;
size_t g_written = 0;

void Read(uint8_t* b, uint16_t n, uint16_t& done) {
  done = 0;
  if (n == 1 && g_in_pos < g_in_size) {
    *b = g_in[g_in_pos++];
    done = 1;
  }
}

void Write(uint8_t*, uint16_t n, uint16_t&) { g_written += n; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Up to 4,095 bytes out: the history ring's writes wrap after 60 bytes,
  // so every path of the decoder is there, at a cost that allows a
  // thousand inputs a second.
  const int32_t length = int32_t(data[0] | ((data[1] & 0x0F) << 8));
  std::vector<uint8_t> ring(assets::kHistoryRingBytes);
  std::vector<uint16_t> freq(assets::kFreqTableBytes / 2), parent(assets::kParentTableBytes / 2),
      child(assets::kChildTableBytes / 2);
  const assets::LzhufWorkAreas areas{ring.data(), freq.data(), parent.data(), child.data()};
  g_in = data + 2;
  g_in_size = size - 2;
  g_in_pos = 0;
  g_written = 0;
  assets::LzhufDecodeIn(areas, length, Read, Write);
  if (g_written < size_t(length) || g_written > size_t(length) + 59) std::abort();
  return 0;
}
