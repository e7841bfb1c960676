// Sound-card configuration: which Sound Blaster (base port, IRQ, DMA channel)
// the digital effects use and whether the OPL2 at 388h plays music. The
// settings live in pilemax.cfg (25 bytes); when that file is missing or has
// another size an interactive text dialogue, seeded from BLASTER, asks for
// them and writes the file. Every start confirms the digital part with a DSP
// reset and the FM part with the OPL timer test.
//
// Also the timed OPL register write that the music player uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/ports.h"

#include "pc/pc.h"

namespace sound {

extern uint8_t SbEnabled;     // digital samples may be played
extern uint8_t FmEnabled;     // FM music may be played
extern uint16_t SbBasePort;   // 200h + 10h x digit
extern uint16_t SbIrq;        // 2..9 as entered; only 3..7 can be served
extern uint16_t SbDma;        // 0..3
extern uint16_t OplPort;      // 388h after a passed test, 0 after a failed one

constexpr uint16_t kOplDefaultPort = pc::port::kOplAddress;
constexpr uint32_t kConfigFileSize = 25;
inline constexpr char kConfigFileName[] = "pilemax.cfg";
// "Norvalis 1995", CR, LF, ^Z, NUL: 17 bytes, no length byte.
inline constexpr uint8_t kConfigHeader[17] = {'N', 'o', 'r', 'v', 'a', 'l', 'i', 's', ' ', '1',
                                              '9', '9', '5', 0x0D, 0x0A, 0x1A, 0x00};

// Puts the settings back to their values at program start (nothing
// configured, both parts off).
void ResetSoundConfigState();
// The same for all three sound modules: configuration, samples, music.
void ResetSoundState();

// The only entry point at start-up: reads pilemax.cfg and confirms it, or
// runs the dialogue and writes the file.
void LoadSoundConfig();

// Reads the settings from the open 25-byte file; writes them to it (created
// or truncated).
void ReadSoundConfig(pc::File& f);
void WriteSoundConfig(pc::File& f);
void SoundSetupDialogue();
void ManualSoundEntry();
void ConfirmDsp();
void DetectOpl(uint16_t port);
void ConfirmStoredConfig();

// Writes one OPL register at OplPort with the chip's waits after the index
// and after the data (reads of the status port, for their time only).
void OplWrite(uint8_t reg, uint8_t value);

// Parses a BLASTER value into SbBasePort, SbIrq and SbDma; returns whether
// the value is usable (the dialogue's SbEnabled).
bool ParseBlaster(std::string_view value);

// The IRQ lines the interrupt set-up can serve: the master 8259's 3..7.
// Line 2 is the cascade input of a second controller and 8, 9 lie on it;
// the emulated PC has none, so those lines are refused.
constexpr bool IrqServable(uint16_t irq) { return irq >= 3 && irq <= 7; }

}  // namespace sound
