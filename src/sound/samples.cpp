#include "sound/samples.h"

#include <cstring>
#include <string>

#include "pc/pc.h"
#include "pc/ports.h"
#include "sound/config.h"

namespace sound {

SampleEntry SampleTable[kSampleSlots] = {};
uint8_t VoiceActive = 0;
uint8_t VoiceSample = 0;
uint16_t VoicePos = 0;
uint8_t* RingBuffer = nullptr;
uint16_t RingSeg = 0, RingOfs = 0;
uint16_t RingWritePos = 0;
uint16_t PlaybackRate = 0;
uint8_t SampleOutputActive = 0;
pc::Isr SavedSbVector = nullptr;
const uint8_t DmaPortTable[4][3] = {
    {pc::port::kDmaPage0, pc::port::kDmaAddress0, pc::port::kDmaCount0},
    {pc::port::kDmaPage1, pc::port::kDmaAddress1, pc::port::kDmaCount1},
    {pc::port::kDmaPage2, pc::port::kDmaAddress2, pc::port::kDmaCount2},
    {pc::port::kDmaPage3, pc::port::kDmaAddress3, pc::port::kDmaCount3},
};

namespace {

// The ring's static area: twice the ring, so that it can start up to 2,048
// bytes late when its first place would cross a 64 KB DMA page.
uint8_t* RingArea = nullptr;

// The DMA channel's ports, from a setting that the configuration has
// confirmed to be 0..3.
const uint8_t* DmaPorts() { return DmaPortTable[SbDma & 3]; }

void DspWrite(uint8_t value) {
  const uint16_t port = uint16_t(SbBasePort + pc::port::kSbWrite);
  while ((pc::inp(port) & 0x80) != 0) pc::Idle();
  pc::outp(port, value);
}

void FillSilence(uint8_t* dst, uint16_t count) { std::memset(dst, 0x80, count); }

void MaskSbIrq() { pc::outp(pc::port::kPicData, uint8_t(pc::inp(pc::port::kPicData) | (1u << (SbIrq & 7)))); }
void UnmaskSbIrq() { pc::outp(pc::port::kPicData, uint8_t(pc::inp(pc::port::kPicData) & ~(1u << (SbIrq & 7)))); }

// The reset of the DSP as in the configuration's test; true when it answered.
bool ResetDsp() {
  const uint16_t reset = uint16_t(SbBasePort + pc::port::kSbReset);
  pc::outp(reset, 1);
  for (int i = 0; i < 4; ++i) pc::inp(reset);
  pc::outp(reset, 0);
  for (int poll = 0; poll < 100; ++poll) {
    if ((pc::inp(uint16_t(SbBasePort + pc::port::kSbReadStatus)) & 0x80) != 0) {
      if (pc::inp(uint16_t(SbBasePort + pc::port::kSbReadData)) == 0xAA) return true;
    } else {
      pc::Idle();
    }
  }
  return false;
}

// Runs with the interrupt flag clear and puts it back as it was, so that
// the tick never sees half of a change.
class InterruptsHeld {
 public:
  InterruptsHeld() : was_(pc::InterruptsEnabled()) { pc::cli(); }
  ~InterruptsHeld() {
    if (was_) pc::sti();
  }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  bool was_;
};

void MixVoice(uint8_t* dst, uint16_t count) {
  if (VoiceActive == 0) return;
  const SampleEntry& s = SampleTable[VoiceSample & (kSampleSlots - 1)];
  // In 32 bits: a position near the end of a 65,535-byte sample must not
  // wrap past the length and read beyond the sample.
  uint32_t n = count;
  if (uint32_t(VoicePos) + n >= s.length) {
    VoiceActive = 0;
    n = VoicePos < s.length ? s.length - VoicePos : 0;
  }
  uint8_t src[256];
  const uint32_t linear = (uint32_t(s.seg) << 4) + s.ofs + VoicePos;
  pc::MemRead(src, pc::Far{uint16_t(linear >> 4), uint16_t(linear & 15)}, n);
  VoicePos = uint16_t(VoicePos + n);
  for (uint32_t i = 0; i < n; ++i) dst[i] = uint8_t(dst[i] + src[i]);
}

[[noreturn]] void OverrunDiagnostic(uint16_t size) {
  pc::Registers r;
  r.ax = 0x0003;
  pc::Intr(0x10, r);
  pc::Write("\aUpdateDMA *** suxx. ext_clear  upd_BufPos: ");
  pc::Write(int32_t(RingWritePos));
  pc::Write("   upd_Size: ");
  pc::Write(int32_t(size));
  pc::WriteLn();
  pc::WriteLn("anteckna v\x84rdena o rrrapportera till zorpa...");
  while (pc::inp(pc::port::kKeyboardData) >= 0x80) pc::Idle();
  pc::Halt(0);
}

}  // namespace

uint16_t RingStartShift(uint32_t linear) {
  const uint16_t d = uint16_t(0x10000 - (linear & 0xFFFF));
  return d <= kRingSize ? d : 0;  // crosses or ends exactly on a 64 KB page
}

void FatalSbError(const char* message) {
  pc::Registers r;
  r.ax = 0x0003;
  pc::Intr(0x10, r);
  pc::Write("\aSB-DMA error: ");
  pc::WriteLn(message);
  pc::Halt(0);
}

void ResetSampleState() {
  for (auto& e : SampleTable) e = SampleEntry{};
  VoiceActive = 0;
  VoiceSample = 0;
  VoicePos = 0;
  RingBuffer = nullptr;
  RingArea = nullptr;
  RingSeg = RingOfs = 0;
  RingWritePos = 0;
  PlaybackRate = 0;
  SampleOutputActive = 0;
  SavedSbVector = nullptr;
}

void RegisterSample(uint8_t number, pc::Far data, uint16_t length) {
  if (data.IsNull() || number >= kSampleSlots) FatalSbError("Undefined sample");
  SampleEntry& e = SampleTable[number];
  e.length = length;
  e.seg = data.seg;
  e.ofs = data.off;
}

void PlaySample(uint8_t number) {
  if (number >= kSampleSlots || SampleTable[number].seg == 0) FatalSbError("Undefined sample");
  InterruptsHeld held;
  VoiceSample = number;
  VoicePos = 0;
  VoiceActive = 1;
}

void InitSamplePlayback(uint16_t rate) {
  if (SbEnabled == 0) return;
  pc::cli();
  MaskSbIrq();
  const bool reset_ok = ResetDsp();
  pc::sti();
  if (!reset_ok) FatalSbError("Sound Blaster initialization error");

  SavedSbVector = pc::GetIntVec(uint8_t(SbIrq + 8));
  pc::SetIntVec(uint8_t(SbIrq + 8), &SbIrqHandler);

  RingArea = pc::DataAlloc(2 * kRingSize);  // once per run: start-up calls this once
  const pc::Far area = pc::FarOf(RingArea);
  RingSeg = area.seg;
  RingOfs = area.off;
  RingBuffer = RingArea;
  RingWritePos = 0;
  FillSilence(RingBuffer, kRingSize);
  VoiceActive = 0;

  const uint8_t* ports = DmaPorts();
  pc::cli();
  uint32_t linear = (uint32_t(RingSeg) << 4) + RingOfs;
  if (const uint16_t d = RingStartShift(linear); d != 0) {
    // The 8237 cannot carry into the page register: start on the boundary.
    RingOfs = uint16_t(RingOfs + d);
    RingBuffer = RingArea + d;
    linear += d;
    FillSilence(RingBuffer, kRingSize);
  }
  const uint8_t page = uint8_t(linear >> 16);
  const uint16_t address = uint16_t(linear);
  const uint8_t channel = uint8_t(SbDma & 3);
  pc::outp(pc::port::kDmaSingleMask, uint8_t(4 + channel));     // mask the channel
  pc::outp(pc::port::kDmaClearFlipFlop, 0);                        // clear the byte flip-flop
  pc::outp(pc::port::kDmaMode, uint8_t(0x58 + channel));  // single, increment, auto-init, read from memory
  pc::outp(ports[1], uint8_t(address));
  pc::outp(ports[1], uint8_t(address >> 8));
  pc::outp(ports[2], uint8_t((kRingSize - 1) & 0xFF));
  pc::outp(ports[2], uint8_t((kRingSize - 1) >> 8));
  pc::outp(ports[0], page);
  pc::outp(pc::port::kDmaSingleMask, channel);  // unmask

  DspWrite(0x40);  // set the time constant
  DspWrite(uint8_t(256 - 1000000 / (rate == 0 ? 1 : rate)));
  PlaybackRate = rate;
  pc::sti();
}

void SampleOutputOn() {
  if (SbEnabled == 0) return;
  InterruptsHeld held;  // the card's interrupt must not restart a half-sent command
  SampleOutputActive = 1;
  DspWrite(0xD1);  // speaker on
  DspWrite(0x14);  // 8-bit single-cycle DMA output of 65,536 bytes
  DspWrite(0xFF);
  DspWrite(0xFF);
  UnmaskSbIrq();
}

void SampleOutputOff() {
  if (SbEnabled == 0) return;
  // A block ending between the halt and the mask would restart the DSP.
  InterruptsHeld held;
  DspWrite(0xD0);  // halt DMA
  DspWrite(0xD3);  // speaker off
  MaskSbIrq();
  SampleOutputActive = 0;
  RingWritePos = 0;
  if (RingBuffer != nullptr) FillSilence(RingBuffer, kRingSize);
}

void SbIrqHandler() {
  pc::inp(uint16_t(SbBasePort + pc::port::kSbReadStatus));  // acknowledges the DSP's 8-bit interrupt
  DspWrite(0x14);
  DspWrite(0xFF);
  DspWrite(0xFF);
  pc::outp(pc::port::kPicCommand, pc::port::kPicEndOfInterrupt);
}

void MixChunk(uint16_t size) {
  if (RingWritePos > kRingSize) OverrunDiagnostic(size);
  uint8_t* dst = RingBuffer + RingWritePos;
  FillSilence(dst, size);
  MixVoice(dst, size);
  RingWritePos = uint16_t(RingWritePos + size);
}

void RefillSampleBuffer() {
  if (SampleOutputActive == 0 || SbEnabled == 0 || RingBuffer == nullptr) return;
  const uint8_t count_port = DmaPorts()[2];
  const uint8_t lo = pc::inp(count_port);
  const uint8_t hi = pc::inp(count_port);
  const uint16_t count = uint16_t(lo | hi << 8);
  const uint16_t p = uint16_t(kRingSize - count - 1);  // 0 at the ring's start
  uint16_t c, g;
  if (PlaybackRate > 8000) {
    c = 255;
    g = 256;
  } else {
    c = 180;
    g = 180;
  }
  if (RingWritePos < p && uint32_t(RingWritePos) + g >= p) return;  // too close behind the reader
  if (RingWritePos <= kRingSize - c) {
    MixChunk(c);
    return;
  }
  const uint16_t r = uint16_t(kRingSize - RingWritePos);
  if (r > 0) MixChunk(r);
  RingWritePos = 0;
  if (p > c - r) MixChunk(uint16_t(c - r));
}

void ShutdownSamplePlayback() {
  if (SbEnabled == 0) return;
  pc::cli();
  MaskSbIrq();
  pc::SetIntVec(uint8_t(SbIrq + 8), SavedSbVector);
  const bool reset_ok = ResetDsp();
  pc::sti();
  if (!reset_ok) FatalSbError("Sound Blaster initialization error");
}

}  // namespace sound
