// Runs the program's LZHUF decoder on host memory, outside the emulated PC:
// exact-size work areas (so AddressSanitizer sees any stray index) and
// callbacks that record every byte asked for and written.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/lzhuf.h"

namespace testsupport {

struct DecodeRun {
  std::vector<uint8_t> out;  // every byte written, overshoot included
  size_t reads = 0;          // read callback calls
  size_t delivered = 0;      // bytes the input had for them
};

namespace detail {
inline const std::vector<uint8_t>* g_in = nullptr;
inline DecodeRun* g_run = nullptr;

inline void Read(uint8_t* buffer, uint16_t count, uint16_t& done) {
  ++g_run->reads;
  done = 0;
  if (count == 1 && g_run->delivered < g_in->size()) {
    *buffer = (*g_in)[g_run->delivered++];
    done = 1;
  } else {
    *buffer = 0xA5;  // must be ignored: nothing was delivered
  }
}

inline void Write(uint8_t* buffer, uint16_t count, uint16_t& done) {
  g_run->out.insert(g_run->out.end(), buffer, buffer + count);
  done = count;
}
}  // namespace detail

inline DecodeRun HostDecode(const std::vector<uint8_t>& packed, int32_t length) {
  std::vector<uint8_t> ring(assets::kHistoryRingBytes);
  std::vector<uint16_t> freq(assets::kFreqTableBytes / 2);
  std::vector<uint16_t> parent(assets::kParentTableBytes / 2);
  std::vector<uint16_t> child(assets::kChildTableBytes / 2);
  assets::LzhufWorkAreas areas{ring.data(), freq.data(), parent.data(), child.data()};
  DecodeRun run;
  detail::g_in = &packed;
  detail::g_run = &run;
  assets::LzhufDecodeIn(areas, length, detail::Read, detail::Write);
  detail::g_in = nullptr;
  detail::g_run = nullptr;
  return run;
}

}  // namespace testsupport
