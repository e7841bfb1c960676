#include "assets/lzhuf.h"

#include <cstring>

#include "pc/pc.h"

namespace assets {

namespace {

// Bit input state and the current work areas (module-level: the decoder is
// not re-entrant).
uint16_t BitBuffer = 0;
uint8_t BitCount = 0;
ReadProc Reader = nullptr;
uint8_t* HistoryRing = nullptr;
uint16_t* FreqTable = nullptr;
uint16_t* ParentTable = nullptr;
uint16_t* ChildTable = nullptr;

}  // namespace

void ResetLzhufState() {
  BitBuffer = 0;
  BitCount = 0;
  Reader = nullptr;
  HistoryRing = nullptr;
  FreqTable = ParentTable = ChildTable = nullptr;
}

namespace {

void Refill() {
  while (BitCount <= 8) {
    uint8_t byte = 0;
    uint16_t done = 0;
    Reader(&byte, 1, done);
    if (done != 1) byte = 0;
    BitBuffer = uint16_t(BitBuffer | (unsigned(byte) << (8 - BitCount)));
    BitCount = uint8_t(BitCount + 8);
  }
}

unsigned ReadBit() {
  Refill();
  const unsigned bit = BitBuffer >> 15;
  BitBuffer = uint16_t(BitBuffer << 1);
  BitCount = uint8_t(BitCount - 1);
  return bit;
}

unsigned ReadByte() {
  Refill();
  const unsigned byte = BitBuffer >> 8;
  BitBuffer = uint16_t(BitBuffer << 8);
  BitCount = uint8_t(BitCount - 8);
  return byte;
}

void InitHuffmanTree() {
  for (int s = 0; s < kLzhufSymbols; ++s) {
    FreqTable[s] = 1;
    ChildTable[s] = uint16_t(s + kLzhufNodes);
    ParentTable[s + kLzhufNodes] = uint16_t(s);
  }
  int i = 0;
  for (int j = kLzhufSymbols; j <= kLzhufRoot; ++j) {
    FreqTable[j] = uint16_t(FreqTable[i] + FreqTable[i + 1]);
    ChildTable[j] = uint16_t(i);
    ParentTable[i] = uint16_t(j);
    ParentTable[i + 1] = uint16_t(j);
    i += 2;
  }
  FreqTable[kLzhufNodes] = 0xFFFF;
  ParentTable[kLzhufRoot] = 0;
}

// Halves every leaf frequency and rebuilds the inner nodes in frequency
// order. Called when the root's frequency reaches the limit.
void RebuildHuffmanTree() {
  int j = 0;
  for (int i = 0; i < kLzhufNodes; ++i) {
    if (ChildTable[i] >= kLzhufNodes) {
      FreqTable[j] = uint16_t((FreqTable[i] + 1) / 2);
      ChildTable[j] = ChildTable[i];
      ++j;
    }
  }
  int i = 0;
  for (j = kLzhufSymbols; j < kLzhufNodes; ++j) {
    const uint16_t f = uint16_t(FreqTable[i] + FreqTable[i + 1]);
    int k = j - 1;
    while (f < FreqTable[k]) --k;
    ++k;
    std::memmove(&FreqTable[k + 1], &FreqTable[k], size_t(j - k) * 2);
    std::memmove(&ChildTable[k + 1], &ChildTable[k], size_t(j - k) * 2);
    FreqTable[k] = f;
    ChildTable[k] = uint16_t(i);
    i += 2;
  }
  for (i = 0; i < kLzhufNodes; ++i) {
    const int k = ChildTable[i];
    ParentTable[k] = uint16_t(i);
    if (k < kLzhufNodes) ParentTable[k + 1] = uint16_t(i);
  }
}

// Counts one more occurrence of `symbol` and restores the tree's frequency
// order by moving each node on the path past the nodes it now outweighs.
void UpdateHuffmanTree(int symbol) {
  if (FreqTable[kLzhufRoot] == kLzhufMaxFreq) RebuildHuffmanTree();
  int c = ParentTable[symbol + kLzhufNodes];
  do {
    const uint16_t k = uint16_t(FreqTable[c] + 1);
    FreqTable[c] = k;
    if (k > FreqTable[c + 1]) {
      int l = c + 1;
      while (k > FreqTable[l + 1]) ++l;  // the sentinel 0FFFFh ends the search
      FreqTable[c] = FreqTable[l];
      FreqTable[l] = k;
      const int i = ChildTable[c];
      ParentTable[i] = uint16_t(l);
      if (i < kLzhufNodes) ParentTable[i + 1] = uint16_t(l);
      const int j = ChildTable[l];
      ChildTable[l] = uint16_t(i);
      ParentTable[j] = uint16_t(c);
      if (j < kLzhufNodes) ParentTable[j + 1] = uint16_t(c);
      ChildTable[c] = uint16_t(j);
      c = l;
    }
    c = ParentTable[c];
  } while (c != 0);
}

// Walks from the root to a leaf, one input bit per level. The tree's shape
// depends only on the symbols decoded so far, never on the raw input bits,
// and every update keeps it a full binary tree whose inner nodes point at
// lower-numbered children, so the walk stays inside ChildTable whatever the
// input is.
int DecodeSymbol() {
  unsigned c = ChildTable[kLzhufRoot];
  while (c < unsigned(kLzhufNodes)) c = ChildTable[c + ReadBit()];
  const int symbol = int(c) - kLzhufNodes;
  UpdateHuffmanTree(symbol);
  return symbol;
}

unsigned DecodeMatchPosition() {
  unsigned i = ReadByte();
  const unsigned high = unsigned(PositionHighBits[i]) << 6;
  unsigned n = PositionCodeLength[i] - 2u;
  while (n-- > 0) i = (i << 1) + ReadBit();
  return high | (i & 0x3F);
}

}  // namespace

void LzhufDecodeIn(const LzhufWorkAreas& areas, int32_t unpacked_length, ReadProc read, WriteProc write) {
  HistoryRing = areas.HistoryRing;
  FreqTable = areas.FreqTable;
  ParentTable = areas.ParentTable;
  ChildTable = areas.ChildTable;
  Reader = read;
  BitBuffer = 0;
  BitCount = 0;
  InitHuffmanTree();

  // The ring starts as spaces; the last 60 positions are written before
  // any stream from a well-behaved encoder reads them, and spaces make a
  // damaged stream's output deterministic.
  std::memset(HistoryRing, ' ', kLzhufWindow);
  unsigned r = kLzhufRingStart;

  int32_t count = 0;
  while (count < unpacked_length) {
    const int c = DecodeSymbol();
    if (c < 256) {
      uint8_t byte = uint8_t(c);
      uint16_t done = 0;
      write(&byte, 1, done);
      HistoryRing[r] = byte;
      r = (r + 1) & (kLzhufWindow - 1);
      ++count;
    } else {
      const unsigned p = (r - DecodeMatchPosition() - 1) & (kLzhufWindow - 1);
      const int length = c - 255 + kLzhufThreshold;  // 3..60
      for (int k = 0; k < length; ++k) {
        uint8_t byte = HistoryRing[(p + unsigned(k)) & (kLzhufWindow - 1)];
        uint16_t done = 0;
        write(&byte, 1, done);
        HistoryRing[r] = byte;
        r = (r + 1) & (kLzhufWindow - 1);
        ++count;
      }
    }
  }
  Reader = nullptr;
}

void LzhufDecode(int32_t unpacked_length, ReadProc read, WriteProc write) {
  LzhufWorkAreas areas;
  areas.HistoryRing = pc::GetMem(kHistoryRingBytes);
  areas.FreqTable = reinterpret_cast<uint16_t*>(pc::GetMem(kFreqTableBytes));
  areas.ParentTable = reinterpret_cast<uint16_t*>(pc::GetMem(kParentTableBytes));
  areas.ChildTable = reinterpret_cast<uint16_t*>(pc::GetMem(kChildTableBytes));
  LzhufDecodeIn(areas, unpacked_length, read, write);
  pc::FreeMem(areas.ChildTable, kChildTableBytes);
  pc::FreeMem(areas.ParentTable, kParentTableBytes);
  pc::FreeMem(areas.FreqTable, kFreqTableBytes);
  pc::FreeMem(areas.HistoryRing, kHistoryRingBytes);
}

}  // namespace assets
