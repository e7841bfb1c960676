// Game pads as a person at the keyboard: each pad presses the emulated keys
// of the key set the current game reads. A one-player game reads key set 3
// (every pad drives it); a two-player game reads key set 1 for the left
// well (the first pad) and key set 2 for the right one (the second pad).
// The host learns which it is from the menu key that started the game (F1
// or F2, from the keyboard or a pad) and the key sets from the options
// block at the end of PILEMAX.DAT, read again at each start. No SDL here,
// so the rules are tested without a pad.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/realtime.h"

namespace host {

// The game keys of the three key sets (index 0..2 for sets 1..3), as the
// options block holds them; the program's defaults without a block.
struct KeySets {
  std::array<uint8_t, 3> rotate{19, 92, 92}, drop{33, 97, 97}, left{32, 94, 94}, right{34, 95, 95};
  // From the data file's bytes: its options block when it has one.
  static KeySets FromDataFile(const std::vector<uint8_t>& dat);
};

enum class PadControl { kLeft, kRight, kDown, kUp, kRotate, kDrop, kStart, kBack };

struct PadInfo {
  int id = 0;  // the host's number for the device (SDL's instance id)
  std::string name;
  uint16_t vendor = 0, product = 0;
  bool is_virtual = false;  // made by software (a launcher's or SDL's virtual pad)
};

class PadRouter {
 public:
  // A pad is plugged in. Returns its player (1 or 2, by order of arrival,
  // the first free one) or 0 when it is ignored: a virtual pad with the
  // name, vendor and product of a connected pad made by hardware is that
  // pad's twin (launchers make one), and a pad beyond the second drives
  // nothing.
  int Add(const PadInfo& pad);
  // It is gone: the keys it held are released.
  std::vector<KeyEvent> Remove(int id);
  // A control of the pad went down or up: the emulated keys to press.
  std::vector<KeyEvent> Control(int id, PadControl c, bool down);

  // A menu key went down (F1: one player, F2: two players), from any source.
  void GameStarted(int players, const KeySets& sets);
  // Whether the game screen is showing (the host reads it from the picture):
  // Start then answers questions with Y, elsewhere it starts a game.
  void SetOnGameScreen(bool on) { on_game_screen_ = on; }
  int PlayerOf(int id) const;
  int players() const { return players_; }

 private:
  struct Pad {
    PadInfo info;
    int player = 0;  // 0: ignored
    std::map<PadControl, int> held;  // the key each held control pressed
  };
  int KeyFor(const Pad& p, PadControl c) const;

  std::vector<Pad> pads_;
  int players_ = 1;
  KeySets sets_;
  bool on_game_screen_ = false;
};

}  // namespace host
