// The browser build's entry: PILEMAX in the page's machine.
#include "host/web/web_host.h"
#include "shell/program.h"

int main() { return host::RunInPage(&shell::ProgramMain); }
