// Decoding every packed chunk of the built PILEMAX.DAT: the LZHUF decoder
// alone (host tables and buffers), and the program's loaders on the
// emulated PC (file reads, heap, decode, image unpacking). Reported as
// bytes of decoded output per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "assets/image.h"
#include "assets/lzhuf.h"
#include "host/pilemax_machine.h"
#include "mkdat/layout.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/test_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& DataFile() {
  static const Bytes file = [] {
    std::ifstream f(std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }();
  return file;
}

bool IsPacked(const mkdat::ChunkSpec& c) {
  return c.kind == mkdat::ChunkKind::kImage || c.kind == mkdat::ChunkKind::kRaw;
}

uint32_t UnpackedLength(const Bytes& file, const mkdat::ChunkSpec& c) {
  const size_t at = c.offset + c.size - 4u;
  return uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8) | (uint32_t(file[at + 2]) << 16) |
         (uint32_t(file[at + 3]) << 24);
}

// Callback state, as the loaders keep it: clamped copies between buffers.
const uint8_t* g_in = nullptr;
uint32_t g_in_pos = 0, g_in_limit = 0;
uint8_t* g_out = nullptr;
uint32_t g_out_pos = 0, g_out_limit = 0;

void Read(uint8_t* b, uint16_t n, uint16_t& done) {
  if (g_in_pos + n > g_in_limit) n = uint16_t(g_in_limit - g_in_pos);
  if (n > 0) std::memcpy(b, g_in + g_in_pos, n);
  g_in_pos += n;
  done = n;
}

void Write(uint8_t* b, uint16_t n, uint16_t& done) {
  if (g_out_pos + n > g_out_limit) n = uint16_t(g_out_limit - g_out_pos);
  if (n > 0) std::memcpy(g_out + g_out_pos, b, n);
  g_out_pos += n;
  done = n;
}

void BM_DecodeAllChunks(benchmark::State& state) {
  const Bytes& file = DataFile();
  if (file.size() < mkdat::kDataFileSize) {
    state.SkipWithError("PILEMAX.DAT is not built");
    return;
  }
  std::vector<uint8_t> ring(assets::kHistoryRingBytes);
  std::vector<uint16_t> freq(assets::kFreqTableBytes / 2), parent(assets::kParentTableBytes / 2),
      child(assets::kChildTableBytes / 2);
  const assets::LzhufWorkAreas areas{ring.data(), freq.data(), parent.data(), child.data()};
  Bytes out(65536);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const mkdat::ChunkSpec& c : mkdat::ChunkMap()) {
      if (!IsPacked(c)) continue;
      const uint32_t n = UnpackedLength(file, c);
      g_in = file.data() + c.offset;
      g_in_pos = 0;
      g_in_limit = c.size - 4u;
      g_out = out.data();
      g_out_pos = 0;
      g_out_limit = n;
      assets::LzhufDecodeIn(areas, int32_t(n), Read, Write);
      benchmark::DoNotOptimize(out.data());
      bytes += n;
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeAllChunks)->Unit(benchmark::kMillisecond);

// Loads every chunk of the data file once per benchmark iteration, counting
// the bytes it delivers.
void LoadAllChunks(benchmark::State& state, int64_t& loaded) {
  for (auto _ : state) {
    for (const mkdat::ChunkSpec& c : mkdat::ChunkMap()) {
      if (c.kind == mkdat::ChunkKind::kImage) {
        assets::ImageRecord img;
        assets::LoadImageChunk("PILEMAX.DAT", c.offset, c.size, img);
        loaded += int64_t(img.Width) * img.Height;
        assets::FreeImage(img);
      } else if (c.kind == mkdat::ChunkKind::kRaw) {
        assets::RawChunk raw;
        assets::LoadRawChunk("PILEMAX.DAT", c.offset, c.size, raw);
        loaded += raw.Size - 5;
        pc::FreeMem(raw.Data, raw.Size);
      }
    }
  }
}

void BM_LoadAllChunksOnTheEmulatedPc(benchmark::State& state) {
  if (DataFile().size() < mkdat::kDataFileSize) {
    state.SkipWithError("PILEMAX.DAT is not built");
    return;
  }
  pc::MachineConfig cfg = host::PilemaxMachineConfig();
  cfg.mount_dir = PILEMAX_BUILD_DIR;
  cfg.start_dir = "C:\\PILEMAX";
  testsupport::TestHost host;
  pc::Machine m(cfg, host);
  int64_t loaded = 0;
  m.Run([&] { LoadAllChunks(state, loaded); });
  state.SetBytesProcessed(loaded);
}
BENCHMARK(BM_LoadAllChunksOnTheEmulatedPc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
