// Puts every global of the program back to the value it has when the
// program is loaded, before its first instruction. Start-up calls it first:
// the same process may start the program again (a reboot, another run of
// the machine), and nothing of the previous run -- flags, counters, or
// pointers into the old run's heap -- may carry over. Tests call it to
// begin from a fresh program.
#pragma once

namespace shell {

void ResetProgramState();

}  // namespace shell
