// Where the program's directory (C:\PILEMAX) lives on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Creates `dir` and its missing parents with permission bits `mode` (an
// existing directory is left as it is). False, with the reason in `error`,
// when a part cannot be made or is not a directory.
bool MakeDirectories(const std::string& dir, unsigned mode, std::string& error);

// The directory of the running executable (where PILEMAX.DAT is built);
// "." when it cannot be found.
std::string ExecutableDir();

// What the rule below looks at; FromEnvironment() fills it for this process.
struct ProgramDirContext {
  std::string exe_dir;         // the executable's directory
  std::string installed_data;  // the installed PILEMAX.DAT (beside the executable's share/ tree)
  std::string xdg_data_home;   // $XDG_DATA_HOME, empty when unset
  std::string home;            // $HOME, or the password database's home

  static ProgramDirContext FromEnvironment();
};

struct ProgramDir {
  std::string path;                 // the directory to mount; empty on failure
  std::string error;                // why there is none
  std::vector<std::string> notes;   // what was done (a copy made, a copy replaced), one line each
  bool copied = false;              // the data file was copied or replaced in `path`
};

// The program's directory:
// - `override_dir` (the --dir flag) when given, as it is;
// - else the executable's directory when it holds PILEMAX.DAT and both are
//   writable (a build tree, a portable copy);
// - else the user's data directory, $XDG_DATA_HOME/pilemax (an absolute
//   $XDG_DATA_HOME only), or ~/.local/share/pilemax. It is created when
//   missing, and the installed data file (the executable directory's
//   PILEMAX.DAT, else the installed one) is copied into it when the user has
//   none. When the user's copy differs from the installed file in anything
//   but the options block at its end (a new release was installed), the
//   installed file replaces it and the user's options block is kept.
// - With no data file anywhere, the executable's directory, as before (the
//   program then reports the missing file itself).
// Nothing is ever written outside the user's data directory.
ProgramDir ResolveProgramDir(const std::optional<std::string>& override_dir);
ProgramDir ResolveProgramDir(const std::optional<std::string>& override_dir, const ProgramDirContext& context);

// The options block the program keeps at the end of PILEMAX.DAT: 20 bytes
// starting with its signature. The chunk bytes of `data` (all of it but a
// trailing block) and the trailing block (empty when there is none).
size_t DataFileChunkLength(const std::vector<uint8_t>& data);
// `installed` with the options block of `user` in place of its own: what
// replaces the user's copy when a new data file is installed.
std::vector<uint8_t> MergeOptionsBlock(const std::vector<uint8_t>& installed, const std::vector<uint8_t>& user);

}  // namespace host
