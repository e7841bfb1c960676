// libFuzzer target: the FM music player on arbitrary song blocks. The input's
// first two bytes split the rest into block 1 and block 2 and choose the
// song's mode; the player then runs 240 ticks on the emulated OPL2, with a
// fade-out and a fade-in on the way. It must keep to its order lists and
// parts, whatever the blocks hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "sound/config.h"
#include "sound/music.h"

namespace {

pc::Far Copy(const std::vector<uint8_t>& b) {
  uint8_t* p = pc::GetMem(uint32_t(b.size() + 1));
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return pc::FarOf(p);
}

// Ticks played per input: a third before the fade-out, a whole fade each
// way (63 ticks at rate 1) with rows played through it, few enough ticks
// for a thousand inputs a second.
constexpr int kTicks = 240;

// Plays the two blocks as a song for kTicks ticks, fading out and in again.
void Program(const std::vector<uint8_t>& b1, const std::vector<uint8_t>& b2, uint8_t mode) {
  sound::ResetSoundState();
  sound::FmEnabled = 1;
  sound::OplPort = 0x388;
  // No OplReset: every run powers the chip on afresh, and its 245 timed
  // register writes would cost more than the song itself.
  const pc::Far f1 = Copy(b1), f2 = Copy(b2);
  sound::SongStart(f1, uint16_t(b1.size()), f2, uint16_t(b2.size()), mode);
  for (int t = 0; t < kTicks; ++t) {
    if (t == kTicks / 3) sound::MusicFadeOut(1);
    if (t == 2 * kTicks / 3) sound::MusicFadeIn(1);
    sound::MusicTick();
    if (sound::CurrentPart != 1 && sound::CurrentPart != 2) std::abort();
    if (sound::OrderPos >= 128 || sound::MasterVolume > 63) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 60000) return 0;
  const size_t split = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
  const std::vector<uint8_t> b1(data + 2, data + 2 + split), b2(data + 2 + split, data + size);
  const uint8_t mode = (data[0] & 0x80) != 0 ? 5 : 4;
  testsupport::RunInScratchDir([&] { Program(b1, b2, mode); });
  return 0;
}
