#include "game/display.h"

#include "assets/options.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "pc/pc.h"
#include "sound/meters.h"
#include "video/timer.h"
#include "video/vga13.h"

namespace game {

Ball Balls[kMaxBalls + 1];
uint8_t BallCount = 0;
uint16_t BallSpawnTimer = 0;

namespace {

constexpr int kGlyphBytes = 55;  // 5 x 11
constexpr int kMeterSegments = 12;
// The rows-to-go field holds two characters: a count of 100 (level 14)
// shows as 99 until it has come down into range.
constexpr uint16_t kMaxFieldRows = 99;

// The ball's shape around its anchor column: 'c' its colour, 'a' colour - 7,
// 'b' colour - 14, '.' untouched; columns X - 2..X + 3.
constexpr const char* kBallShape[6] = {"..cc..", ".abba.", "cbbbbc", "cbbbbc", ".abba.", "..cc.."};

// Paints a ball's 24 pixels in its own colours, or in colour 0.
void PaintBall(const Ball& b, bool erase) {
  const int anchor = 208 + b.X;
  for (int row = 0; row < 6; ++row) {
    for (int k = 0; k < 6; ++k) {
      const char shape = kBallShape[row][k];
      if (shape == '.') continue;
      uint8_t colour = 0;
      if (!erase) colour = uint8_t(shape == 'c' ? b.Colour : shape == 'a' ? b.Colour - 7 : b.Colour - 14);
      const int x = anchor - 2 + k;
      const int y = b.Y + row;
      if (x < 0 || x >= video::kScreenWidth || y < 0 || y >= video::kScreenHeight) continue;
      video::PutPixel(uint16_t(x), uint16_t(y), colour);
    }
  }
}

}  // namespace

std::string NumberField(uint16_t value, int width) {
  std::string text = std::to_string(value);
  if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ':');
  text.resize(size_t(width));
  return text;
}

void DrawDigits(uint16_t x, uint16_t y, const std::string& text) {
  for (size_t k = 0; k < text.size(); ++k) {
    int glyph = text[k] - '0';
    if (glyph < 0 || glyph > 10) glyph = 10;  // anything else is the blank
    video::BlitGlyph5x11(uint16_t(x + 7 * k), y, assets::DigitGlyphs + glyph * kGlyphBytes);
  }
}

void DrawScores() {
  const bool two_players = game::PlayerCount == 2;
  for (uint8_t p = 1; p <= 2; ++p) {
    const PlayerState& s = Players[p];
    const uint16_t px = uint16_t(PreviewX[p]);
    const bool blank_score = !two_players && p == 2;
    const bool blank_counts = two_players || p == 2;
    if (s.Score != s.ShownScore) {
      DrawDigits(uint16_t(px + 2), kScoreY, blank_score ? ":::::" : NumberField(s.Score, 5));
    }
    if (s.RowsThisLevel != s.ShownRows) {
      uint16_t to_go = RowsToGo(p);
      if (to_go > kMaxFieldRows) to_go = kMaxFieldRows;
      DrawDigits(uint16_t(px + 3), kRowsLevelY, blank_counts ? "::" : NumberField(to_go, 2));
    }
    if (s.Level != s.ShownLevel) {
      DrawDigits(uint16_t(px + 22), kRowsLevelY, blank_counts ? "::" : NumberField(s.Level, 2));
    }
  }
}

void DrawMeter(uint16_t x, uint16_t y, uint8_t level) {
  if (level > kMeterSegments) level = kMeterSegments;
  for (int segment = 0; segment < kMeterSegments; ++segment) {
    const uint8_t colour = segment < kMeterSegments - level ? kMeterUnlit : kMeterLit;
    const uint16_t top = uint16_t(y + 3 * segment);
    pc::MemFill(pc::Far{video::kScreenSegment, video::ScreenOffset(x, top)}, colour, 4);
    pc::MemFill(pc::Far{video::kScreenSegment, video::ScreenOffset(x, uint16_t(top + 1))}, colour, 4);
  }
}

void DrawMeters() {
  if (sound::MetersChanged != 1) return;
  sound::MetersChanged = 0;
  for (int i = 0; i <= 8; ++i) DrawMeter(uint16_t(127 + 8 * i), kMeterBank1Y, sound::ChannelMeters[i]);
  for (int i = 8; i >= 0; --i) DrawMeter(uint16_t(127 + 8 * (8 - i)), kMeterBank2Y, sound::ChannelMeters[i]);
}

void StepBalls(uint8_t mode) {
  if (video::PaceTicks < 2) return;
  video::PaceTicks = 0;
  if (BallSpawnTimer < kBallSpawnSteps) ++BallSpawnTimer;
  if (BallCount > kMaxBalls) BallCount = kMaxBalls;
  for (int i = 1; i <= BallCount; ++i) {
    Ball& b = Balls[i];
    if (b.Y <= 0) continue;
    PaintBall(b, true);
    b.X = int16_t(b.X + b.Dx);
    b.Y = int16_t(b.Y + b.Dy);
    if (b.X > 94) {
      b.Dx = int16_t(-b.Dx);
      b.X = 94;
    }
    if (b.X < 1) {
      b.Dx = int16_t(-b.Dx);
      b.X = 1;
    }
    if (b.Y > 192) {
      if (mode == kBallsFarewell) b.Dy = int16_t(b.Dy + 5);
      b.Dy = int16_t(-b.Dy);
      b.Y = 192;
    }
    b.Dy = int16_t(b.Dy + 1);
  }
  if (mode == kBallsNormal && BallCount < kMaxBalls && BallSpawnTimer >= kBallSpawnSteps) {
    BallSpawnTimer = 0;
    ++BallCount;
    Ball& b = Balls[BallCount];
    b.X = int16_t(pc::Random(98));
    b.Y = 1;
    b.Dx = int16_t(pc::Random(4) + 2);
    b.Dy = 0;
    b.Colour = uint8_t(181 + BallCount);
  }
  for (int i = 1; i <= BallCount; ++i)
    if (Balls[i].Y > 0) PaintBall(Balls[i], false);
}

}  // namespace game
