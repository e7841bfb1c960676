// Pictures and raw blocks loaded from the data file's packed chunks.
#pragma once

#include <cstdint>
#include <string_view>

namespace assets {

// A picture in conventional memory (Pixels, one byte per pixel) and/or
// parked in the XMS block (XmsOffset, 0 = not parked).
struct ImageRecord {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint16_t Size = 0;          // Width * Height + 5, made even when parked
  uint8_t* Pixels = nullptr;  // heap memory (pc::GetMem), null when not held
  uint32_t XmsOffset = 0;
};

// An unpacked raw block: Size = unpacked length + 5, Data holds Size bytes.
struct RawChunk {
  uint16_t Size = 0;
  uint8_t* Data = nullptr;
};

// Every image load copies the image's palette here.
extern uint8_t ImagePalette[768];

// The largest buffer the loaders allocate: the heap's largest block. A
// chunk whose packed bytes, unpacked bytes + 5 (images) or + 500 (raw
// chunks), or pixel count + 5 would need more is damaged: the loaders end
// the program with run-time error 100, as for a file shorter than the
// chunk it is asked for.
constexpr uint32_t kMaxChunkBuffer = 65528;

// Reads the chunk at `offset` (packed bytes + 4 = chunk_size) of the file,
// or the whole file as one chunk when offset is 0, and decodes it.
// "IMG256" and "IMG016" chunks fill the record (Pixels from the heap, Size
// = Width * Height + 5) and ImagePalette; any other tag leaves both as they
// were. XmsOffset becomes 0 in every case.
void LoadImageChunk(std::string_view file_name, uint32_t offset, uint16_t chunk_size, ImageRecord& image);
// The same for a raw chunk: Data (from the heap) holds the unpacked bytes
// and 5 zero bytes; its owner frees Size bytes.
void LoadRawChunk(std::string_view file_name, uint32_t offset, uint16_t chunk_size, RawChunk& chunk);
// Copies the image opaquely to the mode 13h screen at (x, y); no clipping.
void DrawImage(uint16_t x, uint16_t y, const ImageRecord& image);
// Frees Size bytes at Pixels, if any, and clears Pixels.
void FreeImage(ImageRecord& image);

// The decoder's callbacks (ReadProc and WriteProc of assets/lzhuf.h):
// copy between the loader's input and output buffers, clamped at their
// limits, so reads past the packed data deliver nothing and writes past
// the unpacked length are dropped.
void ChunkReader(uint8_t* buffer, uint16_t count, uint16_t& done);
void ChunkWriter(uint8_t* buffer, uint16_t count, uint16_t& done);

// No palette, no load under way, as at program start.
void ResetImageState();

}  // namespace assets
