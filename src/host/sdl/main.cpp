// pilemax: PILEMAX in an SDL2 window (see docs/hosts.md).
#include <string>

#include "host/sdl/sdl_host.h"
#include "shell/program.h"

int main(int argc, char** argv) { return host::SdlMain(argc, argv, std::string(), &shell::ProgramMain); }
