// The I/O ports of the machine's devices, by the names the program and the
// devices both use. Values are those of the PC/AT and its cards.
#pragma once

#include <cstdint>

namespace pc::port {

// 8237 DMA controller, channels 0..3 (8-bit).
constexpr uint16_t kDmaFirst = 0x00, kDmaLast = 0x0F;
constexpr uint16_t kDmaSingleMask = 0x0A;  // bit 2 set masks channel (bits 1..0)
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaClearFlipFlop = 0x0C;
// Start address and count of each channel, each written low byte first.
constexpr uint16_t kDmaAddress0 = 0x00, kDmaCount0 = 0x01, kDmaAddress1 = 0x02, kDmaCount1 = 0x03;
constexpr uint16_t kDmaAddress2 = 0x04, kDmaCount2 = 0x05, kDmaAddress3 = 0x06, kDmaCount3 = 0x07;
// Page registers (address bits 23..16) of channels 2, 3, 1 and 0.
constexpr uint16_t kDmaPage2 = 0x81, kDmaPage3 = 0x82, kDmaPage1 = 0x83, kDmaPage0 = 0x87;

// 8259 interrupt controller (the master, IRQ 0..7).
constexpr uint16_t kPicCommand = 0x20, kPicData = 0x21;  // data: the mask register
constexpr uint8_t kPicEndOfInterrupt = 0x20;             // non-specific EOI command

// 8254 timer.
constexpr uint16_t kPitCounter0 = 0x40, kPitCounter2 = 0x42, kPitControl = 0x43;

// Keyboard controller.
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kSystemControl = 0x61;  // port B: bit 7 acknowledges a keyboard byte
constexpr uint16_t kKeyboardStatus = 0x64;

// Sound Blaster: offsets from the card's base port (220h ...).
constexpr uint16_t kSbReset = 0x6;
constexpr uint16_t kSbOplAddress = 0x8, kSbOplData = 0x9;  // the card's view of the OPL2
constexpr uint16_t kSbReadData = 0xA;
constexpr uint16_t kSbWrite = 0xC;        // command/data; bit 7 of a read: busy
constexpr uint16_t kSbReadStatus = 0xE;   // bit 7: data to read; reading acknowledges an 8-bit IRQ
constexpr uint16_t kSbPortCount = 0x10;

// AdLib-compatible OPL2: address/status and data.
constexpr uint16_t kOplAddress = 0x388, kOplData = 0x389;

// VGA.
constexpr uint16_t kMdaCrtcIndex = 0x3B4, kMdaCrtcData = 0x3B5, kMdaInputStatus = 0x3BA;
constexpr uint16_t kVgaFirst = 0x3C0, kVgaLast = 0x3CF;
constexpr uint16_t kVgaMiscOutput = 0x3C2;
constexpr uint16_t kVgaSequencerIndex = 0x3C4, kVgaSequencerData = 0x3C5;
constexpr uint16_t kVgaDacReadIndex = 0x3C7, kVgaDacWriteIndex = 0x3C8, kVgaDacData = 0x3C9;
constexpr uint16_t kVgaCrtcIndex = 0x3D4, kVgaCrtcData = 0x3D5;
constexpr uint16_t kVgaInputStatus = 0x3DA;  // bit 3: vertical retrace

}  // namespace pc::port
