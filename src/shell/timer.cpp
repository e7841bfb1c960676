#include "shell/timer.h"

#include "assets/options.h"
#include "assets/reboot.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "sound/meters.h"
#include "sound/music.h"
#include "sound/samples.h"
#include "video/timer.h"

namespace shell {

pc::Isr OldTimerVector = nullptr;
uint16_t TimerDivisor = 0;
uint16_t ChainAccumulator = 0;
uint8_t TimerInstalled = 0;

void ResetTimerState() {
  OldTimerVector = nullptr;
  TimerDivisor = 0;
  ChainAccumulator = 0;
  video::ResetTickCounters();
  sound::ResetMeters();
  assets::ResetReboot();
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
  sound::UpdateMeters();
  ++video::PaceTicks;
  ++video::TickCount;
  if (assets::RandomRebootEnabled != 0) {
    ++assets::RebootTicks;
    if (assets::RebootTicks >= assets::RebootLimit && assets::RebootHold == 0) assets::RebootMachine();
  }
  video::PaletteStepFlag = 1;
  const uint32_t sum = uint32_t(ChainAccumulator) + TimerDivisor;
  ChainAccumulator = uint16_t(sum);
  if (sum > 0xFFFF) {
    pc::CallIsr(OldTimerVector);  // the BIOS handler acknowledges the PIC itself
  } else {
    pc::outp(pc::port::kPicCommand, pc::port::kPicEndOfInterrupt);
  }
}

}  // namespace shell
