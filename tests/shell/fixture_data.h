// A data file made for the tests: every chunk of the real layout, with
// pictures whose pixels say where they come from, so a frame of the menu or
// the title screen can be checked pixel by pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

// Pixel values of the fixture's pictures.
constexpr uint8_t kBackdropBase = 16;    // backdrop: 16 + x / 32 (colours 16..25)
constexpr uint8_t kLogoColour = 70;      // title logo: 148 x 10, one colour
constexpr uint16_t kLogoWidth = 148, kLogoHeight = 10;
constexpr uint8_t kHeading1Base = 80;    // high-score heading: 80 + tile number
constexpr uint8_t kHeading2Base = 160;   // credits heading: 160 + tile number
constexpr uint8_t kFontColour = 4;       // every glyph is a solid 2 x 2 block

// The backdrop's palette (the menu palette): entry i is
// (i % 64, (i + 21) % 64, (i + 42) % 64).
std::array<uint8_t, 768> FixtureMenuPalette();
std::vector<uint8_t> FixtureDataFile();

}  // namespace testsupport
