// Runs the built pilemax-headless executable, as a person would from a
// shell, and reads back what it printed and the pictures it took.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// Runs `program` in this process through the headless runner, as
// pilemax-headless would run the real program, with the command-line words
// `args` and `default_dir` as the directory it is started in.
Headless RunHeadlessHere(const std::vector<std::string>& args, const std::filesystem::path& default_dir,
                         void (*program)());

// The built data file, or an empty path when the build has none.
std::filesystem::path BuiltDataFile();

}  // namespace testsupport
