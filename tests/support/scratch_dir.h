// A fresh host directory for a test (typically mounted as the program's
// directory), removed with everything in it when the object goes, even
// files and folders a test made read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace testsupport {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The host file a DOS name refers to: DOS names are case-insensitive and
  // DOS creates them in capitals, so a name matches whichever file in the
  // directory has it regardless of case (or names a new one).
  std::filesystem::path Find(const std::string& name) const;
  std::filesystem::path operator/(const std::string& name) const { return Find(name); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // A valid 25-byte pilemax.cfg, so start-up reads it instead of asking
  // (digital part at 220h, IRQ 5, DMA 1 when enabled).
  void WriteSoundConfig(bool sb_enabled, bool fm_enabled) const;
  // Both parts stored as off: no dialogue, no card tests, no sound lines.
  void WriteSilentSoundConfig() const { WriteSoundConfig(false, false); }

  // The machine PILEMAX runs on (host::PilemaxMachineConfig), with this
  // directory mounted as the program's directory and the current directory
  // `start_dir`.
  pc::MachineConfig Config(const std::string& start_dir = "C:\\") const;

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
