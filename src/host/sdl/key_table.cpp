#include "host/sdl/key_table.h"

#include "pc/keycodes.h"

namespace host {

int KeyCodeForScancode(SDL_Scancode sc) {
  namespace key = pc::key;
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return key::kEsc;
    case SDL_SCANCODE_1: return key::k1;
    case SDL_SCANCODE_2: return key::k2;
    case SDL_SCANCODE_3: return key::k3;
    case SDL_SCANCODE_4: return key::k4;
    case SDL_SCANCODE_5: return key::k5;
    case SDL_SCANCODE_6: return key::k6;
    case SDL_SCANCODE_7: return key::k7;
    case SDL_SCANCODE_8: return key::k8;
    case SDL_SCANCODE_9: return key::k9;
    case SDL_SCANCODE_0: return key::k0;
    case SDL_SCANCODE_MINUS: return key::kMinus;
    case SDL_SCANCODE_EQUALS: return key::kEquals;
    case SDL_SCANCODE_BACKSPACE: return key::kBackspace;
    case SDL_SCANCODE_TAB: return key::kTab;
    case SDL_SCANCODE_Q: return key::kQ;
    case SDL_SCANCODE_W: return key::kW;
    case SDL_SCANCODE_E: return key::kE;
    case SDL_SCANCODE_R: return key::kR;
    case SDL_SCANCODE_T: return key::kT;
    case SDL_SCANCODE_Y: return key::kY;
    case SDL_SCANCODE_U: return key::kU;
    case SDL_SCANCODE_I: return key::kI;
    case SDL_SCANCODE_O: return key::kO;
    case SDL_SCANCODE_P: return key::kP;
    case SDL_SCANCODE_LEFTBRACKET: return key::kLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return key::kRightBracket;
    case SDL_SCANCODE_RETURN: return key::kEnter;
    case SDL_SCANCODE_LCTRL: return key::kLeftCtrl;
    case SDL_SCANCODE_A: return key::kA;
    case SDL_SCANCODE_S: return key::kS;
    case SDL_SCANCODE_D: return key::kD;
    case SDL_SCANCODE_F: return key::kF;
    case SDL_SCANCODE_G: return key::kG;
    case SDL_SCANCODE_H: return key::kH;
    case SDL_SCANCODE_J: return key::kJ;
    case SDL_SCANCODE_K: return key::kK;
    case SDL_SCANCODE_L: return key::kL;
    case SDL_SCANCODE_SEMICOLON: return key::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE: return key::kApostrophe;
    case SDL_SCANCODE_GRAVE: return key::kGrave;
    case SDL_SCANCODE_LSHIFT: return key::kLeftShift;
    case SDL_SCANCODE_BACKSLASH: return key::kBackslash;
    case SDL_SCANCODE_NONUSHASH: return key::kBackslash;  // the ISO key beside Enter sends 2Bh too
    case SDL_SCANCODE_Z: return key::kZ;
    case SDL_SCANCODE_X: return key::kX;
    case SDL_SCANCODE_C: return key::kC;
    case SDL_SCANCODE_V: return key::kV;
    case SDL_SCANCODE_B: return key::kB;
    case SDL_SCANCODE_N: return key::kN;
    case SDL_SCANCODE_M: return key::kM;
    case SDL_SCANCODE_COMMA: return key::kComma;
    case SDL_SCANCODE_PERIOD: return key::kPeriod;
    case SDL_SCANCODE_SLASH: return key::kSlash;
    case SDL_SCANCODE_RSHIFT: return key::kRightShift;
    case SDL_SCANCODE_KP_MULTIPLY: return key::kPadStar;
    case SDL_SCANCODE_LALT: return key::kLeftAlt;
    case SDL_SCANCODE_SPACE: return key::kSpace;
    case SDL_SCANCODE_CAPSLOCK: return key::kCapsLock;
    case SDL_SCANCODE_F1: return key::kF1;
    case SDL_SCANCODE_F2: return key::kF2;
    case SDL_SCANCODE_F3: return key::kF3;
    case SDL_SCANCODE_F4: return key::kF4;
    case SDL_SCANCODE_F5: return key::kF5;
    case SDL_SCANCODE_F6: return key::kF6;
    case SDL_SCANCODE_F7: return key::kF7;
    case SDL_SCANCODE_F8: return key::kF8;
    case SDL_SCANCODE_F9: return key::kF9;
    case SDL_SCANCODE_F10: return key::kF10;
    case SDL_SCANCODE_NUMLOCKCLEAR: return key::kNumLock;
    case SDL_SCANCODE_SCROLLLOCK: return key::kScrollLock;
    case SDL_SCANCODE_KP_7: return key::kPad7;
    case SDL_SCANCODE_KP_8: return key::kPad8;
    case SDL_SCANCODE_KP_9: return key::kPad9;
    case SDL_SCANCODE_KP_MINUS: return key::kPadMinus;
    case SDL_SCANCODE_KP_4: return key::kPad4;
    case SDL_SCANCODE_KP_5: return key::kPad5;
    case SDL_SCANCODE_KP_6: return key::kPad6;
    case SDL_SCANCODE_KP_PLUS: return key::kPadPlus;
    case SDL_SCANCODE_KP_1: return key::kPad1;
    case SDL_SCANCODE_KP_2: return key::kPad2;
    case SDL_SCANCODE_KP_3: return key::kPad3;
    case SDL_SCANCODE_KP_0: return key::kPad0;
    case SDL_SCANCODE_KP_PERIOD: return key::kPadPeriod;
    case SDL_SCANCODE_KP_ENTER: return key::kPadEnter;
    case SDL_SCANCODE_RCTRL: return key::kRightCtrl;
    case SDL_SCANCODE_NONUSBACKSLASH: return key::k102nd;
    case SDL_SCANCODE_F11: return key::kF11;
    case SDL_SCANCODE_F12: return key::kF12;
    case SDL_SCANCODE_KP_DIVIDE: return key::kPadSlash;
    case SDL_SCANCODE_RALT: return key::kRightAlt;
    case SDL_SCANCODE_MODE: return key::kRightAlt;  // AltGr on some layouts
    case SDL_SCANCODE_HOME: return key::kHome;
    case SDL_SCANCODE_UP: return key::kUp;
    case SDL_SCANCODE_PAGEUP: return key::kPageUp;
    case SDL_SCANCODE_LEFT: return key::kLeft;
    case SDL_SCANCODE_RIGHT: return key::kRight;
    case SDL_SCANCODE_END: return key::kEnd;
    case SDL_SCANCODE_DOWN: return key::kDown;
    case SDL_SCANCODE_PAGEDOWN: return key::kPageDown;
    case SDL_SCANCODE_INSERT: return key::kInsert;
    case SDL_SCANCODE_DELETE: return key::kDelete;
    case SDL_SCANCODE_PRINTSCREEN: return key::kPrintScreen;
    case SDL_SCANCODE_PAUSE: return key::kPause;
    default: return 0;
  }
}

}  // namespace host
