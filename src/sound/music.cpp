#include "sound/music.h"

#include "pc/opl2_regs.h"
#include "pc/pc.h"
#include "sound/config.h"

namespace sound {

const uint16_t FNumberTable[13] = {0, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};
const uint8_t OperatorBaseTable[kChannels] = {0x20, 0x21, 0x22, 0x28, 0x29, 0x2A, 0x30, 0x31, 0x32};

uint16_t PartSeg[3] = {}, PartOfs[3] = {};
uint16_t PartLength[3] = {};
uint16_t OrderLen[3] = {};
uint8_t OrderList[3][kOrderEntries] = {};
uint16_t PatternOffsets[3][kPatterns] = {};
uint16_t InstrumentTable[kInstruments] = {};
uint8_t CurrentPart = 1;
uint16_t OrderPos = 0;
uint32_t PatternPtr = 0;
uint8_t RowCounter = 0;
uint8_t SongSpeed = 6;
uint8_t TickWait = 0;
uint8_t PatternBreak = 0, BreakRow = 0;
uint8_t SongMode = kMenuSongMode;
uint8_t SavedPart = 0, SavedOrderPos = 0;
uint8_t MasterVolume = 63;
uint8_t FadeMode = 0;
uint8_t FadeRate = 1, FadeCounter = 0;
uint8_t SongLoaded = 0;

uint8_t FnumShadow[kChannels] = {};
uint8_t KeyOnShadow[kChannels] = {};
uint8_t CarrierLevelShadow[kChannels] = {};
uint8_t SlideAmount[kChannels] = {};
uint8_t VolumeSlide[kChannels] = {};
uint8_t PortaActive[kChannels] = {};
uint16_t PortaTarget[kChannels] = {};
uint8_t PortaSpeed[kChannels] = {};

namespace {

// A pattern pointer that lies beyond every block: its events read as empty.
constexpr uint32_t kNoPattern = 0x80000000u;
constexpr uint8_t kSilentVolume = 40;  // at or below this no note is keyed on

// One byte of block `part` (1 or 2), or 0 outside the block.
uint8_t BlockByte(int part, uint32_t offset) {
  if (offset >= PartLength[part]) return 0;
  const uint32_t linear = (uint32_t(PartSeg[part]) << 4) + PartOfs[part] + offset;
  return pc::PeekB(uint16_t(linear >> 4), uint16_t(linear & 15));
}

uint16_t BlockWord(int part, uint32_t offset) {
  return uint16_t(BlockByte(part, offset) | BlockByte(part, offset + 1) << 8);
}

// Where pattern e of a part starts; a number no pattern has plays as an
// empty pattern.
uint32_t PatternStart(int part, uint8_t e) {
  if (e >= kPatterns) return kNoPattern;
  return PatternOffsets[part][e];
}

uint8_t OrderEntry(int part, uint16_t pos) { return OrderList[part][pos % kOrderEntries]; }

// Reads an order list (length byte, entries) and the 32 pattern offsets that
// follow it, from `pos` in block `part`.
void ReadOrderAndPatterns(int part, uint32_t pos) {
  const uint8_t length = BlockByte(part, pos++);
  const uint16_t kept = length > kOrderEntries ? uint16_t(kOrderEntries) : length;
  for (uint16_t k = 0; k < kOrderEntries; ++k) {
    OrderList[part][k] = k < kept ? BlockByte(part, pos + k) : 0x80;
  }
  OrderLen[part] = kept;
  pos += length;
  for (int p = 0; p < kPatterns; ++p) PatternOffsets[part][p] = BlockWord(part, pos + 2u * p);
}

// Holds the interrupt flag clear for a scope and restores it afterwards.
class TickHeld {
 public:
  TickHeld() : was_(pc::InterruptsEnabled()) { pc::cli(); }
  ~TickHeld() {
    if (was_) pc::sti();
  }
  TickHeld(const TickHeld&) = delete;
  TickHeld& operator=(const TickHeld&) = delete;

 private:
  bool was_;
};

void KeyOff(int c) {
  KeyOnShadow[c] = uint8_t(KeyOnShadow[c] & ~0x20);
  OplWrite(uint8_t(pc::opl::kKeyBlock + c), KeyOnShadow[c]);
}

void OrderStep() {
  ++OrderPos;
  if (OrderPos >= OrderLen[CurrentPart]) {
    CurrentPart = uint8_t(3 - CurrentPart);
    OrderPos = CurrentPart == 1 ? SongMode : 0;
  }
  uint8_t e = OrderEntry(CurrentPart, OrderPos);
  if (e >= 0x80) {
    OrderPos = e & 0x7F;
    e = OrderEntry(CurrentPart, OrderPos);  // one indirection only
  }
  PatternPtr = PatternStart(CurrentPart, e);
}

void ProcessEvent(int c, uint32_t at) {
  const uint8_t note = BlockByte(CurrentPart, at);
  const uint8_t octave = BlockByte(CurrentPart, at + 1);
  const uint8_t instrument = BlockByte(CurrentPart, at + 2);
  const uint8_t effect = BlockByte(CurrentPart, at + 3);
  const uint8_t x = BlockByte(CurrentPart, at + 4);
  NoteTriggered[c] = 0;
  if (note != 0) {
    if (effect == 3) {
      // Tone portamento: the note is the target, nothing is played.
      if (note <= 12) {
        PortaTarget[c] = uint16_t(FNumberTable[note] + octave * 344 - 342);
        PortaActive[c] = 1;
        if (x != 0) PortaSpeed[c] = x;
      }
    } else {
      KeyOff(c);
      if (note < 15) {
        NoteTriggered[c] = 1;
        if (note >= 13) return;  // a marked key-off: its effect is ignored
        SetInstrument(c, instrument);
        const uint16_t f = FNumberTable[note];
        KeyOnShadow[c] = uint8_t((octave << 2) | 0x20 | ((f >> 8) & 3));
        FnumShadow[c] = uint8_t(f & 0xFF);
        if (MasterVolume > kSilentVolume) {
          OplWrite(uint8_t(pc::opl::kFnumLow + c), FnumShadow[c]);
          OplWrite(uint8_t(pc::opl::kKeyBlock + c), KeyOnShadow[c]);
        }
      }
    }
  }
  switch (effect) {
    case 1: SlideAmount[c] = x; break;
    case 2: SlideAmount[c] = uint8_t(256 - x); break;
    case 3:
      PortaActive[c] = 1;
      if (x != 0) PortaSpeed[c] = x;
      break;
    case 5:
      PortaActive[c] = 1;
      VolumeSlide[c] = x < 50 ? x : uint8_t(306 - x);
      break;
    case 10: VolumeSlide[c] = x < 50 ? x : uint8_t(306 - x); break;
    case 12: SetChannelVolume(c, x); break;
    case 13:
      PatternBreak = 1;
      BreakRow = x < 64 ? x : 0;
      break;
    case 15: SongSpeed = x; break;
    default: break;
  }
}

}  // namespace

uint16_t GetPitch(int c) {
  const uint16_t f = uint16_t((KeyOnShadow[c] & 3) << 8 | FnumShadow[c]);
  const uint16_t block = (KeyOnShadow[c] >> 2) & 7;
  return uint16_t(block * 344 + f - 342);
}

void SetPitch(int c, uint16_t p) {
  const uint16_t f = uint16_t(p % 344 + 342);
  const uint16_t block = uint16_t(p / 344);
  KeyOnShadow[c] = uint8_t((KeyOnShadow[c] & 0xE0) | (block << 2) | (f >> 8));
  OplWrite(uint8_t(pc::opl::kKeyBlock + c), KeyOnShadow[c]);
  FnumShadow[c] = uint8_t(f & 0xFF);
  OplWrite(uint8_t(pc::opl::kFnumLow + c), FnumShadow[c]);
}

void SetChannelVolume(int c, uint8_t v) {
  if (MasterVolume != 63) v = uint8_t((v * MasterVolume) >> 6);
  if (v > 63) v = 63;
  CarrierLevelShadow[c] = uint8_t((v ^ 0x3F) | (CarrierLevelShadow[c] & 0xC0));
  OplWrite(uint8_t(OperatorBaseTable[c] + 0x23), CarrierLevelShadow[c]);
}

void SetInstrument(int c, uint8_t i) {
  if (i == 0 || i >= kInstruments) return;
  const uint16_t at = InstrumentTable[i];
  // No record, or one that does not lie whole within block 1.
  if (at == 0 || uint32_t(at) + 11 > PartLength[1]) return;
  uint8_t b[11];
  for (int k = 0; k < 11; ++k) b[k] = BlockByte(1, at + uint32_t(k));
  uint8_t level = b[2];
  if (MasterVolume != 63) {
    uint8_t a = uint8_t((b[2] & 0x3F) ^ 0x3F);
    a = uint8_t((a * MasterVolume) >> 6);
    level = uint8_t(((a & 0x3F) ^ 0x3F) | (b[2] & 0xC0));
  }
  CarrierLevelShadow[c] = level;
  uint8_t r = OperatorBaseTable[c];
  for (int k = 0; k < 4; ++k) {
    OplWrite(r, b[2 * k + 1]);              // modulator
    OplWrite(uint8_t(r + 3), b[2 * k]);     // carrier
    r = uint8_t(r + 0x20);
  }
  r = uint8_t(r + 0x40);  // group E0h
  OplWrite(r, b[10]);
  OplWrite(uint8_t(r + 3), b[9]);
  OplWrite(uint8_t(pc::opl::kFeedback + c), b[8]);
  OplWrite(uint8_t(OperatorBaseTable[c] + 0x23), CarrierLevelShadow[c]);
}

void TickEffects() {
  for (int c = 0; c < kChannels; ++c) {
    if (SlideAmount[c] != 0) SetPitch(c, uint16_t(GetPitch(c) + int8_t(SlideAmount[c])));
    if (const uint8_t s = VolumeSlide[c]; s != 0) {
      uint8_t v = uint8_t((CarrierLevelShadow[c] & 0x3F) ^ 0x3F);
      v = uint8_t(v - s);
      if (v > 63) v = s >= 0x80 ? 63 : 0;  // past full volume, or below silence
      SetChannelVolume(c, v);
    }
    if (PortaActive[c] != 0) {
      uint16_t p = GetPitch(c);
      const uint16_t t = PortaTarget[c];
      const int d = int8_t(PortaSpeed[c]);
      if (p < t) {
        p = uint16_t(p + d);
        if (p > t) p = t;
      } else if (p > t) {
        p = uint16_t(p - d);
        if (p < t) p = t;
      }
      if (p == t) PortaActive[c] = 0;
      SetPitch(c, p);
    }
  }
}

void ResetMusicState() {
  for (int p = 0; p < 3; ++p) {
    PartSeg[p] = PartOfs[p] = PartLength[p] = OrderLen[p] = 0;
    for (auto& e : OrderList[p]) e = 0;
    for (auto& o : PatternOffsets[p]) o = 0;
  }
  for (auto& i : InstrumentTable) i = 0;
  CurrentPart = 1;
  OrderPos = 0;
  PatternPtr = 0;
  RowCounter = 0;
  SongSpeed = 6;
  TickWait = 0;
  PatternBreak = BreakRow = 0;
  SongMode = kMenuSongMode;
  SavedPart = SavedOrderPos = 0;
  MasterVolume = 63;
  FadeMode = 0;
  FadeRate = 1;
  FadeCounter = 0;
  SongLoaded = 0;
  for (int c = 0; c < kChannels; ++c) {
    FnumShadow[c] = KeyOnShadow[c] = CarrierLevelShadow[c] = 0;
    SlideAmount[c] = VolumeSlide[c] = PortaActive[c] = 0;
    PortaTarget[c] = 0;
    PortaSpeed[c] = 1;
  }
}

void OplReset() {
  if (FmEnabled == 0) return;
  TickHeld held;
  for (int reg = 0x20; reg <= 0xF5; ++reg) OplWrite(uint8_t(reg), 0);
  OplWrite(pc::opl::kTest, 0x20);  // waveform select enable
  OplWrite(pc::opl::kCsmNoteSelect, 0x00);
  OplWrite(pc::opl::kDepthRhythm, 0x00);  // melodic mode, no rhythm
  SavedPart = 0;
}

void SongStart(pc::Far block1, uint16_t length1, pc::Far block2, uint16_t length2, uint8_t mode) {
  if (FmEnabled == 0) return;
  TickHeld held;
  if (mode == kGameSongMode && OrderPos != 0) {
    SavedPart = CurrentPart;
    SavedOrderPos = uint8_t(OrderPos);
  }
  PartSeg[1] = block1.seg;
  PartOfs[1] = block1.off;
  PartLength[1] = length1;
  PartSeg[2] = block2.seg;
  PartOfs[2] = block2.off;
  PartLength[2] = length2;

  SongSpeed = BlockByte(1, 0);
  uint32_t pos = 1;
  for (;;) {
    const uint8_t number = BlockByte(1, pos);
    if (number == 0) break;  // also the end of the block
    if (number < kInstruments) InstrumentTable[number] = uint16_t(pos + 1);
    pos += 12;
  }
  ReadOrderAndPatterns(1, pos + 1);
  OrderPos = 0;
  PatternPtr = PatternStart(1, OrderList[1][0]);
  ReadOrderAndPatterns(2, 0);

  CurrentPart = 1;
  SongMode = mode;
  TickWait = 0;
  RowCounter = 0;
  PatternBreak = 0;
  BreakRow = 0;
  MasterVolume = 63;
  if (SavedPart != 0 && mode == kMenuSongMode) {
    CurrentPart = SavedPart == 2 ? 2 : 1;
    OrderPos = SavedOrderPos;
    PatternPtr = PatternStart(CurrentPart, OrderEntry(CurrentPart, OrderPos));
  }
  for (int c = 0; c < kChannels; ++c) {
    FnumShadow[c] = 0;
    KeyOnShadow[c] = 0;
    CarrierLevelShadow[c] = 0;
    PortaSpeed[c] = 1;
  }
  SongLoaded = 1;
}

void MusicTick() {
  if (FmEnabled == 0 || SongLoaded == 0) return;
  if (TickWait > 0) {
    --TickWait;
    TickEffects();
    return;
  }
  if (FadeMode != 0) {
    if (++FadeCounter == FadeRate) {
      FadeCounter = 0;
      if (FadeMode == 1) {
        if (MasterVolume < 63) {
          ++MasterVolume;
        } else {
          FadeMode = 0;
        }
      } else {
        if (MasterVolume > kSilentVolume) {
          --MasterVolume;
        } else {
          MusicSilence(true);
          FadeMode = 0;
        }
      }
    }
  }
  for (int c = 0; c < kChannels; ++c) {
    SlideAmount[c] = 0;
    VolumeSlide[c] = 0;
    PortaActive[c] = 0;
  }
  for (int c = 0; c < kChannels && PatternBreak == 0; ++c) {
    ProcessEvent(c, PatternPtr);
    PatternPtr += kEventBytes;
  }
  if (PatternBreak != 0) {
    PatternBreak = 0;
    TickWait = SongSpeed;
    RowCounter = BreakRow;
    OrderStep();
  } else {
    TickWait = uint8_t(SongSpeed - 1);
    if (++RowCounter > 63) {
      RowCounter = 0;
      OrderStep();
    }
  }
}

void MusicSilence(bool silent) {
  if (!silent) {
    MasterVolume = kSilentVolume;
    return;
  }
  TickHeld held;
  MasterVolume = 0;
  for (int c = 0; c < kChannels; ++c) {
    SlideAmount[c] = 0;
    VolumeSlide[c] = 0;
    PortaActive[c] = 0;
    if (FmEnabled != 0) KeyOff(c);
  }
}

void MusicFadeIn(uint8_t rate) {
  if (FmEnabled == 0) {
    MasterVolume = 63;
    return;
  }
  TickHeld held;
  MusicSilence(true);
  MusicSilence(false);
  FadeMode = 1;
  FadeRate = rate;
  FadeCounter = 0;
}

void MusicFadeOut(uint8_t rate) {
  if (FmEnabled == 0) {
    MasterVolume = 0;
    return;
  }
  FadeMode = 2;
  FadeRate = rate;
  FadeCounter = 0;
}

}  // namespace sound
