#include "screens/font.h"

#include <cstring>

#include "pc/pc.h"
#include "video/vga13.h"

namespace screens {

FontRecord GameFont;

namespace {

// The damaged-block path: the same run-time error as a short read.
constexpr uint16_t kDamagedFontError = 100;

}  // namespace

bool LoadFont(std::string_view file_name, uint32_t offset, FontRecord& font) {
  pc::File f;
  pc::Assign(f, file_name);
  pc::SetIoChecks(false);
  pc::Reset(f, 1);
  const bool opened = pc::IoResult() == 0;
  pc::SetIoChecks(true);
  if (!opened) return false;

  if (offset != 0) pc::Seek(f, int32_t(offset));
  uint8_t header[66];
  pc::BlockRead(f, header, sizeof header);
  font.GlyphCount = uint16_t(header[0] | (header[1] << 8));
  const uint8_t* class_width = header + 10;
  const uint8_t* class_height = header + 14;
  std::memcpy(font.AdvanceWidths, header + 18, sizeof font.AdvanceWidths);

  uint8_t max_w = 0, max_h = 0;
  for (int c = 0; c < 4; ++c) {
    if (class_width[c] > max_w) max_w = class_width[c];
    if (class_height[c] > max_h) max_h = class_height[c];
  }
  const uint32_t stride = uint32_t(max_w) * max_h + 2;
  const uint32_t data_size = stride * font.GlyphCount;
  // The glyph data is one 16-bit-sized block; a count that would not fit
  // cannot come from a sound font block.
  if (data_size > 0xFFFF) {
    pc::Close(f);
    pc::RunError(kDamagedFontError);
  }
  font.GlyphStride = uint16_t(stride);
  font.DataSize = uint16_t(data_size);
  if (font.DataSize != 0) {
    font.GlyphData = pc::GetMem(font.DataSize);
    std::memset(font.GlyphData, 0, font.DataSize);
  }

  uint8_t packed[255 * 255 / 2];
  for (uint32_t g = 0; g < font.GlyphCount; ++g) {
    uint8_t size_class = 0;
    pc::BlockRead(f, &size_class, 1);
    if (size_class < 1 || size_class > 4) {
      pc::Close(f);
      pc::RunError(kDamagedFontError);
    }
    const uint8_t w = class_width[size_class - 1];
    const uint8_t h = class_height[size_class - 1];
    const uint16_t bytes = uint16_t(uint32_t(w) * h / 2);
    uint8_t* slot = font.GlyphData + g * stride;
    slot[0] = w;
    slot[1] = h;
    if (bytes != 0) pc::BlockRead(f, packed, bytes);
    for (uint16_t i = 0; i < bytes; ++i) {
      slot[2 + 2 * i] = uint8_t(packed[i] >> 4);  // the left pixel
      slot[3 + 2 * i] = uint8_t(packed[i] & 0x0F);
    }
  }
  pc::Close(f);
  return true;
}

void FreeFont(FontRecord& font) {
  if (font.GlyphData == nullptr) return;
  pc::FreeMem(font.GlyphData, font.DataSize);
  font.GlyphData = nullptr;
}

void DrawGlyph(uint16_t x, uint16_t y, uint8_t glyph, const FontRecord& font) {
  if (font.GlyphData == nullptr || glyph >= font.GlyphCount) return;
  const uint8_t* slot = font.GlyphData + uint32_t(glyph) * font.GlyphStride;
  const uint8_t w = slot[0];
  const uint8_t h = slot[1];
  uint16_t offset = video::ScreenOffset(x, y);
  for (uint8_t row = 0; row < h; ++row) {
    pc::MemWrite(pc::Far{video::kScreenSegment, offset}, slot + 2 + row * w, w);
    offset = uint16_t(offset + video::kScreenWidth);
  }
}

}  // namespace screens
