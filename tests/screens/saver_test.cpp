// The screen saver: its tables and cloud, the rotation and projection of a
// frame, the message cycle, and whole runs on the emulated PC ended by a key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "host/pilemax_machine.h"
#include "input/keyboard.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/saver.h"
#include "screens/text.h"
#include "support/support.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace {

using screens::SaverAngles;
using screens::SaverMatrix;

constexpr double kPi = 3.14159265358979323846;

// The rotation the matrix stands for, in floating point, scaled by 128.
std::array<double, 9> FloatMatrix(const SaverAngles& angles) {
  const double a = 2 * kPi * angles.a / 255, b = 2 * kPi * angles.b / 255, c = 2 * kPi * angles.c / 255;
  const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
               cc = std::cos(c);
  std::array<double, 9> m = {ca * cb,
                             sa * cb,
                             sb,
                             ca * sb * sc + sa * cc,
                             sa * sb * sc - ca * cc,
                             -cb * sc,
                             sa * sc - ca * sb * cc,
                             -ca * sc - sa * sb * cc,
                             cb * cc};
  for (double& v : m) v *= 128;
  return m;
}

// Where a point should land: rotated, then seen from 350 units away.
void FloatProject(const SaverAngles& angles, const int16_t (&pt)[3], double& sx, double& sy, double& z) {
  const auto m = FloatMatrix(angles);
  const double x = pt[0], y = pt[1], w = pt[2];
  const double X = m[0] * x + m[3] * y + m[6] * w;
  const double Y = m[1] * x + m[4] * y + m[7] * w;
  z = -(m[2] * x + m[5] * y + m[8] * w);
  const double p = 128.0 * 350 / (350 + z / 128);
  sx = 160 + X * p / 4096;
  sy = 100 - Y * p / 4096;
}

// A font whose glyphs are one pixel wide and three tall, in colour 4.
struct ColumnFont {
  std::vector<uint8_t> glyphs;
  screens::FontRecord font;
  ColumnFont() {
    const int count = 49, stride = 1 * 3 + 2;
    glyphs.assign(size_t(count * stride), 0);
    for (int g = 0; g < count; ++g) {
      glyphs[size_t(g * stride)] = 1;
      glyphs[size_t(g * stride + 1)] = 3;
      std::memset(&glyphs[size_t(g * stride + 2)], 4, 3);
    }
    font.GlyphCount = uint16_t(count);
    font.GlyphStride = uint16_t(stride);
    font.DataSize = uint16_t(glyphs.size());
    font.GlyphData = glyphs.data();
  }
};

std::vector<uint8_t> ReadScreen() {
  std::vector<uint8_t> s(64000);
  pc::MemRead(s.data(), pc::Far{video::kScreenSegment, 0}, 64000);
  return s;
}

void EnterMode13() {
  video::InitVideo();
  video::SetVideoMode(0x13);
}

TEST(SaverTables, SineCosinePerspectiveAndCloud) {
  pc::RandSeed = 0;  // as every run starts, before start-up seeds it
  screens::InitScreenSaver();
  // A period of 255: entries 0 and 255 both hold angle 0.
  EXPECT_EQ(screens::SaverSin[0], 0);
  EXPECT_EQ(screens::SaverSin[255], 0);
  EXPECT_EQ(screens::SaverCos[0], 128);
  EXPECT_EQ(screens::SaverCos[255], 128);
  EXPECT_EQ(screens::SaverSin[64], 128);  // 64/255 of a turn is just past a quarter
  EXPECT_EQ(screens::SaverCos[128], -128);
  EXPECT_EQ(screens::SaverSin[1], 3);
  EXPECT_EQ(screens::SaverSin[254], -3);
  EXPECT_EQ(screens::SaverPersp[40], 128);
  EXPECT_EQ(screens::SaverPersp[0], 145);   // 44800 / 310
  EXPECT_EQ(screens::SaverPersp[80], 115);  // 44800 / 390
  for (int d = 1; d < screens::kSaverDepths; ++d) EXPECT_LE(screens::SaverPersp[d], screens::SaverPersp[d - 1]);

  std::vector<int16_t> first(&screens::SaverPoints[0][0], &screens::SaverPoints[0][0] + 603);
  std::set<int16_t> seen;
  for (int16_t v : first) {
    EXPECT_GE(v, -19);
    EXPECT_LE(v, 20);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 40u);  // the whole range occurs
  for (uint16_t offset : screens::SaverPrevPixel) EXPECT_EQ(offset, 0);

  // The same cloud on every start, which begins the generator at seed 0.
  pc::RandSeed = 0;
  screens::SaverPrevPixel[7] = 1234;
  screens::InitScreenSaver();
  EXPECT_TRUE(std::equal(first.begin(), first.end(), &screens::SaverPoints[0][0]));
  EXPECT_EQ(screens::SaverPrevPixel[7], 0);
}

TEST(SaverMatrix, IsTheRotationOfItsAnglesInFixedPoint) {
  screens::InitScreenSaver();
  const SaverAngles cases[] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}, {17, 200, 99},
                               {128, 32, 250}, {255, 255, 255}, {91, 140, 5}, {200, 77, 180}};
  for (const SaverAngles& angles : cases) {
    const SaverMatrix m = screens::ComputeSaverMatrix(angles);
    const auto f = FloatMatrix(angles);
    for (int k = 0; k < 9; ++k)
      EXPECT_NEAR(m.m[k], f[k], 2.5) << "m" << (k + 1) << " at " << int(angles.a) << "," << int(angles.b) << ","
                                     << int(angles.c);
  }
  // At angle 0 the matrix is exact.
  const SaverMatrix zero = screens::ComputeSaverMatrix({0, 0, 0});
  const int16_t expected[9] = {128, 0, 0, 0, -128, 0, 0, 0, 128};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(zero.m[k], expected[k]) << k;
}

TEST(SaverAnglesTurn, ByteArithmeticWraps) {
  screens::InitScreenSaver();
  SaverAngles angles{255, 10, 3};
  screens::TurnSaverAngles(angles);
  // a wraps to 0; sin 0 leaves b; c moves by sar7(2 x sin 10) = 0.
  EXPECT_EQ(angles.a, 0);
  EXPECT_EQ(angles.b, 10);
  EXPECT_EQ(angles.c, 3 - ((2 * screens::SaverSin[10]) >> 7));
  angles = {63, 250, 0};
  screens::TurnSaverAngles(angles);  // a = 64: b + sar7(256) = b + 2, wrapping
  EXPECT_EQ(angles.a, 64);
  EXPECT_EQ(angles.b, 252);
  EXPECT_EQ(angles.c, uint8_t(0 - ((2 * screens::SaverSin[252]) >> 7)));  // sin 252 < 0: c goes up
  EXPECT_EQ(angles.c, 1);
}

TEST(SaverFrame, ProjectsEveryPointWhereTheRotatedCloudLands) {
  testsupport::Run run;
  struct Drawn {
    SaverAngles angles;
    std::vector<uint8_t> screen;
  };
  std::vector<Drawn> frames;
  const SaverAngles cases[] = {{0, 0, 0}, {40, 100, 200}, {130, 20, 77}};
  run.Go([&] {
    EnterMode13();
    screens::InitScreenSaver();
    for (const SaverAngles& angles : cases) {
      pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
      for (uint16_t& p : screens::SaverPrevPixel) p = screens::kSaverNoPixel;
      screens::DrawSaverPoints(screens::ComputeSaverMatrix(angles));
      frames.push_back({angles, ReadScreen()});
    }
  });
  ASSERT_EQ(frames.size(), 3u);

  // Angle 0: x right, y down, z away; the perspective scales by 350 / (350 - z)
  // and the colour is 40 + z.
  {
    const SaverMatrix m = screens::ComputeSaverMatrix({0, 0, 0});
    for (const auto& pt : screens::SaverPoints) {
      const auto p = screens::ProjectSaverPoint(m, pt);
      const double scale = 4.0 * 350 / (350 - pt[2]);
      EXPECT_NEAR(p.ScreenX, 160 + pt[0] * scale, 1.5);
      EXPECT_NEAR(p.ScreenY, 100 + pt[1] * scale, 1.5);
      EXPECT_EQ(p.colour, 40 + pt[2]);
      EXPECT_EQ(p.offset, p.ScreenY * 320 + p.ScreenX);
    }
  }

  for (const Drawn& d : frames) {
    const SaverMatrix m = screens::ComputeSaverMatrix(d.angles);
    std::set<uint16_t> expected;
    for (const auto& pt : screens::SaverPoints) {
      const auto p = screens::ProjectSaverPoint(m, pt);
      double fx, fy, fz;
      FloatProject(d.angles, pt, fx, fy, fz);
      EXPECT_NEAR(p.Z, fz, 40.0);
      // Screen x is 16-bit arithmetic from 20480 = 160 x 128 on: a point
      // right of x = 255 wraps to a negative x and is not drawn, so the
      // cloud ends at column 255 on the right.
      if (fx > 260) {
        EXPECT_EQ(p.offset, screens::kSaverNoPixel) << fx;
      }
      if (p.offset == screens::kSaverNoPixel) {
        EXPECT_TRUE(fx < 4 || fx > 252 || fy < 4 || fy > 195) << fx << "," << fy;
        continue;
      }
      EXPECT_NEAR(p.ScreenX, fx, 4.0);
      EXPECT_NEAR(p.ScreenY, fy, 4.0);
      EXPECT_EQ(p.offset, p.ScreenY * 320 + p.ScreenX);
      // Nearer points are brighter.
      EXPECT_NEAR(p.colour, 5 + (4480 - fz) / 128, 1.5);
      // The first point on a pixel paints it; later ones find it taken.
      if (expected.insert(p.offset).second) {
        EXPECT_EQ(d.screen[p.offset], p.colour);
      }
    }
    std::set<uint16_t> lit;
    for (uint16_t i = 0; i < 64000; ++i)
      if (d.screen[i] != 0) lit.insert(i);
    EXPECT_EQ(lit, expected);
  }
}

TEST(SaverFrame, ErasesThePreviousPointsButNotTheTextOrForeignPixels) {
  testsupport::Run run;
  std::vector<uint8_t> after;
  std::set<uint16_t> second_frame;
  uint16_t text_pixel = 0, high_pixel = 0;
  run.Go([&] {
    EnterMode13();
    screens::InitScreenSaver();
    pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
    for (uint16_t& p : screens::SaverPrevPixel) p = screens::kSaverNoPixel;
    const SaverMatrix first = screens::ComputeSaverMatrix({10, 20, 30});
    const SaverMatrix second = screens::ComputeSaverMatrix({90, 150, 210});
    screens::DrawSaverPoints(first);
    // Two of the old pixels repainted: one with a text colour (4), one with
    // a colour that reads as negative (200); the erase leaves both.
    std::vector<uint16_t> on_screen;
    for (uint16_t offset : screens::SaverPrevPixel)
      if (offset != screens::kSaverNoPixel) on_screen.push_back(offset);
    text_pixel = on_screen.front();
    high_pixel = on_screen.back();
    pc::PokeB(video::kScreenSegment, text_pixel, 4);
    pc::PokeB(video::kScreenSegment, high_pixel, 200);
    screens::DrawSaverPoints(second);
    for (const auto& pt : screens::SaverPoints) second_frame.insert(screens::ProjectSaverPoint(second, pt).offset);
    after = ReadScreen();
  });
  ASSERT_EQ(after.size(), 64000u);
  EXPECT_EQ(after[text_pixel], 4);
  EXPECT_EQ(after[high_pixel], 200);
  for (uint16_t i = 0; i < 64000; ++i) {
    if (i == text_pixel || i == high_pixel) continue;
    if (second_frame.count(i) == 0) {
      ASSERT_EQ(after[i], 0) << "left over at " << i;
    }
  }
}

TEST(SaverFrame, APointNearerThanTheRampIsPaintedInAColourAbove67) {
  screens::InitScreenSaver();
  // The nearest points of some orientation get sar7(4480 - Z) + 5 >= 68.
  bool found = false;
  SaverAngles angles{};
  int point = -1;
  for (int b = 0; b < 256 && !found; b += 3)
    for (int c = 0; c < 256 && !found; c += 3) {
      angles = {7, uint8_t(b), uint8_t(c)};
      const SaverMatrix m = screens::ComputeSaverMatrix(angles);
      for (int i = 0; i < screens::kSaverPointCount; ++i)
        if (screens::ProjectSaverPoint(m, screens::SaverPoints[i]).colour >= 68) {
          found = true;
          point = i;
          break;
        }
    }
  ASSERT_TRUE(found);
  testsupport::Run run;
  uint8_t value = 0;
  run.Go([&] {
    EnterMode13();
    pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
    for (uint16_t& p : screens::SaverPrevPixel) p = screens::kSaverNoPixel;
    screens::DrawSaverPoints(screens::ComputeSaverMatrix(angles));
    value = pc::PeekB(video::kScreenSegment, screens::SaverPrevPixel[point]);
  });
  // The pixel holds the colour; the saver's palette has it black (see the
  // whole-run test below).
  EXPECT_GE(value, 68);
}

TEST(SaverMessages, CycleOf240FramesFadeInWipeAndWrapAfterThirteen) {
  testsupport::Run run;
  ColumnFont column_font;
  struct Shown {
    uint32_t frame;
    int message;
  };
  std::vector<Shown> shown;
  std::vector<std::vector<uint8_t>> reference(14);
  std::vector<std::array<uint8_t, 6>> fade;  // entries 4 and 2 after frames 1..10
  std::vector<uint8_t> row_after_160, row_after_240;
  std::array<uint8_t, 9> text_colours_after_240{};
  run.Go([&] {
    EnterMode13();
    // What each message looks like, drawn by DrawText with the same font.
    screens::GameFont = column_font.font;
    for (int n = 1; n <= 13; ++n) {
      pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
      screens::DrawText(160, 96, screens::SaverMessages[n], screens::AlignCentre);
      std::vector<uint8_t> s = ReadScreen();
      reference[size_t(n)].assign(s.begin() + 96 * 320, s.begin() + 97 * 320);
    }
    screens::GameFont = {};
    screens::SaverFont = column_font.font;
    pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
    screens::SaverMessageState state;
    std::vector<uint8_t> before = ReadScreen();
    for (uint32_t frame = 1; frame <= 240 * 14 + 1; ++frame) {
      screens::SaverMessageStep(state);
      std::vector<uint8_t> s = ReadScreen();
      std::vector<uint8_t> row(s.begin() + 96 * 320, s.begin() + 97 * 320);
      std::vector<uint8_t> old_row(before.begin() + 96 * 320, before.begin() + 97 * 320);
      if (row != old_row && std::any_of(row.begin(), row.end(), [](uint8_t v) { return v != 0; })) {
        int which = 0;
        for (int n = 1; n <= 13; ++n)
          if (row == reference[size_t(n)]) which = n;
        // A new text appears only on an empty row.
        if (std::all_of(old_row.begin(), old_row.end(), [](uint8_t v) { return v == 0; }))
          shown.push_back({frame, which});
      }
      if (frame <= 10) {
        video::Palette p;
        video::GetPalette(p);
        fade.push_back({p[12], p[13], p[14], p[6], p[7], p[8]});
      }
      if (frame == 160) row_after_160 = row;
      if (frame == 240) {
        row_after_240.assign(s.begin() + 96 * 320, s.begin() + 106 * 320);
        video::Palette p;
        video::GetPalette(p);
        std::copy(p + 6, p + 15, text_colours_after_240.begin());
      }
      before = std::move(s);
    }
  });

  ASSERT_EQ(shown.size(), 15u);
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(shown[k].frame, 1 + 240 * k) << k;
    EXPECT_EQ(shown[k].message, int(k % 13) + 1) << "message shown " << k;
  }
  // Frames 1..9 fade entry 4 to (27, 27, 45) and entry 2 to (45, 45, 63).
  ASSERT_EQ(fade.size(), 10u);
  for (int t = 1; t <= 9; ++t) {
    const std::array<uint8_t, 6> want = {uint8_t(3 * t), uint8_t(3 * t), uint8_t(5 * t),
                                         uint8_t(5 * t), uint8_t(5 * t), uint8_t(7 * t)};
    EXPECT_EQ(fade[size_t(t - 1)], want) << "frame " << t;
  }
  EXPECT_EQ(fade[9], fade[8]);
  // Frame 160: the strips have cleared columns 2..21 and 298..317.
  const std::vector<uint8_t>& full = reference[1];
  for (int x = 0; x < 320; ++x) {
    const bool wiped = (x >= 2 && x <= 21) || (x >= 298 && x <= 317);
    EXPECT_EQ(row_after_160[size_t(x)], wiped ? 0 : full[size_t(x)]) << x;
  }
  // Frame 240: rows 96..105 are clear from column 2 to 317, the text
  // colours black.
  for (size_t i = 0; i < row_after_240.size(); ++i) {
    const size_t x = i % 320;
    if (x >= 2 && x <= 317) {
      ASSERT_EQ(row_after_240[i], 0) << i;
    }
  }
  for (uint8_t v : text_colours_after_240) EXPECT_EQ(v, 0);
}

TEST(SaverMessages, AreShortStringsThatFitTheScreen) {
  for (int n = 1; n <= screens::kSaverMessageCount; ++n) {
    EXPECT_LE(screens::SaverMessages[n].size(), 60u) << n;
    // Centred on 160, the text stays inside the columns the wipe clears.
    EXPECT_LE(screens::TextWidth(screens::SaverMessages[n]), 316) << n;
  }
  EXPECT_EQ(screens::SaverMessages[11].substr(0, 13), "THE NUMBA IS ");
}

// A whole pause: the game screen and palette, the Pause key, the saver, a
// key press, and everything back.
class SaverRun : public ::testing::Test {
 protected:
  struct Capture {
    std::vector<uint8_t> screen;
    std::array<uint8_t, 768> dac;
  };

  static void DrawGameScreen() {
    for (uint16_t y = 0; y < 200; ++y)
      for (uint16_t x = 0; x < 320; x += 1) video::PutPixel(x, y, uint8_t((x * 7 + y * 3) & 0xFF));
    video::Palette p;
    for (int i = 0; i < 768; ++i) p[i] = uint8_t((i * 5) % 64);
    video::SetPalette(p);
  }
};

TEST_F(SaverRun, APausedGameComesBackPixelForPixel) {
  ColumnFont column_font;
  testsupport::Run run;
  std::vector<uint8_t> before_screen, after_screen;
  video::Palette before_palette{}, after_palette{};
  std::vector<Capture> during;
  bool saving = false;
  pc::Time saver_start = 0, saver_end = 0;
  uint32_t heap_before = 0, heap_after = 0;
  uint8_t space_held = 0;
  run.host.on_frame = [&](pc::Machine& m) {
    if (saving && during.size() < 400) during.push_back({std::vector<uint8_t>(m.vga.Vram(), m.vga.Vram() + 64000), m.vga.Dac()});
  };
  // Pause at 1 s; a key held from before the pause is released during it
  // (a release never ends the saver); Space at 5 s ends it.
  run.At(500 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyDown(pc::key::kLeftShift); });
  run.At(1 * pc::kSecond, [](pc::Machine& m) {
    m.keyboard.KeyDown(pc::key::kPause);
    m.keyboard.KeyUp(pc::key::kPause);
  });
  run.At(3 * pc::kSecond, [](pc::Machine& m) { m.keyboard.KeyUp(pc::key::kLeftShift); });
  run.At(5 * pc::kSecond, [](pc::Machine& m) { m.keyboard.KeyDown(57); });
  run.At(5200 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyUp(57); });
  run.Go([&] {
    EnterMode13();
    input::ResetKeyboardState();
    input::InstallKeyboard();
    screens::InitScreenSaver();
    DrawGameScreen();
    before_screen = ReadScreen();
    video::GetPalette(before_palette);
    while (input::KeyTable.Pressed[pc::key::kPause] == 0) pc::Idle();
    heap_before = pc::HeapInUse();
    saving = true;
    saver_start = run.machine().Now();
    screens::ScreenSaver(column_font.font);
    saver_end = run.machine().Now();
    saving = false;
    heap_after = pc::HeapInUse();
    space_held = input::KeyTable.Pressed[57];
    after_screen = ReadScreen();
    video::GetPalette(after_palette);
    input::RestoreKeyboard();
  });

  EXPECT_EQ(after_screen, before_screen);
  EXPECT_EQ(std::memcmp(after_palette, before_palette, 768), 0);
  EXPECT_EQ(heap_after, heap_before);
  // It ran until the Space press, not the Pause bytes or the Shift release.
  EXPECT_LT(saver_start, 1100 * pc::kMillisecond);
  EXPECT_GE(saver_end, 5 * pc::kSecond);
  EXPECT_LT(saver_end, 5 * pc::kSecond + 30 * pc::kMillisecond);
  EXPECT_EQ(space_held, 1);  // the handler recorded the key that ended it

  ASSERT_GT(during.size(), 200u);
  const Capture& c = during[100];
  // The saver's palette: 0..4 black (the text entries may be lit), the ramp
  // in 5..67, black from 68 on.
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(c.dac[size_t((5 + i) * 3)], i);
    EXPECT_EQ(c.dac[size_t((5 + i) * 3 + 2)], 32 + i / 2);
  }
  for (int i = 68 * 3; i < 768; ++i) ASSERT_EQ(c.dac[size_t(i)], 0) << i;
  for (int i : {0, 1, 3}) EXPECT_EQ(c.dac[size_t(i * 3)] | c.dac[size_t(i * 3 + 1)] | c.dac[size_t(i * 3 + 2)], 0);
  // A moving cloud on black, with the first message.
  int points_seen = 0, black_points = 0;
  bool moved = false;
  for (size_t f = 1; f < during.size(); ++f) {
    int lit = 0;
    for (size_t i = 0; i < 64000; ++i) {
      const uint8_t v = during[f].screen[i];
      if (v >= 5) ++lit;
      if (v >= 68) ++black_points;
      ASSERT_TRUE(v == 0 || v == 4 || v >= 5) << "frame " << f << " pixel " << i << " = " << int(v);
    }
    points_seen = std::max(points_seen, lit);
    if (during[f].screen != during[f - 1].screen) moved = true;
  }
  EXPECT_GT(points_seen, 150);
  EXPECT_LE(points_seen, 201);
  EXPECT_TRUE(moved);
  EXPECT_GT(black_points, 0);  // near points in colours 68 and above: black in this palette
  // Message 1 in the middle rows at frame 100 (faded in, not yet wiped).
  int text = 0;
  for (size_t i = 96 * 320; i < 99 * 320; ++i) text += c.screen[i] == 4;
  EXPECT_EQ(text, 3 * int(std::count_if(screens::SaverMessages[1].begin(), screens::SaverMessages[1].end(),
                                         [](char ch) { return screens::TextGlyph(ch) != screens::kBlank; })));
  EXPECT_EQ(c.dac[12], 27);
  EXPECT_EQ(c.dac[6], 45);
}

TEST_F(SaverRun, EveryPauseStartsWithTheFirstMessage) {
  ColumnFont column_font;
  testsupport::Run run;
  std::vector<uint8_t> first_message_row, second_pause_row;
  bool in_second = false;
  run.host.on_frame = [&](pc::Machine& m) {
    const uint8_t* row = m.vga.Vram() + 96 * 320;
    if (in_second && second_pause_row.empty() && std::any_of(row, row + 320, [](uint8_t v) { return v == 4; })) {
      // The text alone: points of the cloud may share the row.
      for (int x = 0; x < 320; ++x) second_pause_row.push_back(row[x] == 4 ? 4 : 0);
    }
  };
  // Space taps: before the first pause (its release byte is in port 60h as
  // the saver starts), then one that ends the first pause after more than
  // 240 frames, then one that ends the second.
  for (pc::Time t : {500 * pc::kMillisecond, 6 * pc::kSecond, 8 * pc::kSecond}) {
    run.At(t, [](pc::Machine& m) { m.keyboard.KeyDown(57); });
    run.At(t + 50 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyUp(57); });
  }
  pc::Time second_end = 0;
  run.Go([&] {
    EnterMode13();
    input::ResetKeyboardState();
    input::InstallKeyboard();
    screens::InitScreenSaver();
    screens::GameFont = column_font.font;
    pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
    screens::DrawText(160, 96, screens::SaverMessages[1], screens::AlignCentre);
    first_message_row.assign(320, 0);
    pc::MemRead(first_message_row.data(), pc::Far{video::kScreenSegment, 96 * 320}, 320);
    screens::GameFont = {};
    pc::MemFill(pc::Far{video::kScreenSegment, 0}, 0, 64000);
    while (input::KeyTable.LastEvent != 57 + 128) pc::Idle();
    screens::ScreenSaver(column_font.font);
    while (input::KeyTable.LastEvent != 57 + 128) pc::Idle();
    in_second = true;
    screens::ScreenSaver(column_font.font);
    second_end = run.machine().Now();
    input::RestoreKeyboard();
  });
  EXPECT_GE(second_end, 8 * pc::kSecond);
  ASSERT_EQ(second_pause_row.size(), 320u);
  EXPECT_EQ(second_pause_row, first_message_row);
}

TEST_F(SaverRun, MashedKeysEndItAtTheFirstPressAndLeaveScreenAndPaletteAsTheyWere) {
  // Keys held, released and repeated in random order, Pause among them,
  // from before the saver starts; each saver call ends at the first frame
  // that finds a press in port 60h, and the game screen comes back whole.
  for (uint32_t seed : {3u, 99u, 2024u}) {
    ColumnFont column_font;
    testsupport::Run run;
    uint32_t state = seed;
    for (pc::Time t = 5 * pc::kMillisecond; t < 8 * pc::kSecond; t += 7 * pc::kMillisecond) {
      run.At(t, [&state](pc::Machine& m) {
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 8;
        if (r % 5 != 0) return;
        static const int keys[] = {102, 57, 92, 94, 95, 97, 1, 42, 28, 30, 70};
        const int key = keys[(r / 5) % (sizeof keys / sizeof keys[0])];
        if (m.keyboard.IsDown(key)) {
          m.keyboard.KeyUp(key);
        } else {
          m.keyboard.KeyDown(key);
        }
      });
    }
    int calls = 0, restored = 0;
    uint32_t heap_before = 0, heap_after = 0;
    run.Go([&] {
      EnterMode13();
      input::ResetKeyboardState();
      input::InstallKeyboard();
      screens::InitScreenSaver();
      DrawGameScreen();
      const std::vector<uint8_t> screen = ReadScreen();
      video::Palette palette;
      video::GetPalette(palette);
      heap_before = pc::HeapInUse();
      while (run.machine().Now() < 7 * pc::kSecond) {
        // As the game does: a saver whenever Pause is held, then every key up.
        if (input::KeyTable.Pressed[pc::key::kPause] != 0) {
          screens::ScreenSaver(column_font.font);
          ++calls;
          video::Palette now;
          video::GetPalette(now);
          if (ReadScreen() == screen && std::memcmp(now, palette, 768) == 0) ++restored;
          input::ClearKeyStates();
        }
        pc::Idle();
      }
      heap_after = pc::HeapInUse();
      input::RestoreKeyboard();
    });
    EXPECT_GT(calls, 2) << seed;
    EXPECT_EQ(restored, calls) << seed;
    EXPECT_EQ(heap_after, heap_before) << seed;
  }
}

TEST(SaverMemory, NoRoomForTheScreenCopyIsTheHeapError) {
  pc::MachineConfig config = host::PilemaxMachineConfig();
  config.heap_kb = 32;  // less than the 64,000 bytes the screen needs
  testsupport::Run run(config);
  ColumnFont column_font;
  const pc::RunResult r = run.Go([&] {
    EnterMode13();
    screens::InitScreenSaver();
    screens::ScreenSaver(column_font.font);
  });
  EXPECT_EQ(r.end, pc::RunResult::End::kExit);
  EXPECT_EQ(r.exit_code, 203);
}

}  // namespace
