#include "host/sdl/pads.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace host {

std::string UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/pilemax";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/pilemax";
}

bool SdlPads::DefaultIsVirtual(SDL_Joystick* j) {
  if (j == nullptr) return false;
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id && SDL_JoystickIsVirtual(i)) return true;
  }
  return SDL_JoystickGetVendor(j) == 0x28DE && SDL_JoystickGetProduct(j) == 0x11FF;
}

bool SdlPads::Open(const PadSettings& settings, const std::string& mappings_file) {
  settings_ = settings;
  if (!settings.enabled) return false;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  opened_ = true;
  struct stat st {};
  if (!mappings_file.empty() && stat(mappings_file.c_str(), &st) == 0) {
    if (SDL_GameControllerAddMappingsFromFile(mappings_file.c_str()) < 0) {
      std::fprintf(stderr, "pilemax: %s: %s\n", mappings_file.c_str(), SDL_GetError());
    }
  }
  return true;
}

void SdlPads::Close() {
  for (auto& [id, o] : open_) SDL_GameControllerClose(o.pad);
  open_.clear();
  if (opened_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  opened_ = false;
}

void SdlPads::Added(int device_index, std::vector<KeyEvent>&) {
  if (!SDL_IsGameController(device_index)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(device_index);
  if (pad == nullptr) return;
  SDL_Joystick* j = SDL_GameControllerGetJoystick(pad);
  const SDL_JoystickID id = SDL_JoystickInstanceID(j);
  if (open_.count(id) != 0) {  // SDL reports pads present at start twice
    SDL_GameControllerClose(pad);
    return;
  }
  PadInfo info;
  info.id = id;
  const char* name = SDL_GameControllerName(pad);
  info.name = name != nullptr ? name : "";
  info.vendor = SDL_GameControllerGetVendor(pad);
  info.product = SDL_GameControllerGetProduct(pad);
  info.is_virtual = is_virtual && is_virtual(j);
  open_[id].pad = pad;
  const int player = router_.Add(info);
  std::fprintf(stderr, "pilemax: pad '%s' %s\n", info.name.c_str(),
               player == 0 ? "ignored (a twin of a pad already in use, or a third pad)"
                           : (player == 1 ? "plays as the first player" : "plays as the second player"));
}

void SdlPads::Removed(SDL_JoystickID id, std::vector<KeyEvent>& out) {
  const auto it = open_.find(id);
  if (it == open_.end()) return;
  const std::vector<KeyEvent> up = router_.Remove(id);
  out.insert(out.end(), up.begin(), up.end());
  SDL_GameControllerClose(it->second.pad);
  open_.erase(it);
}

void SdlPads::Send(SDL_JoystickID id, PadControl c, bool down, std::vector<KeyEvent>& out) {
  const std::vector<KeyEvent> k = router_.Control(id, c, down);
  out.insert(out.end(), k.begin(), k.end());
}

bool SdlPads::ControlOf(const std::string& button, PadControl& c) const {
  if (button == settings_.rotate || button == settings_.rotate_alt) {
    c = PadControl::kRotate;
  } else if (button == settings_.drop || button == settings_.drop_alt) {
    c = PadControl::kDrop;
  } else if (button == "dpleft") {
    c = PadControl::kLeft;
  } else if (button == "dpright") {
    c = PadControl::kRight;
  } else if (button == "dpdown") {
    c = PadControl::kDown;
  } else if (button == "dpup") {
    c = PadControl::kUp;
  } else if (button == "start") {
    c = PadControl::kStart;
  } else if (button == "back") {
    c = PadControl::kBack;
  } else {
    return false;
  }
  return true;
}

bool SdlPads::Event(const SDL_Event& e, std::vector<KeyEvent>& out) {
  if (!opened_) return false;
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      Added(e.cdevice.which, out);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      Removed(e.cdevice.which, out);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(e.cbutton.button));
      PadControl c;
      if (name != nullptr && ControlOf(name, c)) Send(e.cbutton.which, c, e.type == SDL_CONTROLLERBUTTONDOWN, out);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const auto it = open_.find(e.caxis.which);
      if (it == open_.end()) return true;
      const int v = e.caxis.value;
      const int dir = v > settings_.stick_dead_zone ? 1 : (v < -settings_.stick_dead_zone ? -1 : 0);
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX && dir != it->second.x) {
        if (it->second.x != 0) Send(e.caxis.which, it->second.x < 0 ? PadControl::kLeft : PadControl::kRight, false, out);
        if (dir != 0) Send(e.caxis.which, dir < 0 ? PadControl::kLeft : PadControl::kRight, true, out);
        it->second.x = dir;
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY && dir != it->second.y) {
        // Down on the stick drops; up is left alone, so a stick pushed
        // sideways a little upwards does not turn the piece.
        if (it->second.y > 0) Send(e.caxis.which, PadControl::kDown, false, out);
        if (dir > 0) Send(e.caxis.which, PadControl::kDown, true, out);
        it->second.y = dir;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace host
