// PILEMAX in the SDL host with two of SDL's virtual pads plugged in, worked
// by a script of button presses from a thread of its own, as two players
// would: skip the info sequence (Back), start a two-player game from the
// second pad (Start), move both wells, hold a drop while the first pad is
// pulled out, plug it in again and move, leave the game through the exit
// question (Back, then Start for yes) and the program (Back).
//   sdl_pad_program DIR
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/pilemax_machine.h"
#include "host/sdl/sdl_host.h"
#include "shell/program.h"

namespace {

int Attach() {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x1234;
  d.product_id = 0x5678;
  d.name = "Test pad";
  return SDL_JoystickAttachVirtualEx(&d);
}

SDL_Joystick* Joy(int index) { return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)); }

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::milliseconds(int(s * 1000))); }

void Press(int index, SDL_GameControllerButton b, double held = 0.08) {
  SDL_JoystickSetVirtualButton(Joy(index), b, 1);
  Sleep(held);
  SDL_JoystickSetVirtualButton(Joy(index), b, 0);
  Sleep(0.1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sdl_pad_program DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_JOYSTICK) != 0) return 77;
  int a = Attach();
  const int b = Attach();
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "no virtual pads: %s\n", SDL_GetError());
    return 77;
  }
  host::SdlHost sdl;
  sdl.SetPlaySettings(host::PlaySettings{});
  sdl.RecordReplaysIn(dir + "/replays");
  std::thread driver([&] {
    Sleep(2);
    Press(a, SDL_CONTROLLER_BUTTON_BACK);  // skip the info sequence
    Sleep(3);
    Press(b, SDL_CONTROLLER_BUTTON_START);  // the second pad: a two-player game
    Sleep(3);
    for (int i = 0; i < 3; ++i) {
      Press(a, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
      Press(b, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    }
    Press(b, SDL_CONTROLLER_BUTTON_A);  // turn the right well's piece
    SDL_JoystickSetVirtualButton(Joy(a), SDL_CONTROLLER_BUTTON_B, 1);  // drop, held ...
    Sleep(0.5);
    SDL_JoystickDetachVirtual(a);  // ... while the pad is pulled out
    Sleep(1);
    a = Attach();  // plugged in again: the left well again
    Sleep(0.5);
    Press(a, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    Press(a, SDL_CONTROLLER_BUTTON_X, 0.6);
    Sleep(1);
    Press(a, SDL_CONTROLLER_BUTTON_BACK);  // the exit question ...
    Sleep(1);
    Press(a, SDL_CONTROLLER_BUTTON_START);  // ... yes
    Sleep(3);
    Press(a, SDL_CONTROLLER_BUTTON_BACK);  // leave the program
  });
  const int status = sdl.Run(host::PilemaxMachineConfig(dir), &shell::ProgramMain);
  driver.join();
  SDL_Quit();
  return status;
}
