#include "video/tiles.h"

#include "pc/pc.h"
#include "video/vga13.h"

namespace video {

uint8_t TileOrder[kTileCount + 1];

namespace {

constexpr int kTile = 11;

}  // namespace

void PrepareTileOrder() {
  for (int i = 1; i <= kTileCount; ++i) TileOrder[i] = kNoTile;
  for (int i = 1; i <= kTileCount; ++i) {
    uint8_t v = uint8_t(1 + pc::Random(79));  // 0 is never the first candidate
    auto taken = [](uint8_t candidate) {
      for (int j = 1; j <= kTileCount; ++j)
        if (TileOrder[j] == candidate) return true;
      return false;
    };
    while (taken(v)) v = v == kTileCount - 1 ? 0 : uint8_t(v + 1);
    TileOrder[i] = v;
  }
}

void CopyTile11(uint16_t screen_offset, uint16_t source_offset, uint16_t source_width, const uint8_t* source,
                uint32_t source_size) {
  for (int r = 0; r < kTile; ++r) {
    const uint32_t from = uint32_t(source_offset) + uint32_t(r) * source_width;
    if (from >= source_size) break;
    const uint32_t n = source_size - from < uint32_t(kTile) ? source_size - from : uint32_t(kTile);
    pc::MemWrite(pc::Far{kScreenSegment, uint16_t(screen_offset + r * kScreenWidth)}, source + from, n);
  }
}

}  // namespace video
