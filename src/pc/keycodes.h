// The numbering of the keys of the 102-key keyboard, shared by the keyboard
// device, the hosts and the program's key table. A key's code is its set-1
// make code for 1..83 and 86..88; the keys sent with an E0h prefix take
// 84, 85 and 89..101, and Pause (sent as E1h ...) is 102. Code 0 is no key.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kKeyCount = 103;  // codes 0..102

namespace key {
// clang-format off
constexpr uint8_t kEsc = 1;
constexpr uint8_t k1 = 2, k2 = 3, k3 = 4, k4 = 5, k5 = 6, k6 = 7, k7 = 8, k8 = 9, k9 = 10, k0 = 11;
constexpr uint8_t kMinus = 12, kEquals = 13, kBackspace = 14, kTab = 15;
constexpr uint8_t kQ = 16, kW = 17, kE = 18, kR = 19, kT = 20, kY = 21, kU = 22, kI = 23, kO = 24, kP = 25;
constexpr uint8_t kLeftBracket = 26, kRightBracket = 27, kEnter = 28, kLeftCtrl = 29;
constexpr uint8_t kA = 30, kS = 31, kD = 32, kF = 33, kG = 34, kH = 35, kJ = 36, kK = 37, kL = 38;
constexpr uint8_t kSemicolon = 39, kApostrophe = 40, kGrave = 41, kLeftShift = 42, kBackslash = 43;
constexpr uint8_t kZ = 44, kX = 45, kC = 46, kV = 47, kB = 48, kN = 49, kM = 50;
constexpr uint8_t kComma = 51, kPeriod = 52, kSlash = 53, kRightShift = 54, kPadStar = 55;
constexpr uint8_t kLeftAlt = 56, kSpace = 57, kCapsLock = 58;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66;
constexpr uint8_t kF9 = 67, kF10 = 68;
constexpr uint8_t kNumLock = 69, kScrollLock = 70;
constexpr uint8_t kPad7 = 71, kPad8 = 72, kPad9 = 73, kPadMinus = 74, kPad4 = 75, kPad5 = 76, kPad6 = 77;
constexpr uint8_t kPadPlus = 78, kPad1 = 79, kPad2 = 80, kPad3 = 81, kPad0 = 82, kPadPeriod = 83;
constexpr uint8_t kPadEnter = 84, kRightCtrl = 85;
constexpr uint8_t k102nd = 86;  // the extra key of ISO keyboards, left of Z
constexpr uint8_t kF11 = 87, kF12 = 88;
constexpr uint8_t kPadSlash = 89, kRightAlt = 90;
constexpr uint8_t kHome = 91, kUp = 92, kPageUp = 93, kLeft = 94, kRight = 95, kEnd = 96, kDown = 97;
constexpr uint8_t kPageDown = 98, kInsert = 99, kDelete = 100, kPrintScreen = 101, kPause = 102;
// clang-format on
}  // namespace key

}  // namespace pc
