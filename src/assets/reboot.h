// The optional random reboot (switched by the options' RandomRebootEnabled):
// the timer tick counts RebootTicks up to RebootLimit and then restarts the
// machine, unless a file write holds it back.
#pragma once

#include <cstdint>

namespace assets {

extern uint16_t RebootTicks;
extern uint16_t RebootLimit;
// Non-zero while the program writes one of its files: the random reboot is
// held back until the write has finished, so a file is never cut short.
extern uint8_t RebootHold;

// No count, no limit, no hold, as at program start.
void ResetReboot();
// A full restart of the machine through the reset vector.
[[noreturn]] void RebootMachine();

// Holds the random reboot back for the lifetime of the object.
class RebootGuard {
 public:
  RebootGuard() { ++RebootHold; }
  ~RebootGuard() { --RebootHold; }
  RebootGuard(const RebootGuard&) = delete;
  RebootGuard& operator=(const RebootGuard&) = delete;
};

}  // namespace assets
