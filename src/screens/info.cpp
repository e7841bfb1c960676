#include "screens/info.h"

#include <cmath>
#include <cstring>

#include "assets/datafile.h"
#include "input/keyboard.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "screens/text.h"
#include "screens/viewer.h"
#include "video/palette.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace screens {

const uint16_t NameRowY[kNameRows] = {32, 44, 104, 164};
const std::string_view NameRows[kNameRows] = {
    "KARI LAHTELA (KALK)",
    "RIIKKA VESTMAN (RIVET)",
    "OSKARI TAVELA (OKTAVO)",
    "SANNA MUHONEN (SMUDGE)",
};

const uint8_t FireworkColour[5][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0xFF},
};

int16_t RingOffset[kRingRadii + 1][kRingPoints + 1];
int16_t RiseOffset[kRiseSteps + 1];
Rocket Rockets[kRocketCount + 1];

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr uint16_t kModeXRowBytes = 80;
constexpr int kGlideFrames = 16;     // at 5 rows a frame, before and after the glide
constexpr uint16_t kGlideStepBytes = 400;
constexpr int kGlideLast = 45;
constexpr int kHighlightColours = 15;  // DAC entries 241..255
constexpr uint16_t kLogoHoldTicks = 100;
constexpr int kRelaunchFrames = 200;
constexpr int kFireworksFrames = 300;
constexpr uint16_t kNamesHoldTicks = 250;

bool EscHeld() { return input::KeyTable.Pressed[pc::key::kEsc] != 0; }

void SetMode13() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
}

void FadeToBlack(uint8_t steps) {
  video::FadeDownStart(video::BlackPalette, steps, 0, 255);
  while (!video::FadeDownStep()) pc::Idle();
}

uint8_t RocketColour(int s) { return uint8_t(39 + s); }

void SetRocketColour(int s, uint8_t mask) {
  const uint8_t* c = FireworkColour[Rockets[s].Class];
  video::SetDacColour(RocketColour(s), uint8_t(c[0] & mask), uint8_t(c[1] & mask), uint8_t(c[2] & mask));
}

// The pixels of one rocket stage, as screen offsets that wrap in 64 KB.
template <typename Fn>
void ForEachRocketPixel(uint16_t position, int8_t stage, Fn&& fn) {
  if (stage < 1 || stage > 60) return;
  if (stage <= kRiseSteps) {
    fn(uint16_t(position + RiseOffset[stage]));
    return;
  }
  const int16_t* ring = RingOffset[stage - kRiseSteps];
  for (int k = 1; k <= kRingPoints; ++k) fn(uint16_t(position + ring[k]));
}

// Scene 1. False when Esc ended the show (mode 13h is then set).
bool LogoScene() {
  SetModeX240();
  assets::ImageRecord logo;
  assets::LoadImageChunk(assets::kDataFileName, assets::kLogoPicture.offset, assets::kLogoPicture.size, logo);
  video::SetPalette(assets::ImagePalette);
  for (int i = 241; i <= 255; ++i) video::SetDacColour(uint8_t(i), 0, 0, 0);
  DrawImageX(kLogoX, kLogoY, logo);
  assets::FreeImage(logo);

  auto stop = [] {
    SetMode13();
    return false;
  };
  uint16_t start = 0;
  auto steady = [&start] {
    for (int f = 0; f < kGlideFrames; ++f) {
      video::WaitRetrace();
      SetStartAddress(start);
      start = uint16_t(start + kGlideStepBytes);
      if (EscHeld()) return false;
    }
    return true;
  };
  auto glide = [&start](int q) {
    video::WaitRetrace();
    SetStartAddress(start);
    start = uint16_t(start + kModeXRowBytes * GlideRows(q));
    return !EscHeld();
  };

  if (!steady()) return stop();
  for (int q = kGlideLast; q >= 0; --q)
    if (!glide(q)) return stop();

  // The highlight colours 241..255 sweep up to white one after another,
  // hold for two seconds and sweep down again.
  int level[kHighlightColours + 1];
  for (int q = 1; q <= kHighlightColours; ++q) level[q] = -4 * q;
  do {
    video::WaitRetrace();
    for (int q = 1; q <= kHighlightColours; ++q) {
      if (level[q] > 0) video::SetDacColour(uint8_t(240 + q), uint8_t(level[q]), uint8_t(level[q]), uint8_t(level[q]));
      level[q] = level[q] + 2 > 63 ? 63 : level[q] + 2;
    }
    if (EscHeld()) return stop();
  } while (level[kHighlightColours] != 63);

  for (int q = 1; q <= kHighlightColours; ++q) level[q] = 4 * q + 63;
  video::TickCount = 0;
  while (video::TickCount < kLogoHoldTicks) {
    if (EscHeld()) return stop();
    pc::Idle();
  }

  do {
    video::WaitRetrace();
    for (int q = 1; q <= kHighlightColours; ++q) {
      if (level[q] < 63) video::SetDacColour(uint8_t(240 + q), uint8_t(level[q]), uint8_t(level[q]), uint8_t(level[q]));
      level[q] = level[q] - 2 < 0 ? 0 : level[q] - 2;
    }
    if (EscHeld()) return stop();
  } while (level[kHighlightColours] != 0);

  for (int q = 0; q <= kGlideLast; ++q)
    if (!glide(q)) return stop();
  if (!steady()) return stop();
  SetMode13();
  return true;
}

// Scene 2. False when Esc ended the show.
bool FireworksScene() {
  assets::ImageRecord picture;
  assets::LoadImageChunk(assets::kDataFileName, assets::kFireworksPicture.offset, assets::kFireworksPicture.size, picture);
  video::SetPalette(assets::ImagePalette);
  SmearInImage(kFireworksX, kFireworksY, picture);

  BuildRingOffsets();
  BuildRiseOffsets();
  for (int s = 1; s <= kRocketCount; ++s) LaunchRocket(s, false);

  bool relaunch = true;
  for (int frame = 1;; ++frame) {
    video::WaitRetrace();
    DrawRockets();
    video::WaitRetrace();
    AdvanceRockets(relaunch);
    if (frame > kRelaunchFrames) relaunch = false;
    if (EscHeld()) {
      assets::FreeImage(picture);
      return false;
    }
    if (frame == kFireworksFrames) break;
  }
  FadeToBlack(20);
  assets::FreeImage(picture);
  video::ClearScreen(0);
  return true;
}

// Scene 3.
void NamesScene() {
  assets::ImageRecord picture;
  assets::LoadImageChunk(assets::kDataFileName, assets::kNamesPicture.offset, assets::kNamesPicture.size, picture);
  video::Palette palette;
  std::memcpy(palette, assets::ImagePalette, sizeof palette);
  std::memset(palette + 2 * 3, 0, 3);
  std::memset(palette + 4 * 3, 0, 3);
  video::SetPalette(palette);

  for (int i = -41; i <= 0; ++i) {
    while (video::PaletteStepFlag != 1) pc::Idle();
    video::WaitRetrace();
    SlideInImage(int16_t(2 * i), 0, picture);
  }
  assets::FreeImage(picture);

  for (int n = 0; n < kNameRows; ++n) DrawText(kNamesX, NameRowY[n], NameRows[n], AlignLeft);
  for (int i = 1; i <= 9; ++i) {
    video::WaitRetrace();
    video::SetDacColour(4, uint8_t(3 * i), uint8_t(3 * i), uint8_t(3 * i));
    video::SetDacColour(2, uint8_t(5 * i), uint8_t(5 * i), uint8_t(7 * i));
  }

  video::TickCount = 0;
  while (video::TickCount < kNamesHoldTicks && !EscHeld()) pc::Idle();
  FadeToBlack(20);
}

}  // namespace

void BuildRingOffsets() {
  for (int r = 1; r <= kRingRadii; ++r) {
    for (int k = 1; k <= kRingPoints; ++k) {
      const double a = 20.0 * k * kDegree;
      const long dy = std::lround(r * std::sin(a));
      const long dx = std::lround(r * std::cos(a));
      RingOffset[r][k] = int16_t(dy * 320 + dx);
    }
  }
}

void BuildRiseOffsets() {
  int32_t v = 40 * 320;
  for (int k = 1; k <= kRiseSteps; ++k) {
    v -= int32_t(std::lround(2.0 * std::sin(3.0 * k * kDegree))) * 320;
    RiseOffset[k] = int16_t(v);
  }
}

uint16_t GlideRows(int q) { return uint16_t(std::lround(5.0 * std::sin(2.0 * q * kDegree))); }

void PutPixelX(uint16_t x, uint16_t y, uint8_t colour) {
  pc::outp(pc::port::kVgaSequencerIndex, 0x02);
  pc::outp(pc::port::kVgaSequencerData, uint8_t(1 << (x & 3)));
  pc::PokeB(video::kScreenSegment, uint16_t(y * kModeXRowBytes + x / 4), colour);
}

void DrawImageX(uint16_t x, uint16_t y, const assets::ImageRecord& picture) {
  if (picture.Pixels == nullptr) return;
  const uint8_t* p = picture.Pixels;
  for (uint16_t r = 0; r < picture.Height; ++r)
    for (uint16_t c = 0; c < picture.Width; ++c) PutPixelX(uint16_t(x + c), uint16_t(y + r), *p++);
}

void SmearInImage(uint16_t x, uint16_t y, const assets::ImageRecord& picture) {
  if (picture.Pixels == nullptr) return;
  const uint16_t w = picture.Width, h = picture.Height;
  for (uint16_t c = 0; c < w; ++c) {
    video::WaitRetrace();
    // Columns from x + c to 318; a picture wider than its place stops there.
    const int count = 319 - int(x) - int(c);
    if (count <= 0) continue;
    for (uint16_t r = 0; r < h; ++r) {
      const uint8_t v = picture.Pixels[uint32_t(r) * w + c];
      pc::MemFill(pc::Far{video::kScreenSegment, video::ScreenOffset(uint16_t(x + c), uint16_t(y + r))}, v,
                  uint32_t(count));
    }
  }
  const int rest = 319 - int(x) - int(w);
  if (rest <= 0) return;
  for (uint16_t r = 0; r < h; ++r)
    pc::MemFill(pc::Far{video::kScreenSegment, video::ScreenOffset(uint16_t(x + w), uint16_t(y + r))}, 0,
                uint32_t(rest));
}

void SlideInImage(int16_t shift, uint16_t y, const assets::ImageRecord& picture) {
  if (picture.Pixels == nullptr) return;
  const uint16_t w = picture.Width, h = picture.Height;
  const uint16_t cut = shift < 0 ? uint16_t(-shift) : 0;
  if (cut >= w) return;
  for (uint16_t r = 0; r < h; ++r) {
    pc::MemWrite(pc::Far{video::kScreenSegment, video::ScreenOffset(0, uint16_t(y + r))},
                 picture.Pixels + uint32_t(r) * w + cut, uint32_t(w - cut));
  }
}

void DrawRocket(uint16_t position, int8_t stage, uint8_t colour) {
  ForEachRocketPixel(position, stage, [colour](uint16_t at) {
    if (pc::PeekB(video::kScreenSegment, at) == 0) pc::PokeB(video::kScreenSegment, at, colour);
  });
}

void EraseRocket(uint16_t position, int8_t stage) {
  ForEachRocketPixel(position, stage, [](uint16_t at) {
    if (pc::PeekB(video::kScreenSegment, at) >= kFirstRocketColour) pc::PokeB(video::kScreenSegment, at, 0);
  });
}

void LaunchRocket(int s, bool relaunch) {
  Rocket& rocket = Rockets[s];
  rocket.Class = uint8_t(1 + pc::Random(4));
  const uint16_t x = relaunch ? uint16_t(20 + pc::Random(280)) : uint16_t(50 + pc::Random(220));
  const uint16_t y = relaunch ? uint16_t(20 + pc::Random(160)) : uint16_t(50 + pc::Random(100));
  rocket.Position = video::ScreenOffset(x, y);
  rocket.Stage = int8_t(5 - int(pc::Random(40)));
  SetRocketColour(s, 63);
}

void DrawRockets() {
  for (int s = 1; s <= kRocketCount; ++s)
    if (Rockets[s].Stage > 0) DrawRocket(Rockets[s].Position, Rockets[s].Stage, RocketColour(s));
}

void AdvanceRockets(bool relaunch_allowed) {
  for (int s = 1; s <= kRocketCount; ++s) {
    Rocket& rocket = Rockets[s];
    if (rocket.Stage > 0) EraseRocket(rocket.Position, rocket.Stage);
    if (rocket.Stage < kBurntOut) ++rocket.Stage;
    // The burst fades from 60 to 2 over stages 32..61.
    if (rocket.Stage > 31) SetRocketColour(s, uint8_t(124 - 2 * rocket.Stage));
    if (rocket.Stage == kBurntOut && relaunch_allowed) LaunchRocket(s, true);
  }
}

void InfoSequence() {
  if (!LogoScene()) return;
  if (!FireworksScene()) return;
  NamesScene();
}

}  // namespace screens
