// The info sequence, played once at start-up and again with I in the main
// menu: a logo that glides up through the unchained 320 x 240 screen while
// its highlight colours sweep bright and dark, fireworks over a picture
// smeared in from the left, and the team's names over a picture slid in
// from the left edge. Esc held at any of its check points ends it early;
// it always returns in mode 13h.
#pragma once

#include <cstdint>
#include <string_view>

#include "assets/image.h"

namespace screens {

constexpr uint16_t kLogoX = 10, kLogoY = 240;
constexpr uint16_t kFireworksX = 13, kFireworksY = 77;
constexpr int kRocketCount = 20;
constexpr int kRingRadii = 30;
constexpr int kRingPoints = 18;
constexpr int kRiseSteps = 30;
constexpr int8_t kBurntOut = 61;
constexpr uint8_t kFirstRocketColour = 40;  // rocket s uses DAC entry 39 + s

constexpr uint16_t kNamesX = 110;
constexpr int kNameRows = 4;
extern const uint16_t NameRowY[kNameRows];
extern const std::string_view NameRows[kNameRows];

// FireworkColour[class] for classes 1..4: red, green, blue, white as
// 00h/FFh bytes, always used ANDed with a brightness mask.
extern const uint8_t FireworkColour[5][3];

// RingOffset[r][k], r = 1..30, k = 1..18: the screen offset of the k-th of
// eighteen points 20 degrees apart on a circle of radius r. RiseOffset[k],
// k = 1..30: the rocket's climb, from 40 rows below its position to the
// position itself (index 0 of each is unused).
extern int16_t RingOffset[kRingRadii + 1][kRingPoints + 1];
extern int16_t RiseOffset[kRiseSteps + 1];

struct Rocket {
  uint8_t Class = 1;      // 1..4, the FireworkColour entry
  uint16_t Position = 0;  // y x 320 + x
  int8_t Stage = 0;       // <= 0 waiting, 1..30 rising, 31..60 ring, 61 burnt out
};
extern Rocket Rockets[kRocketCount + 1];  // rockets 1..20

void BuildRingOffsets();
void BuildRiseOffsets();
// The rows the window start moves by in frame q of the glide (q = 45 down
// to 0 slowing down, 0 up to 45 speeding up): round(5 x sin(2q degrees)).
uint16_t GlideRows(int q);

// Unchained 320 x 240 drawing: one pixel, and a whole picture row by row.
void PutPixelX(uint16_t x, uint16_t y, uint8_t colour);
void DrawImageX(uint16_t x, uint16_t y, const assets::ImageRecord& picture);
// Mode 13h reveals: column by column with the newest column stretched to
// x = 318 (one retrace a column), and a copy with the first -shift columns
// cut off at the left edge.
void SmearInImage(uint16_t x, uint16_t y, const assets::ImageRecord& picture);
void SlideInImage(int16_t shift, uint16_t y, const assets::ImageRecord& picture);

// One rocket stage: a pixel of the climb (stages 1..30) or a ring of 18
// (31..60). Drawing paints background pixels (0) only; erasing clears only
// pixels of 40 and above, so the picture's colours 1..39 are never touched.
void DrawRocket(uint16_t position, int8_t stage, uint8_t colour);
void EraseRocket(uint16_t position, int8_t stage);
// Gives rocket s (1..20) a new class, place and waiting stage, and its DAC
// entry the class colour. First launch: x 50..269, y 50..149; a relaunch:
// x 20..299, y 20..179.
void LaunchRocket(int s, bool relaunch);
// The two halves of a fireworks frame: draw every rocket in flight; then
// erase them, advance their stages, fade the bursts and relaunch burnt-out
// rockets if allowed.
void DrawRockets();
void AdvanceRockets(bool relaunch_allowed);

void InfoSequence();

}  // namespace screens
