// Digital sample playback: one voice of signed 8-bit samples, mixed by the
// 50 Hz timer tick into a 2,048-byte ring that the 8237 reads for ever in
// auto-initialise mode, while the DSP plays 65,536-byte single-cycle blocks
// and is restarted from its own interrupt. Everything does nothing when
// SbEnabled is 0.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace sound {

constexpr uint16_t kRingSize = 2048;
constexpr int kSampleSlots = 16;

struct SampleEntry {
  uint16_t seg = 0;  // 0 = undefined
  uint16_t ofs = 0;
  uint16_t length = 0;
};

extern SampleEntry SampleTable[kSampleSlots];
extern uint8_t VoiceActive;
extern uint8_t VoiceSample;
extern uint16_t VoicePos;
extern uint8_t* RingBuffer;   // the ring's first byte (host view of emulated RAM)
extern uint16_t RingSeg, RingOfs;
extern uint16_t RingWritePos; // 0..2,048
extern uint16_t PlaybackRate;
extern uint8_t SampleOutputActive;
extern pc::Isr SavedSbVector;
extern const uint8_t DmaPortTable[4][3];  // page, address, count port per channel

// Puts the module's state back to its values at program start.
void ResetSampleState();

void RegisterSample(uint8_t number, pc::Far data, uint16_t length);
void InitSamplePlayback(uint16_t rate);
void SampleOutputOn();
void SampleOutputOff();
void PlaySample(uint8_t number);
void RefillSampleBuffer();  // every timer tick
void ShutdownSamplePlayback();
void SbIrqHandler();

// The interrupt vector the card's line arrives on: 08h + line for 3..7 on
// the master, 70h for 8 and 71h for 9 and for 2 (wired to 9) on the slave.
uint8_t SbIrqVector(uint16_t irq);

// Internal steps, exposed for the tests of the ring arithmetic.
// How far the ring must move forward from physical address `linear` so that
// its 2,048 bytes do not cross (or end exactly on) a 64 KB DMA page.
uint16_t RingStartShift(uint32_t linear);
void MixChunk(uint16_t size);
[[noreturn]] void FatalSbError(const char* message);

}  // namespace sound
