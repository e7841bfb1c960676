// libFuzzer target: the chunk loaders on the emulated PC. The input is the
// file; its first byte chooses the loader and the kind of request (whole
// file, or a chunk at an offset and size taken from the next bytes). Every
// load either succeeds, with its buffers freed again, or ends with run-time
// error 100; anything else, or a leak, aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/image.h"
#include "fuzz_support.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

struct Request {
  bool raw = false;
  uint32_t offset = 0;
  uint16_t chunk_size = 0;
};

void Program(const Request& req) {
  if (req.raw) {
    assets::RawChunk c;
    assets::LoadRawChunk("FUZZ.DAT", req.offset, req.chunk_size, c);
    pc::FreeMem(c.Data, c.Size);
  } else {
    assets::ImageRecord img;
    assets::LoadImageChunk("FUZZ.DAT", req.offset, req.chunk_size, img);
    if (img.Pixels != nullptr && img.Size < uint32_t(img.Width) * img.Height + 5) std::abort();
    assets::FreeImage(img);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Request req;
  req.raw = (data[0] & 1) != 0;
  if ((data[0] & 2) != 0 && size >= 7) {
    req.offset = uint32_t(data[1] | (data[2] << 8)) % 4096;
    req.chunk_size = uint16_t(data[3] | (data[4] << 8));
  }
  std::vector<uint8_t> file(data, data + size);
  // The decoder's work grows with the unpacked length the chunk announces.
  // A length of 4,096 or more that a buffer can hold is folded into
  // 2,048..4,095 (the history ring wraps after 60 bytes: every path of the
  // decoder, and images with their palettes and pixels) so that a thousand
  // inputs a second are decoded; longer ones stay, for the loaders' checks.
  // (The length is the chunk's last four bytes, little-endian.)
  const size_t chunk_end = req.offset != 0 ? size_t(req.offset) + req.chunk_size : file.size();
  if (chunk_end >= 4 && chunk_end <= file.size()) {
    uint8_t* p = file.data() + chunk_end - 4;
    const uint32_t n = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    if (n >= 4096 && n <= 65535) {
      const uint32_t folded = 2048 + n % 2048;
      p[0] = uint8_t(folded);
      p[1] = uint8_t(folded >> 8);
    }
  }
  {
    std::ofstream f(testsupport::FuzzDir() + "/FUZZ.DAT", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  const testsupport::RunEnd end = testsupport::RunInScratchDir([&] { Program(req); });
  if (end.run_error && end.code != 100) std::abort();
  if (end.heap_in_use != 0) std::abort();
  return 0;
}
