// The player's settings for playing the way they like: the host keys for
// the emulated Pause key and for the two volumes, the volumes themselves and
// the game pads' buttons. Keys are named as SDL names scan codes ("F10",
// "Keypad +"), by their place on the keyboard whatever its layout.
#pragma once

#include <string>

namespace host {

struct PadSettings {
  bool enabled = true;
  // Buttons by SDL's game-controller names ("a", "b", "x", "y", "back",
  // "start", "leftshoulder", ...): turn and drop in the game; the menu keys.
  std::string rotate = "a";        // also "y"
  std::string rotate_alt = "y";
  std::string drop = "b";          // also "x"
  std::string drop_alt = "x";
  int stick_dead_zone = 16000;     // of 32767: a stick further out than this is a direction
};

struct PlaySettings {
  // Presses the emulated Pause key (which laptops often lack). F10 is no
  // key of the default key sets and no menu key.
  std::string pause_key = "F10";
  // Volumes 0..100; 100 and 100 are the mix as the sound card makes it.
  int music_volume = 100;
  int effects_volume = 100;
  std::string music_down_key = "F6";
  std::string music_up_key = "F7";
  std::string effects_down_key = "F8";
  std::string effects_up_key = "F9";
  int volume_step = 10;
  PadSettings pad;
};

}  // namespace host
