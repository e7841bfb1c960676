#include "host/key_table.h"

#include <array>

namespace host {

namespace {

// Ordered by HID usage. Two host keys press the same emulated key where a
// PC keyboard has one key for both: the ISO key beside Enter (IntlHash)
// sends 2Bh like Backslash.
constexpr HostKey kKeys[] = {
    {0x04, "KeyA", 30},          {0x05, "KeyB", 48},           {0x06, "KeyC", 46},
    {0x07, "KeyD", 32},          {0x08, "KeyE", 18},           {0x09, "KeyF", 33},
    {0x0A, "KeyG", 34},          {0x0B, "KeyH", 35},           {0x0C, "KeyI", 23},
    {0x0D, "KeyJ", 36},          {0x0E, "KeyK", 37},           {0x0F, "KeyL", 38},
    {0x10, "KeyM", 50},          {0x11, "KeyN", 49},           {0x12, "KeyO", 24},
    {0x13, "KeyP", 25},          {0x14, "KeyQ", 16},           {0x15, "KeyR", 19},
    {0x16, "KeyS", 31},          {0x17, "KeyT", 20},           {0x18, "KeyU", 22},
    {0x19, "KeyV", 47},          {0x1A, "KeyW", 17},           {0x1B, "KeyX", 45},
    {0x1C, "KeyY", 21},          {0x1D, "KeyZ", 44},           {0x1E, "Digit1", 2},
    {0x1F, "Digit2", 3},         {0x20, "Digit3", 4},          {0x21, "Digit4", 5},
    {0x22, "Digit5", 6},         {0x23, "Digit6", 7},          {0x24, "Digit7", 8},
    {0x25, "Digit8", 9},         {0x26, "Digit9", 10},         {0x27, "Digit0", 11},
    {0x28, "Enter", 28},         {0x29, "Escape", 1},          {0x2A, "Backspace", 14},
    {0x2B, "Tab", 15},           {0x2C, "Space", 57},          {0x2D, "Minus", 12},
    {0x2E, "Equal", 13},         {0x2F, "BracketLeft", 26},    {0x30, "BracketRight", 27},
    {0x31, "Backslash", 43},     {0x32, "IntlHash", 43},       {0x33, "Semicolon", 39},
    {0x34, "Quote", 40},         {0x35, "Backquote", 41},      {0x36, "Comma", 51},
    {0x37, "Period", 52},        {0x38, "Slash", 53},          {0x39, "CapsLock", 58},
    {0x3A, "F1", 59},            {0x3B, "F2", 60},             {0x3C, "F3", 61},
    {0x3D, "F4", 62},            {0x3E, "F5", 63},             {0x3F, "F6", 64},
    {0x40, "F7", 65},            {0x41, "F8", 66},             {0x42, "F9", 67},
    {0x43, "F10", 68},           {0x44, "F11", 87},            {0x45, "F12", 88},
    {0x46, "PrintScreen", 101},  {0x47, "ScrollLock", 70},     {0x48, "Pause", 102},
    {0x49, "Insert", 99},        {0x4A, "Home", 91},           {0x4B, "PageUp", 93},
    {0x4C, "Delete", 100},       {0x4D, "End", 96},            {0x4E, "PageDown", 98},
    {0x4F, "ArrowRight", 95},    {0x50, "ArrowLeft", 94},      {0x51, "ArrowDown", 97},
    {0x52, "ArrowUp", 92},       {0x53, "NumLock", 69},        {0x54, "NumpadDivide", 89},
    {0x55, "NumpadMultiply", 55}, {0x56, "NumpadSubtract", 74}, {0x57, "NumpadAdd", 78},
    {0x58, "NumpadEnter", 84},   {0x59, "Numpad1", 79},        {0x5A, "Numpad2", 80},
    {0x5B, "Numpad3", 81},       {0x5C, "Numpad4", 75},        {0x5D, "Numpad5", 76},
    {0x5E, "Numpad6", 77},       {0x5F, "Numpad7", 71},        {0x60, "Numpad8", 72},
    {0x61, "Numpad9", 73},       {0x62, "Numpad0", 82},        {0x63, "NumpadDecimal", 83},
    {0x64, "IntlBackslash", 86}, {0xE0, "ControlLeft", 29},    {0xE1, "ShiftLeft", 42},
    {0xE2, "AltLeft", 56},       {0xE4, "ControlRight", 85},   {0xE5, "ShiftRight", 54},
    {0xE6, "AltRight", 90},
};

}  // namespace

std::span<const HostKey> HostKeys() { return kKeys; }

int KeyCodeForHidUsage(int usage) {
  for (const HostKey& k : kKeys) {
    if (k.hid_usage == usage) return k.key;
  }
  return 0;
}

int KeyCodeForDomCode(std::string_view code) {
  for (const HostKey& k : kKeys) {
    if (k.dom_code == code) return k.key;
  }
  return 0;
}

}  // namespace host
