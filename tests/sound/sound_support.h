// Runs the sound modules on a fresh emulated PC: the test host (standard
// output and, when asked, the mixed audio); a scratch program directory; the
// module state put back to its start-up values before every run; a 50 Hz
// tick of our own that calls the music tick and the sample refill as the
// program's timer does; and fakes of the chips for tests that need to see or
// steer single register writes and DMA positions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace testsupport {

// Puts every variable of the sound modules back to its value at program
// start, as a fresh DOS load would find them.
void ResetSoundModules();

// One run of `body` as the program on a fresh machine, the sound modules
// put back to their start-up values first. The program directory is a
// scratch folder (also the current directory) that lives as long as this
// object.
class SoundRun {
 public:
  explicit SoundRun(int audio_rate = 0);
  SoundRun(const SoundRun&) = delete;
  SoundRun& operator=(const SoundRun&) = delete;

  ScratchDir dir;
  pc::MachineConfig config;
  TestHost host;

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const { dir.Write(name, bytes); }
  // The host file a DOS name refers to (names match regardless of case).
  std::filesystem::path Find(const std::string& name) const { return dir.Find(name); }
  std::vector<uint8_t> Get(const std::string& name) const { return dir.Read(name); }
  bool Exists(const std::string& name) const { return dir.Exists(name); }
  // Runs the body; returns how the run ended. Keys given here wait in the
  // BIOS keyboard buffer (scan code << 8 | character).
  pc::RunResult Go(std::function<void()> body, std::vector<uint16_t> keys = {});
};

// Key codes as the BIOS gives them.
constexpr uint16_t Key(uint8_t scan, char ch = 0) { return uint16_t(scan << 8 | uint8_t(ch)); }
constexpr uint16_t kKeyY = Key(0x15, 'y'), kKeyN = Key(0x31, 'n'), kKeyEnter = Key(0x1C, '\r');
constexpr uint16_t kKeyEsc = Key(0x01, 0x1B);
constexpr uint16_t DigitKey(int d) { return Key(uint8_t(d == 0 ? 0x0B : 0x01 + d), char('0' + d)); }

// A tick of our own at 50 Hz on IRQ 0, calling MusicTick and then
// RefillSampleBuffer, as the program's timer handler does.
void InstallTestTick();
void RemoveTestTick();
extern uint32_t TestTicks;
// Called after every test tick (when set).
extern std::function<void()> AfterTick;
// Waits (in virtual time) for n ticks of the test tick.
void WaitTicks(uint32_t n);

// Copies bytes to a fresh heap block and returns its far address.
pc::Far HeapCopy(const std::vector<uint8_t>& bytes);

// An OPL2 that records every register write, in order, and answers the
// timer test as a present chip (or, when `timer_works` is false, as a chip
// whose timer never fires).
struct FakeOpl {
  explicit FakeOpl(bool timer_works = true);
  std::array<uint8_t, 256> regs{};
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  bool timer_works;
  uint8_t index = 0;
  pc::Time timer_start = -1;
  // Writes since mark(), for tests that look at one step only.
  size_t marked = 0;
  void Mark() { marked = writes.size(); }
  std::vector<std::pair<uint8_t, uint8_t>> SinceMark() const {
    return {writes.begin() + long(marked), writes.end()};
  }
  void Attach();  // maps 388h/389h on the current machine
};

// A DMA controller whose channel count register reads back a chosen value,
// and a DSP that passes its reset and records the commands it is sent.
struct FakeSbAndDma {
  uint16_t base = 0x220;
  uint16_t count = 0x07FF;  // what the count port reads back
  bool dsp_answers = true;
  std::vector<uint8_t> dsp_commands;
  std::vector<std::pair<uint8_t, uint8_t>> dma_writes;  // port, value
  bool count_high = false;
  bool data_ready = false;
  void Attach();
};

}  // namespace testsupport
