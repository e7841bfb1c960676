// Game pads through SDL's game-controller API: pads plugged in and out at
// any moment, the user's extra mappings from gamecontrollerdb.txt in the
// config folder, and each pad's stick, D-pad and buttons turned into the
// emulated keys PadRouter chooses.
#pragma once

#include <SDL.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/pad_router.h"
#include "host/play_settings.h"
#include "host/realtime.h"

namespace host {

class SdlPads {
 public:
  // Opens SDL's game-controller part and reads `mappings_file` when it
  // exists. False when SDL has no pads to offer (the game goes on without).
  bool Open(const PadSettings& settings, const std::string& mappings_file);
  void Close();

  // Handles an SDL event if it is a pad's; the keys to press go to `out`.
  // Returns true when the event was a pad's.
  bool Event(const SDL_Event& e, std::vector<KeyEvent>& out);

  PadRouter& router() { return router_; }
  // Whether a joystick is made by software. By default SDL's own virtual
  // pads and the virtual gamepad of Valve's launcher (28DE:11FF).
  std::function<bool(SDL_Joystick*)> is_virtual = DefaultIsVirtual;
  static bool DefaultIsVirtual(SDL_Joystick* j);

 private:
  struct Open_ {
    SDL_GameController* pad = nullptr;
    int x = 0, y = 0;  // the stick's direction: -1, 0, 1
  };
  void Added(int device_index, std::vector<KeyEvent>& out);
  void Removed(SDL_JoystickID id, std::vector<KeyEvent>& out);
  void Send(SDL_JoystickID id, PadControl c, bool down, std::vector<KeyEvent>& out);
  bool ControlOf(const std::string& button, PadControl& c) const;

  PadSettings settings_;
  PadRouter router_;
  std::map<SDL_JoystickID, Open_> open_;
  bool opened_ = false;
};

// The folder of the user's settings: $XDG_CONFIG_HOME/pilemax, or
// ~/.config/pilemax.
std::string UserConfigDir();

}  // namespace host
