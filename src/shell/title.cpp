#include "shell/title.h"

#include <string>

#include "assets/catalog.h"
#include "memory/xms.h"
#include "pc/pc.h"
#include "screens/highscores.h"
#include "screens/text.h"
#include "shell/program.h"
#include "video/palette.h"
#include "video/tiles.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace shell {

const CreditLine Credits[kCreditLines + 1] = {
    {},
    {"KALK", "...CODING"},
    {"RIVET", "...CODING TOO"},
    {"OKTAVO", "...TUNES"},
    {"SMUDGE", "...GFX"},
    {"PIXLA", "...GFX TOO"},
    {}, {}, {}, {}, {},
};

namespace {

constexpr int kTile = 11;
constexpr int kTilesPerRow = 16;
constexpr uint16_t kHeading1Offset = 3298;  // (98, 10)
constexpr uint16_t kHeading2Offset = 3297;  // (97, 10)
constexpr uint16_t kTextLeft = 117;
constexpr uint16_t kTextRight = 253;

uint16_t LineY(int n) { return uint16_t(63 + 12 * n); }

void PlaceTile(const assets::ImageRecord& heading, uint16_t heading_offset, uint8_t v) {
  if (heading.Pixels == nullptr) return;
  const int row = v / kTilesPerRow;
  const int column = v % kTilesPerRow;
  video::CopyTile11(uint16_t(heading_offset + row * kTile * video::kScreenWidth + column * kTile),
             uint16_t(row * kTile * heading.Width + column * kTile), heading.Width, heading.Pixels, heading.Size);
}

void WipeLine(int n) { video::FillRect(kTextLeft, LineY(n), kTextRight, uint16_t(75 + 12 * n), 0); }

}  // namespace

void TitleStep() {
  const uint16_t t = video::TickCount;

  if (t < 2) {
    for (int i = 64; i <= 255; ++i) video::SetDacColour(uint8_t(i), 0, 0, 0);
    video::SetDacColour(4, 27, 27, 27);
    video::SetDacColour(2, 45, 45, 45);
    video::FadeUpStart(assets::MenuPalette, 20, 64, 255);
    memory::DrawImageFromXms(86, 0, assets::MenuImages[2], memory::XmsHandle);
  } else if (video::FadeStepsLeft != 0) {
    video::FadeUpStep();
  }

  if (t > 25 && t < 106) PlaceTile(assets::MenuImages[3], kHeading1Offset, video::TileOrder[t - 25]);

  if (t >= 107 && t <= 116) {
    const int n = t - 106;
    const screens::HighScoreEntry& e = screens::HighScoreTable[n];
    screens::DrawText(kTextLeft, LineY(n), e.NameText(), screens::AlignLeft);
    screens::DrawText(kTextRight, LineY(n), std::to_string(e.Score), screens::AlignRight);
  }

  if (t >= 500 && t <= 509) WipeLine(t - 499);

  if (t > 520 && t <= 600) PlaceTile(assets::MenuImages[4], kHeading2Offset, video::TileOrder[t - 520]);

  if (t >= 600 && t < 610) {
    const int n = t - 599;
    screens::DrawText(kTextLeft, LineY(n), Credits[n].left, screens::AlignLeft);
    screens::DrawText(kTextRight, LineY(n), Credits[n].right, screens::AlignRight);
  }

  if (t >= 1000 && t <= 1009) WipeLine(t - 999);

  if (t > 1010) video::TickCount = 24;
}

}  // namespace shell
