// The title screen that runs while the main menu waits for a key: the logo
// fades in over the backdrop, then two panels take turns for ever, each a
// heading assembled from 80 tiles in random order and ten text lines, wiped
// line by line before the other panel comes. Every step is timed by the
// 50 Hz TickCount, which the menu sets to 0 after its fade-in.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

constexpr int kCreditLines = 10;

struct CreditLine {
  std::string_view left;   // drawn from x = 117, aligned left
  std::string_view right;  // ends at x = 253, aligned right
};
extern const CreditLine Credits[kCreditLines + 1];  // entries 1..10

// Does what belongs to the current TickCount and returns at once.
void TitleStep();

}  // namespace shell
