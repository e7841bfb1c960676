// Runs the built pilemax-headless executable, as a person would from a
// shell, and reads back what it printed and the pictures it took.
#pragma once

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace testsupport {

struct Headless {
  int status = -1;      // the exit status; -1 when it did not exit normally
  std::string out, err;  // its standard output and standard error
};

// Runs pilemax-headless with `dir` as the program's directory, the
// arguments `args` (words for the shell; "@/" stands for the directory,
// where pictures are written) and, when it is not empty, `script`.
// Standard input is empty.
Headless RunHeadless(const ScratchDir& dir, std::string args, const std::string& script = "");

// The built data file, or an empty path when the build has none.
std::filesystem::path BuiltDataFile();

}  // namespace testsupport
