#include "video/palette.h"

#include <cmath>
#include <cstring>

#include "pc/pc.h"
#include "pc/ports.h"
#include "video/vga13.h"

namespace video {

Palette BlackPalette;
Palette CurrentPalette;
Palette TargetPalette;
uint16_t FixedPalette[256][3];
int16_t StepPalette[256][3];
uint8_t FadeFirst = 0, FadeLast = 0;
uint8_t FadeStepsLeft = 0;

namespace {

// (difference x 256) / steps, rounded to nearest with halves away from zero.
int16_t StepSize(int difference, uint8_t steps) {
  if (steps == 0) steps = 1;  // a fade has at least one step
  const double q = double(int16_t(difference) * 256) / double(steps);
  return static_cast<int16_t>(std::lround(q));
}

// Common tail of both step operations: write all 256 entries and count.
bool FinishStep() {
  SetPalette(CurrentPalette);
  --FadeStepsLeft;
  return FadeStepsLeft == 0;
}

}  // namespace

void InitPalette() { std::memset(BlackPalette, 0, sizeof BlackPalette); }

void SetPalette(const Palette palette) {
  Palette local;
  std::memcpy(local, palette, sizeof local);
  pc::outp(pc::port::kVgaDacWriteIndex, 0);
  for (uint8_t v : local) pc::outp(pc::port::kVgaDacData, v);
}

void GetPalette(Palette palette) {
  pc::outp(pc::port::kVgaDacReadIndex, 0);
  for (int i = 0; i < 768; ++i) palette[i] = pc::inp(pc::port::kVgaDacData);
}

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  SetDacColour(index, red, green, blue);
}

void BlackOut() {
  for (int i = 0; i < 255; ++i) {
    pc::outp(pc::port::kVgaDacWriteIndex, uint8_t(i));
    pc::outp(pc::port::kVgaDacData, 0);
    pc::outp(pc::port::kVgaDacData, 0);
    pc::outp(pc::port::kVgaDacData, 0);
  }
}

void FadeDownStart(const Palette target, uint8_t steps, uint8_t first, uint8_t last) {
  Palette goal;
  std::memcpy(goal, target, sizeof goal);
  FadeFirst = first;
  FadeLast = last;
  GetPalette(CurrentPalette);
  for (int i = first; first <= last && i <= last; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int c = CurrentPalette[i * 3 + k];
      StepPalette[i][k] = StepSize(c - goal[i * 3 + k], steps);
      FixedPalette[i][k] = uint16_t(c * 256);
    }
  }
  FadeStepsLeft = steps == 0 ? 1 : steps;
}

bool FadeDownStep() {
  if (PaletteStepFlag == 0) return false;
  PaletteStepFlag = 0;
  for (int i = FadeFirst; FadeFirst <= FadeLast && i <= FadeLast; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint16_t step = uint16_t(StepPalette[i][k]);
      uint16_t& fixed = FixedPalette[i][k];
      fixed = step < fixed ? uint16_t(fixed - step) : 0;
      CurrentPalette[i * 3 + k] = uint8_t(fixed >> 8);
    }
  }
  return FinishStep();
}

void FadeUpStart(const Palette target, uint8_t steps, uint8_t first, uint8_t last) {
  Palette goal;
  std::memcpy(goal, target, sizeof goal);
  FadeFirst = first;
  FadeLast = last;
  GetPalette(CurrentPalette);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) FixedPalette[i][k] = uint16_t(CurrentPalette[i * 3 + k] * 256);
  for (int i = first; first <= last && i <= last; ++i)
    for (int k = 0; k < 3; ++k)
      StepPalette[i][k] = StepSize(goal[i * 3 + k] - CurrentPalette[i * 3 + k], steps);
  std::memcpy(TargetPalette, goal, sizeof TargetPalette);
  FadeStepsLeft = steps == 0 ? 1 : steps;
}

bool FadeUpStep() {
  if (PaletteStepFlag == 0) return false;
  PaletteStepFlag = 0;
  for (int i = FadeFirst; FadeFirst <= FadeLast && i <= FadeLast; ++i) {
    for (int k = 0; k < 3; ++k) {
      uint16_t& fixed = FixedPalette[i][k];
      const uint16_t limit = uint16_t(TargetPalette[i * 3 + k] * 256);
      fixed = uint16_t(fixed + uint16_t(StepPalette[i][k]));
      if (fixed > limit) fixed = limit;
      CurrentPalette[i * 3 + k] = uint8_t(fixed >> 8);
    }
  }
  return FinishStep();
}

}  // namespace video
