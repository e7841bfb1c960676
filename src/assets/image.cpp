#include "assets/image.h"

#include <algorithm>
#include <cstring>

#include "assets/lzhuf.h"
#include "pc/pc.h"

namespace assets {

uint8_t ImagePalette[768] = {};

namespace {

constexpr uint16_t kScreenSegment = 0xA000;
constexpr uint16_t kScreenWidth = 320;
constexpr uint32_t kImageSlack = 5;    // bytes after an image's unpacked data and pixels
constexpr uint32_t kRawSlack = 500;    // room after a raw chunk's unpacked data for the decoder's overshoot
constexpr uint32_t kRawTail = 5;       // bytes a RawChunk keeps after its data
constexpr uint16_t kErrorDiskRead = 100;

constexpr uint32_t kImg256Palette = 6, kImg256Width = 774, kImg256Height = 776, kImg256Pixels = 778;
constexpr uint32_t kImg016Palette = 6, kImg016Width = 54, kImg016Height = 56, kImg016Pixels = 58;

// Loader state shared with the two callbacks.
uint8_t* InputBuffer = nullptr;
uint16_t InputPos = 0;
uint16_t InputLimit = 0;
uint8_t* OutputBuffer = nullptr;
uint16_t OutputPos = 0;
uint16_t OutputLimit = 0;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

void ResetImageState() {
  for (uint8_t& v : ImagePalette) v = 0;
  InputBuffer = OutputBuffer = nullptr;
  InputPos = InputLimit = OutputPos = OutputLimit = 0;
}

namespace {

// A packed chunk read into the heap: the stream and the unpacked length
// from its last 4 bytes.
struct PackedChunk {
  uint8_t* data = nullptr;
  uint16_t length = 0;
  uint32_t unpacked = 0;
};

// Steps 1 and 2 of both loaders: open, check the chunk lies inside the file
// and within the 16-bit sizes, read it, close. Ends the program with error
// 100 for a chunk that is not there in full.
PackedChunk ReadPackedChunk(std::string_view file_name, uint32_t offset, uint16_t chunk_size) {
  pc::File f;
  pc::Assign(f, file_name);
  pc::FileMode() = pc::dos::kReadWrite;
  pc::Reset(f, 1);
  const uint32_t file_length = uint32_t(pc::FileSize(f));
  int64_t packed = 0;
  uint64_t end = 0;
  if (offset != 0) {
    packed = int64_t(chunk_size) - 4;
    end = uint64_t(offset) + chunk_size;
  } else {
    packed = int64_t(file_length) - 4;
    end = file_length;
  }
  if (packed < 0 || packed > int64_t(kMaxChunkBuffer) || end > file_length) {
    pc::Close(f);
    pc::RunError(kErrorDiskRead);
  }
  if (offset != 0) pc::Seek(f, int32_t(offset));

  PackedChunk c;
  c.length = uint16_t(packed);
  c.data = pc::GetMem(c.length);
  uint16_t got = 0;
  pc::BlockRead(f, c.data, c.length, &got);
  uint8_t trailer[4] = {};
  uint16_t got_trailer = 0;
  if (got == c.length) pc::BlockRead(f, trailer, 4, &got_trailer);
  if (got != c.length || got_trailer != 4) {
    pc::FreeMem(c.data, c.length);
    pc::Close(f);
    pc::RunError(kErrorDiskRead);
  }
  pc::Close(f);
  c.unpacked = uint32_t(trailer[0]) | (uint32_t(trailer[1]) << 8) | (uint32_t(trailer[2]) << 16) |
               (uint32_t(trailer[3]) << 24);
  return c;
}

// Decodes a read chunk into `out`, a buffer of at least c.unpacked bytes,
// and frees the packed bytes.
void Unpack(PackedChunk& c, uint8_t* out) {
  InputBuffer = c.data;
  InputPos = 0;
  InputLimit = c.length;
  OutputBuffer = out;
  OutputPos = 0;
  OutputLimit = uint16_t(c.unpacked);
  LzhufDecode(int32_t(c.unpacked), ChunkReader, ChunkWriter);
  pc::FreeMem(c.data, c.length);
  c.data = nullptr;
  InputBuffer = nullptr;
  OutputBuffer = nullptr;
}

[[noreturn]] void Damaged(PackedChunk& c, uint8_t* out, uint32_t out_size) {
  if (c.data != nullptr) pc::FreeMem(c.data, c.length);
  if (out != nullptr) pc::FreeMem(out, out_size);
  pc::RunError(kErrorDiskRead);
}

bool HasTag(const uint8_t* out, uint32_t length, const char* tag) {
  return length >= 6 && std::memcmp(out, tag, 6) == 0;
}

// Allocates the record's pixels for a header's width and height; a header
// whose pixels + 5 would pass the largest buffer is damaged.
bool AllocatePixels(ImageRecord& image, uint16_t width, uint16_t height) {
  const uint32_t size = uint32_t(width) * height + kImageSlack;
  if (size > kMaxChunkBuffer) return false;
  image.Width = width;
  image.Height = height;
  image.Size = uint16_t(size);
  image.Pixels = pc::GetMem(size);
  return true;
}

}  // namespace

void ChunkReader(uint8_t* buffer, uint16_t count, uint16_t& done) {
  if (uint32_t(InputPos) + count > InputLimit) count = uint16_t(InputLimit - InputPos);
  if (count > 0) std::memcpy(buffer, InputBuffer + InputPos, count);
  InputPos = uint16_t(InputPos + count);
  done = count;
}

void ChunkWriter(uint8_t* buffer, uint16_t count, uint16_t& done) {
  if (uint32_t(OutputPos) + count > OutputLimit) count = uint16_t(OutputLimit - OutputPos);
  if (count > 0) std::memcpy(OutputBuffer + OutputPos, buffer, count);
  OutputPos = uint16_t(OutputPos + count);
  done = count;
}

void LoadImageChunk(std::string_view file_name, uint32_t offset, uint16_t chunk_size, ImageRecord& image) {
  PackedChunk c = ReadPackedChunk(file_name, offset, chunk_size);
  if (c.unpacked > kMaxChunkBuffer - kImageSlack) Damaged(c, nullptr, 0);
  const uint32_t out_size = c.unpacked + kImageSlack;
  uint8_t* out = pc::GetMem(out_size);
  std::memset(out, 0, out_size);
  Unpack(c, out);

  const uint32_t n = c.unpacked;
  if (HasTag(out, n, "IMG256")) {
    if (n < kImg256Pixels) Damaged(c, out, out_size);  // header cut short
    if (!AllocatePixels(image, Word(out + kImg256Width), Word(out + kImg256Height))) Damaged(c, out, out_size);
    std::memcpy(ImagePalette, out + kImg256Palette, 768);
    // A pixel area longer than the header announces stops at the end of
    // Pixels; a shorter one leaves the rest 0.
    const uint32_t copy = std::min<uint32_t>(n - kImg256Pixels, image.Size);
    std::memcpy(image.Pixels, out + kImg256Pixels, copy);
    std::memset(image.Pixels + copy, 0, image.Size - copy);
  } else if (HasTag(out, n, "IMG016")) {
    if (n < kImg016Pixels) Damaged(c, out, out_size);
    if (!AllocatePixels(image, Word(out + kImg016Width), Word(out + kImg016Height))) Damaged(c, out, out_size);
    std::memcpy(ImagePalette, out + kImg016Palette, 48);
    std::memset(image.Pixels, 0, image.Size);
    const uint32_t bytes = std::min<uint32_t>(n - kImg016Pixels, (uint32_t(image.Size) + 1) / 2);
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t b = out[kImg016Pixels + i];
      image.Pixels[2 * i] = b & 0x0F;
      if (2 * i + 1 < image.Size) image.Pixels[2 * i + 1] = uint8_t(b >> 4);
    }
  }
  pc::FreeMem(out, out_size);
  image.XmsOffset = 0;
}

void LoadRawChunk(std::string_view file_name, uint32_t offset, uint16_t chunk_size, RawChunk& chunk) {
  PackedChunk c = ReadPackedChunk(file_name, offset, chunk_size);
  if (c.unpacked > kMaxChunkBuffer - kRawSlack) Damaged(c, nullptr, 0);
  const uint32_t out_size = c.unpacked + kRawSlack;
  uint8_t* out = pc::GetMem(out_size);
  std::memset(out, 0, out_size);
  Unpack(c, out);
  chunk.Size = uint16_t(c.unpacked + kRawTail);
  chunk.Data = pc::GetMem(chunk.Size);
  std::memcpy(chunk.Data, out, chunk.Size);
  pc::FreeMem(out, out_size);
}

void DrawImage(uint16_t x, uint16_t y, const ImageRecord& image) {
  if (image.Pixels == nullptr) return;
  uint16_t dst = uint16_t(y * kScreenWidth + x);
  const uint8_t* src = image.Pixels;
  for (uint16_t row = 0; row < image.Height; ++row) {
    pc::MemWrite(pc::Far{kScreenSegment, dst}, src, image.Width);
    src += image.Width;
    dst = uint16_t(dst + kScreenWidth);
  }
}

void FreeImage(ImageRecord& image) {
  if (image.Pixels != nullptr) pc::FreeMem(image.Pixels, image.Size);
  image.Pixels = nullptr;
}

}  // namespace assets
