// The machine PILEMAX runs on, as every host sets it up: the program's
// directory and file name as DOS reports them, and the environment of a PC
// with the Sound Blaster the machine fits by default. One place, so the
// hosts cannot disagree.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

inline constexpr const char* kPilemaxProgramDir = "C:\\PILEMAX";
inline constexpr const char* kPilemaxProgramFile = "PILEMAX.EXE";
inline constexpr const char* kPilemaxBlaster = "A220 I5 D1 T3";

// A machine configuration for PILEMAX with `mount_dir` as its directory.
inline pc::MachineConfig PilemaxMachineConfig(const std::string& mount_dir = "") {
  pc::MachineConfig config;
  config.mount_dir = mount_dir;
  config.program_dir = kPilemaxProgramDir;
  config.program_file = kPilemaxProgramFile;
  config.env = {{"BLASTER", kPilemaxBlaster}};
  return config;
}

}  // namespace host
