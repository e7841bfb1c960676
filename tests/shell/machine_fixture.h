// Runs pieces of the program on a fresh emulated PC with a test host that
// keeps standard output, models the 80 x 25 text screen the BIOS would show,
// and can act at chosen virtual times (keys, pokes into program state).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/pilemax_machine.h"
#include "pc/machine.h"

namespace spinetest {

class TestHost : public pc::Host {
 public:
  pc::Time WaitUntil(pc::Machine&, pc::Time due) override { return due; }
  void Stdout(const uint8_t* data, size_t n) override;
  void TextCleared() override;
  void CursorMoved(int row, int col) override;
  void CursorShape(uint16_t cx) override;
  void FrameDone(pc::Machine& m) override;

  std::string out;  // everything written to standard output
  std::array<std::string, 25> screen;  // the text screen, rows of 80 cells
  int row = 0, col = 0;
  uint16_t cursor_shape = 0;
  uint64_t frames = 0;
  std::function<void(pc::Machine&)> on_frame;
  std::function<void()> on_text_cleared;
  std::function<void(const std::string&)> on_stdout;
  // What the text screen went through, in order: "clear", "out:TEXT",
  // "cursor:XXXX" (hex shape), "move:ROW,COL".
  std::vector<std::string> events;

  TestHost() {
    TextCleared();
    events.clear();
  }
  // The screen rows without trailing spaces, up to the last non-empty one.
  std::vector<std::string> ScreenLines() const;
};

// A host directory for the program, removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The host file a DOS name refers to (names match regardless of case).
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

 private:
  std::filesystem::path path_;
};

// One run of a body on a fresh machine.
class Run {
 public:
  explicit Run(pc::MachineConfig config = host::PilemaxMachineConfig());
  // Something to do at virtual time t (scheduled on the machine's clock).
  Run& At(pc::Time t, std::function<void(pc::Machine&)> action);
  pc::RunResult Go(std::function<void()> body);
  pc::Machine& machine() { return machine_; }
  TestHost host;

 private:
  void Next();
  pc::Machine machine_;
  std::vector<std::pair<pc::Time, std::function<void(pc::Machine&)>>> actions_;
  size_t next_ = 0;
  pc::Scheduler::Id timer_ = -1;
};

// The built data file, or an empty path when the build has none.
std::filesystem::path BuiltDataFile();
// A machine configuration whose program directory is `dir`.
pc::MachineConfig ConfigFor(const TempDir& dir);

}  // namespace spinetest
