// SIGINT, SIGTERM and SIGHUP (the terminal closed) ask the program to end,
// as closing the window does, so its exit hook runs and the scores are
// saved; a second one ends the process at once (with the terminal
// restored) in case the program no longer reaches a poll point. Every other
// signal that ends a process (SIGQUIT, the faults, the timers) restores the
// terminal first and then ends it as it would have. SIGPIPE and SIGXFSZ are
// ignored: they come back as write errors. Ctrl+Z hands the shell a cooked
// terminal and takes raw mode back on SIGCONT.
#pragma once

namespace host {

void InstallSignalHandlers();
// Whether SIGINT, SIGTERM or SIGHUP has come.
bool QuitSignalled();

}  // namespace host
