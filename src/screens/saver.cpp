#include "screens/saver.h"

#include <cmath>

#include "pc/pc.h"
#include "pc/ports.h"
#include "screens/text.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace screens {

int16_t SaverSin[256];
int16_t SaverCos[256];
int16_t SaverPoints[kSaverPointCount][3];
int16_t SaverPersp[kSaverDepths];
uint16_t SaverPrevPixel[kSaverPointCount];
FontRecord SaverFont;

const std::string_view SaverMessages[kSaverMessageCount + 1] = {
    "",
    "WOW! A NICE LITTLE SCREEN SAVER",
    "TO PROTECT YOUR SCREEN FROM THOSE NASTY",
    "ELECTRONS COMMING FROM THE DANGEROUS",
    "ELECTRON-CANON!",
    "MMM, SO COLORFUL AND REFRESHING! :)",
    "WHY DO YOU WATCHING THIS SHIT INSTEAD",
    "OF PLAYING THE GREAT GAME??",
    "WELL, ITS YOUR CHOICE...",
    "DONT FORGET TO MAKE A CALL TO",
    "OUR WORLD HQ - NORVALIS BBS",
    "THE NUMBA IS +1-212-555-0147",
    "RUNNING AT 28K8, 1700 MB DEMOS,MODS,DOCS",
    "OPEN 24H, NO DOWNLOAD LIMIT",
};

namespace {

constexpr uint32_t kScreenBytes = 64000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kDepthCentre = 40;
constexpr int kViewDistance = 350;
constexpr uint16_t kWipeStart = 150;

// v shifted right by 7 with the sign kept (rounds towards minus infinity).
constexpr int16_t Sar7(int16_t v) { return int16_t(v >> 7); }
// The low 16 bits of a 16 x 16-bit multiplication, as a signed word.
constexpr int16_t Mul(int16_t a, int16_t b) { return int16_t(uint16_t(int32_t(a) * int32_t(b))); }
constexpr int16_t Add(int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); }
constexpr int16_t Sub(int16_t a, int16_t b) { return int16_t(uint16_t(a) - uint16_t(b)); }
constexpr int16_t Neg(int16_t a) { return int16_t(uint16_t(0) - uint16_t(a)); }

uint8_t ScreenByte(uint16_t offset) { return pc::PeekB(video::kScreenSegment, offset); }

}  // namespace

void InitScreenSaver() {
  for (int i = 0; i < 256; ++i) {
    SaverSin[i] = int16_t(std::lround(128.0 * std::sin(2.0 * kPi * i / 255.0)));
    SaverCos[i] = int16_t(std::lround(128.0 * std::cos(2.0 * kPi * i / 255.0)));
  }
  // Start-up calls this before it seeds the generator, so the cloud is the
  // one seed 0 gives, the same on every run.
  for (auto& point : SaverPoints)
    for (int16_t& coordinate : point) coordinate = int16_t(20 - pc::Random(40));
  for (int d = 0; d < kSaverDepths; ++d)
    SaverPersp[d] = int16_t(std::lround(128.0 * kViewDistance / double(d - kDepthCentre + kViewDistance)));
  for (uint16_t& offset : SaverPrevPixel) offset = 0;
}

void WipeMessageStrips(uint16_t a) {
  video::FillRect(a, kSaverMessageY, uint16_t(a + 2), kSaverMessageY + 10, 0);
  video::FillRect(uint16_t(318 - a), kSaverMessageY, uint16_t(320 - a), kSaverMessageY + 10, 0);
}

void SaverMessageStep(SaverMessageState& state) {
  ++state.t;
  const uint16_t t = state.t;
  if (t == 1) {
    const uint8_t n = state.n >= 1 && state.n <= kSaverMessageCount ? state.n : 1;
    DrawText(160, kSaverMessageY, SaverMessages[n], AlignCentre, SaverFont);
    state.n = n == kSaverMessageCount ? 1 : uint8_t(n + 1);
  }
  if (t < 10) {
    video::SetPaletteEntry(4, uint8_t(3 * t), uint8_t(3 * t), uint8_t(5 * t));
    video::SetPaletteEntry(2, uint8_t(5 * t), uint8_t(5 * t), uint8_t(7 * t));
  }
  if (t > kWipeStart) WipeMessageStrips(uint16_t(2 * (t - kWipeStart)));
  if (t >= kSaverCycleFrames) {
    state.t = 0;
    for (uint8_t i = 2; i <= 4; ++i) video::SetPaletteEntry(i, 0, 0, 0);
  }
}

void TurnSaverAngles(SaverAngles& angles) {
  angles.a = uint8_t(angles.a + 1);
  angles.b = uint8_t(angles.b + Sar7(int16_t(2 * SaverSin[angles.a])));
  angles.c = uint8_t(angles.c - Sar7(int16_t(2 * SaverSin[angles.b])));
}

SaverMatrix ComputeSaverMatrix(const SaverAngles& angles) {
  const int16_t sa = SaverSin[angles.a], ca = SaverCos[angles.a];
  const int16_t sb = SaverSin[angles.b], cb = SaverCos[angles.b];
  const int16_t sc = SaverSin[angles.c], cc = SaverCos[angles.c];
  const int16_t ca_sb = Sar7(Mul(ca, sb));
  const int16_t sa_sb = Sar7(Mul(sa, sb));
  SaverMatrix r;
  r.m[0] = Sar7(Mul(ca, cb));
  r.m[1] = Sar7(Mul(sa, cb));
  r.m[2] = sb;
  r.m[3] = Add(Sar7(Mul(ca_sb, sc)), Sar7(Mul(sa, cc)));
  r.m[4] = Sub(Sar7(Mul(sa_sb, sc)), Sar7(Mul(ca, cc)));
  r.m[5] = Neg(Sar7(Mul(cb, sc)));
  r.m[6] = Sub(Sar7(Mul(sa, sc)), Sar7(Mul(ca_sb, cc)));
  r.m[7] = Sub(Neg(Sar7(Mul(ca, sc))), Sar7(Mul(sa_sb, cc)));
  r.m[8] = Sar7(Mul(cb, cc));
  return r;
}

SaverProjection ProjectSaverPoint(const SaverMatrix& matrix, const int16_t (&point)[3]) {
  const int16_t* m = matrix.m;
  const int16_t x = point[0], y = point[1], z = point[2];
  const int16_t rx = Add(Add(Mul(m[0], x), Mul(m[3], y)), Mul(m[6], z));
  const int16_t ry = Add(Add(Mul(m[1], x), Mul(m[4], y)), Mul(m[7], z));
  const int16_t rz = Sub(Sub(Neg(Mul(m[2], x)), Mul(m[5], y)), Mul(m[8], z));

  // The cloud's radius keeps the depth index within 5..75; the clamp only
  // guards the table against points it was never built for.
  int depth = Sar7(rz) + kDepthCentre;
  if (depth < 0) depth = 0;
  if (depth >= kSaverDepths) depth = kSaverDepths - 1;
  const int32_t p = SaverPersp[depth];

  const int16_t px = int16_t(uint16_t(int32_t(4 * int32_t(rx) * p) >> 7));
  const int16_t py = int16_t(uint16_t(int32_t(4 * int32_t(ry) * p) >> 7));
  SaverProjection r;
  r.Z = rz;
  r.ScreenX = Sar7(Add(px, 20480));
  r.ScreenY = Sar7(Sub(12800, py));
  r.colour = uint8_t(Sar7(Sub(4480, rz)) + 5);
  const bool inside = r.ScreenX >= 0 && r.ScreenX < int16_t(video::kScreenWidth) && r.ScreenY >= 0 &&
                      r.ScreenY < int16_t(video::kScreenHeight);
  r.offset = inside ? uint16_t(r.ScreenY * video::kScreenWidth + r.ScreenX) : kSaverNoPixel;
  return r;
}

void DrawSaverPoints(const SaverMatrix& matrix) {
  for (int i = 0; i < kSaverPointCount; ++i) {
    const uint16_t previous = SaverPrevPixel[i];
    if (previous != kSaverNoPixel && int8_t(ScreenByte(previous)) > 4)
      pc::PokeB(video::kScreenSegment, previous, 0);
    const SaverProjection p = ProjectSaverPoint(matrix, SaverPoints[i]);
    if (p.offset != kSaverNoPixel && ScreenByte(p.offset) == 0)
      pc::PokeB(video::kScreenSegment, p.offset, p.colour);
    SaverPrevPixel[i] = p.offset;
  }
}

void ScreenSaver(FontRecord font) {
  SaverFont = font;
  video::Palette saved_palette;
  video::GetPalette(saved_palette);
  uint8_t* saved_screen = pc::GetMem(kScreenBytes);
  const pc::Far screen{video::kScreenSegment, 0};
  pc::MemRead(saved_screen, screen, kScreenBytes);
  pc::MemFill(screen, 0, kScreenBytes);

  // The blue-white ramp in 5..67; entry 68 is written by the ramp's last
  // step and then blacked out with the rest.
  for (int i = 0; i <= 63; ++i) video::SetPaletteEntry(uint8_t(kSaverFirstRamp + i), uint8_t(i), uint8_t(i), uint8_t(32 + i / 2));
  for (int i = 68; i <= 255; ++i) video::SetPaletteEntry(uint8_t(i), 0, 0, 0);
  for (int i = 0; i <= 4; ++i) video::SetPaletteEntry(uint8_t(i), 0, 0, 0);

  SaverMessageState messages;
  SaverAngles angles = kSaverStartAngles;
  // Port 60h holds the last byte the keyboard controller received: the game
  // starts the saver on the Pause key, whose last byte is a release code, so
  // only a later key press (a code below 80h) ends it.
  do {
    video::WaitRetrace();
    SaverMessageStep(messages);
    TurnSaverAngles(angles);
    DrawSaverPoints(ComputeSaverMatrix(angles));
  } while (pc::inp(pc::port::kKeyboardData) >= 0x80);

  video::SetPalette(saved_palette);
  pc::MemWrite(screen, saved_screen, kScreenBytes);
  pc::FreeMem(saved_screen, kScreenBytes);
}

}  // namespace screens
