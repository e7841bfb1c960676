// The command line of pilemax-headless:
//   pilemax-headless [--dir DIR] [--script FILE] [--until SECONDS]
//                    [--shot SECONDS=FILE.png]... [--wav FILE] [--env NAME=VALUE]...
//                    [--xms-kb N] [--no-vga] [--heap-kb N] [--clock HH:MM:SS]
//                    [--card "A220 I5 D1" | --no-card] [--no-opl] [--leds FILE] [--help]
// read with CLI11; the values are checked here, with messages of our own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/types.h"

namespace host {

struct ShotRequest {
  pc::Time at = 0;
  std::string file;
};

struct HeadlessOptions {
  std::string dir;          // empty: the default directory
  std::string script;       // empty: no script
  std::optional<pc::Time> until;
  std::vector<ShotRequest> shots;
  std::string wav;          // empty: no audio output
  bool env_given = false;   // true: `env` replaces the default environment
  std::map<std::string, std::string> env;
  uint32_t xms_kb = 16 * 1024;
  bool vga = true;
  uint32_t heap_kb = 400;
  uint32_t clock_seconds = 12 * 3600;
  // The Sound Blaster fitted (port, IRQ line, 8-bit DMA channel), or none;
  // the FM chip at 388h, or none. BLASTER is set apart from these (--env).
  bool sound_blaster = true;
  uint16_t sb_base = 0x220;
  uint8_t sb_irq = 5;
  uint8_t sb_dma = 1;
  bool opl2 = true;
  std::string leds;         // empty: the keyboard lights are not recorded
  int music_volume = 100;   // the listener's volumes, 0..100 (the mix as made)
  int effects_volume = 100;
  std::string replay;       // --replay FILE: run a replay instead of a script
  bool verify = false;      // --verify: the replay must reach what it claims
  std::string hsc;          // --hsc FILE: where the replay's high-score file goes
  bool help = false;        // --help: the usage is printed and nothing runs
};

// Parses the value of --card: the letters A (port, hex), I (IRQ line,
// decimal) and D (DMA channel) each once, in any order, separated by
// spaces. The port is 200h..370h in steps of 10h (clear of the PC's own
// devices), the IRQ 2..15 and the channel 0..3.
bool ParseCard(const std::string& value, uint16_t& base, uint8_t& irq, uint8_t& dma);

extern const char kHeadlessUsage[];

// Parses the arguments after the program name. On failure returns false and
// `error` says which argument is wrong and why.
bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& opt, std::string& error);

}  // namespace host
