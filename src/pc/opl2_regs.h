// The OPL2's registers, by the names the program and the chip both use.
// Operator registers take the operator's offset (00h..15h, gaps at 06h,
// 07h, 0Eh, 0Fh); channel registers the channel (0..8).
#pragma once

#include <cstdint>

namespace pc::opl {

constexpr uint8_t kTest = 0x01;          // bit 5: waveform select enable
constexpr uint8_t kTimer1 = 0x02;        // preset, 80 us steps
constexpr uint8_t kTimer2 = 0x03;        // preset, 320 us steps
constexpr uint8_t kTimerControl = 0x04;  // 80h IRQ reset; 40h/20h mask; 01h/02h start
constexpr uint8_t kCsmNoteSelect = 0x08; // bit 7 CSM, bit 6 note select

// Timer-control bits.
constexpr uint8_t kTimerIrqReset = 0x80, kTimer1Mask = 0x40, kTimer2Mask = 0x20;
constexpr uint8_t kTimer1Start = 0x01, kTimer2Start = 0x02;

// Operator register groups.
constexpr uint8_t kOpFlags = 0x20;     // AM, vibrato, EG type, KSR, multiple
constexpr uint8_t kOpLevel = 0x40;     // key-scale level, total level
constexpr uint8_t kOpAttack = 0x60;    // attack, decay
constexpr uint8_t kOpSustain = 0x80;   // sustain level, release
constexpr uint8_t kOpWaveform = 0xE0;

// Channel registers.
constexpr uint8_t kFnumLow = 0xA0;
constexpr uint8_t kKeyBlock = 0xB0;    // bit 5 key on, bits 4..2 block, 1..0 F-number high
constexpr uint8_t kDepthRhythm = 0xBD; // bit 7 tremolo depth, bit 6 vibrato depth, rhythm
constexpr uint8_t kFeedback = 0xC0;    // bits 3..1 feedback, bit 0 additive

}  // namespace pc::opl
