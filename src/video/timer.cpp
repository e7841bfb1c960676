#include "video/timer.h"

#include "sound/music.h"
#include "sound/samples.h"

#include "assets/options.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "video/palette.h"

namespace video {

pc::Isr OldTimerVector = nullptr;
uint16_t TimerDivisor = 0;
uint16_t ChainAccumulator = 0;
uint16_t TickCount = 0;
uint8_t PaceTicks = 0;
uint8_t PaletteStepFlag = 0;
uint8_t MetersChanged = 0;
uint8_t ChannelMeters[9] = {};
uint8_t MeterDivider = 0;
const uint8_t MeterChannelOrder[9] = {0, 8, 1, 2, 7, 4, 3, 6, 5};
uint8_t NoteTriggered[9] = {};
uint16_t RebootTicks = 0;
uint16_t RebootLimit = 0;
uint8_t RebootHold = 0;
uint8_t TimerInstalled = 0;

void ResetTimerState() {
  OldTimerVector = nullptr;
  TimerDivisor = 0;
  ChainAccumulator = 0;
  TickCount = 0;
  PaceTicks = 0;
  PaletteStepFlag = 0;
  MetersChanged = 0;
  MeterDivider = 0;
  for (int i = 0; i < 9; ++i) ChannelMeters[i] = NoteTriggered[i] = 0;
  RebootTicks = 0;
  RebootLimit = 0;
  RebootHold = 0;
  TimerInstalled = 0;
}

void InstallTimer() {
  pc::cli();
  OldTimerVector = pc::GetIntVec(0x08);
  pc::SetIntVec(0x08, &TimerHandler);
  // Channel 0, low byte then high byte, mode 3 (square wave), binary.
  pc::outp(pc::port::kPitControl, 0x36);
  pc::outp(pc::port::kPitCounter0, uint8_t(kTimerDivisor & 0xFF));
  pc::outp(pc::port::kPitCounter0, uint8_t(kTimerDivisor >> 8));
  TimerDivisor = kTimerDivisor;
  ChainAccumulator = 0;
  TimerInstalled = 1;
  pc::sti();
}

void RestoreTimer() {
  if (TimerInstalled == 0) return;
  pc::cli();
  pc::SetIntVec(0x08, OldTimerVector);
  pc::outp(pc::port::kPitControl, 0x36);  // divisor 0 = 65,536: the BIOS's 18.2065 Hz
  pc::outp(pc::port::kPitCounter0, 0x00);
  pc::outp(pc::port::kPitCounter0, 0x00);
  TimerInstalled = 0;
  pc::sti();
}

void TimerHandler() {
  sound::MusicTick();
  sound::RefillSampleBuffer();
  ++MeterDivider;
  for (int i = 0; i < 9; ++i) {
    const uint8_t channel = MeterChannelOrder[i];
    if (NoteTriggered[channel] != 0 && ChannelMeters[i] < 10) {
      ChannelMeters[i] = uint8_t(ChannelMeters[i] + 4);
    } else if (ChannelMeters[i] > 0 && MeterDivider == 4) {
      --ChannelMeters[i];
    }
    NoteTriggered[channel] = 0;
    if (ChannelMeters[i] > 12) ChannelMeters[i] = 12;
  }
  MetersChanged = 1;
  if (MeterDivider == 4) MeterDivider = 0;
  ++PaceTicks;
  ++TickCount;
  if (assets::RandomRebootEnabled != 0) {
    ++RebootTicks;
    if (RebootTicks >= RebootLimit && RebootHold == 0) RebootMachine();
  }
  PaletteStepFlag = 1;
  const uint32_t sum = uint32_t(ChainAccumulator) + TimerDivisor;
  ChainAccumulator = uint16_t(sum);
  if (sum > 0xFFFF) {
    pc::CallIsr(OldTimerVector);  // the BIOS handler acknowledges the PIC itself
  } else {
    pc::outp(pc::port::kPicCommand, pc::port::kPicEndOfInterrupt);
  }
}

void RebootMachine() {
  pc::PokeW(0x40, 0x72, 0x1238);  // reset flag: full start-up, not a warm start
  pc::JumpToReset();
}

}  // namespace video
