// LZHUF decoder: LZSS over a 4,096-byte history ring, literals and match
// lengths coded with an adaptive Huffman tree, match distances with a fixed
// prefix code. Input bytes are pulled through a read callback and output
// bytes pushed through a write callback, one byte per call; the decoder
// stops once it has produced the requested count (the last match may run
// up to 59 bytes past it, and the write callback must drop those).
#pragma once

#include <array>
#include <cstdint>

namespace assets {

// The decoder asks for one byte into a one-byte buffer; the callback stores
// in `done` how many it delivered (0 or 1). A byte not delivered reads as 0.
using ReadProc = void (*)(uint8_t* buffer, uint16_t count, uint16_t& done);
// Called once per output byte with count 1; `done` is not looked at.
using WriteProc = void (*)(uint8_t* buffer, uint16_t count, uint16_t& done);

// Stream parameters.
constexpr int kLzhufWindow = 4096;    // history ring size N; positions are 12-bit
constexpr int kLzhufLookAhead = 60;   // longest match F
constexpr int kLzhufThreshold = 2;    // shortest match is threshold + 1
constexpr int kLzhufSymbols = 314;    // 256 literals + 58 match lengths 3..60
constexpr int kLzhufNodes = 627;      // tree nodes T = 2 * symbols - 1
constexpr int kLzhufRoot = 626;       // T - 1
constexpr uint16_t kLzhufMaxFreq = 0x8000;  // root frequency that forces a rebuild
constexpr int kLzhufRingStart = kLzhufWindow - kLzhufLookAhead;  // 4,036: first write position

// Work-area sizes in bytes.
constexpr uint16_t kHistoryRingBytes = kLzhufWindow + kLzhufLookAhead - 1;  // 4,155
constexpr uint16_t kFreqTableBytes = (kLzhufNodes + 1) * 2;                 // 1,256 (+ sentinel)
constexpr uint16_t kParentTableBytes = (kLzhufNodes + kLzhufSymbols) * 2;   // 1,882
constexpr uint16_t kChildTableBytes = kLzhufNodes * 2;                      // 1,254

// Distance code tables, indexed by the first 8 bits of a distance code: the
// number of bits of the code's high part (3..8), and the upper 6 bits of
// the distance it stands for. The low 6 bits follow the high part. Code
// lengths 3..8 take 32, 16, 8, 4, 2 and 1 byte values per group; there are
// 1, 3, 8, 12, 24 and 16 groups of those lengths.
namespace detail {
constexpr std::array<std::array<uint8_t, 256>, 2> MakePositionTables() {
  std::array<std::array<uint8_t, 256>, 2> t{};
  constexpr int groups[6] = {1, 3, 8, 12, 24, 16};
  int i = 0;
  int group = 0;
  for (int band = 0; band < 6; ++band) {
    const int bits = 3 + band;
    for (int g = 0; g < groups[band]; ++g, ++group) {
      for (int k = 0; k < (1 << (8 - bits)); ++k, ++i) {
        t[0][i] = uint8_t(bits);
        t[1][i] = uint8_t(group);
      }
    }
  }
  return t;
}
}  // namespace detail
inline constexpr std::array<uint8_t, 256> PositionCodeLength = detail::MakePositionTables()[0];
inline constexpr std::array<uint8_t, 256> PositionHighBits = detail::MakePositionTables()[1];

// The decoder's work areas (sizes above).
struct LzhufWorkAreas {
  uint8_t* HistoryRing = nullptr;
  uint16_t* FreqTable = nullptr;
  uint16_t* ParentTable = nullptr;
  uint16_t* ChildTable = nullptr;
};

// Decodes `unpacked_length` bytes (at least) using the given work areas. The
// bit state is module-level: one decode at a time.
void LzhufDecodeIn(const LzhufWorkAreas& areas, int32_t unpacked_length, ReadProc read, WriteProc write);

// The program's decoder: takes the work areas from the heap for the length
// of one call (a failed allocation is the run-time error path) and returns
// them at its end.
void LzhufDecode(int32_t unpacked_length, ReadProc read, WriteProc write);
// No bits buffered, no reader, no work areas, as at program start.
void ResetLzhufState();

}  // namespace assets
