#include "assets/options.h"

#include <cstring>

#include "assets/reboot.h"
#include "pc/pc.h"

namespace assets {

uint8_t RotateKeys[4] = {0, 19, 92, 92};       // R, cursor Up, cursor Up
uint8_t DropKeys[4] = {0, 33, 97, 97};         // F, cursor Down, cursor Down
uint8_t MoveLeftKeys[4] = {0, 32, 94, 94};     // D, cursor Left, cursor Left
uint8_t MoveRightKeys[4] = {0, 34, 95, 95};    // G, cursor Right, cursor Right
uint8_t RandomRebootEnabled = 0;
uint8_t ShowPreview = 1;
uint8_t TwoPlayerPenalty = 1;
uint8_t RepeatingKeys = 1;

uint8_t DigitGlyphs[kDigitGlyphsSize];

namespace {

constexpr uint8_t kSignatureBytes[4] = {0x15, 0xCD, 0x5B, 0x07};

// The sixteen option bytes in block order.
void PackOptions(uint8_t out[16]) {
  std::memcpy(out + 0, RotateKeys + 1, 3);
  std::memcpy(out + 3, DropKeys + 1, 3);
  std::memcpy(out + 6, MoveLeftKeys + 1, 3);
  std::memcpy(out + 9, MoveRightKeys + 1, 3);
  out[12] = RandomRebootEnabled;
  out[13] = ShowPreview;
  out[14] = TwoPlayerPenalty;
  out[15] = RepeatingKeys;
}

void UnpackOptions(const uint8_t in[16]) {
  std::memcpy(RotateKeys + 1, in + 0, 3);
  std::memcpy(DropKeys + 1, in + 3, 3);
  std::memcpy(MoveLeftKeys + 1, in + 6, 3);
  std::memcpy(MoveRightKeys + 1, in + 9, 3);
  RandomRebootEnabled = in[12];
  ShowPreview = in[13];
  TwoPlayerPenalty = in[14];
  RepeatingKeys = in[15];
}

// Opens the data file read/write and reads the 4 bytes where a block's
// signature would start. Returns whether they are the signature; a file too
// short to hold a block has none.
bool OpenAtSignature(pc::File& f) {
  pc::Assign(f, kDataFileName);
  pc::Reset(f, 1);
  const int32_t size = pc::FileSize(f);
  if (size < int32_t(kOptionsBlockSize)) return false;
  pc::Seek(f, size - int32_t(kOptionsBlockSize));
  uint8_t signature[4];
  pc::BlockRead(f, signature, 4);
  return std::memcmp(signature, kSignatureBytes, 4) == 0;
}

}  // namespace

void SetDefaultOptions() {
  // In block order: the four key arrays (sets 1..3), then the switches.
  constexpr uint8_t kDefaults[16] = {19, 92, 92, 33, 97, 97, 32, 94, 94, 34, 95, 95, 0, 1, 1, 1};
  UnpackOptions(kDefaults);
}

void ReadOptions() {
  pc::File f;
  if (OpenAtSignature(f)) {
    uint8_t block[16];
    pc::BlockRead(f, block, 16);
    UnpackOptions(block);
  }
  pc::Close(f);
}

void WriteOptions() {
  const assets::RebootGuard no_reboot_while_writing;
  // A new block goes on in one write of all its 20 bytes, so the file ends
  // either as it was or with a whole block; closing puts it on the disk.
  uint8_t block[kOptionsBlockSize];
  std::memcpy(block, kSignatureBytes, 4);
  PackOptions(block + 4);
  pc::File f;
  if (OpenAtSignature(f)) {
    pc::BlockWrite(f, block + 4, kOptionsBlockSize - 4);
  } else {
    const int32_t end = pc::FileSize(f);
    pc::Seek(f, end);
    uint16_t written = 0;
    pc::BlockWrite(f, block, kOptionsBlockSize, &written);
    if (written < kOptionsBlockSize) {
      // A full disk took part of the block: the file is cut back to its old
      // end (no stray bytes stay behind it) and the write fails as one.
      pc::Seek(f, end);
      pc::BlockWrite(f, block, 0);
      pc::Close(f);
      pc::RunError(101);  // disk write error
    }
  }
  pc::Close(f);
}

void ReadDigitGlyphs() {
  pc::File f;
  pc::Assign(f, "pilemax.dat");
  pc::Reset(f, 1);
  pc::Seek(f, int32_t(kDigitGlyphs.offset));
  pc::BlockRead(f, DigitGlyphs, kDigitGlyphsSize);
  pc::Close(f);
}

}  // namespace assets
