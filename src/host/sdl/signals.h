// SIGINT and SIGTERM ask the program to end; a second one ends the process
// at once (with the terminal restored) in case the program no longer
// reaches a poll point. Ctrl+Z hands the shell a cooked terminal and takes
// raw mode back on SIGCONT.
#pragma once

namespace host {

void InstallSignalHandlers();
// Whether SIGINT or SIGTERM has come.
bool QuitSignalled();

}  // namespace host
