// The 50 Hz timer tick, the program's conductor: channel 0 of the PIT
// reprogrammed from the BIOS's 18.2 Hz, and TimerHandler on IRQ 0. Every
// tick drives the music player and the sample refill, the nine channel
// meters, the counters and flags the main flow polls (video/timer.h), and
// the optional random reboot; the BIOS handler keeps being called at its own
// average rate.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace shell {

constexpr uint16_t kTimerDivisor = 23863;  // 1,193,180 / 50

extern pc::Isr OldTimerVector;
extern uint16_t TimerDivisor;
extern uint16_t ChainAccumulator;
// 1 while TimerHandler is installed (the exit hook restores only then).
extern uint8_t TimerInstalled;

// The state at program start: counters 0, meters empty, no reboot count,
// not installed.
void ResetTimerState();
void InstallTimer();
void RestoreTimer();
void TimerHandler();

}  // namespace shell
