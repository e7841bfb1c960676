// The data file's pictures: sizes and placement on their screens, colour
// rules of the screens that show them, and the fit of every picture in its
// fixed chunk. With PILEMAX_ART_PREVIEW set to a folder, the screens are
// also composed as the program shows them and written there as PNG files.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <set>

#include "mkdat/chunks.h"
#include "mkdat/layout.h"
#include "mkdat/art/game_layout.h"
#include "content_screens.h"
#include "mkdat/content.h"

namespace {

using testsupport::Screen;

const mkdat::Content& Built() {
  static const mkdat::Content c = [] {
    mkdat::Content k;
    mkdat::BuildPictures(PILEMAX_SOURCE_DIR "/data", k);
    mkdat::BuildFont(PILEMAX_SOURCE_DIR "/data", k);
    return k;
  }();
  return c;
}

const mkdat::Picture& Pic(const std::string& name) {
  auto it = Built().pictures.find(name);
  if (it == Built().pictures.end()) throw std::runtime_error("no picture " + name);
  return it->second;
}

TEST(ContentArt, EveryPictureFitsItsChunk) {
  std::string table;
  for (const auto& spec : mkdat::ChunkMap()) {
    if (spec.source != mkdat::Source::kPicture) continue;
    const std::string name = spec.name;
    const int chunk = spec.size;
    EXPECT_TRUE(Built().pictures.count(name)) << name;
    if (!Built().pictures.count(name)) continue;
    const auto& p = Pic(name);
    auto raw = mkdat::EncodeImage(p);
    auto chunk_bytes = mkdat::PackChunk(raw);
    size_t packed_size = chunk_bytes.size() - 4;
    char line[120];
    std::snprintf(line, sizeof line, "%-16s %3dx%-3d %s %6zu -> %5zu of %5d\n", name.c_str(), p.width, p.height,
                  p.sixteen_colour ? "16 " : "256", raw.size(), packed_size, chunk - 4);
    table += line;
    EXPECT_LE(int(packed_size), chunk - 4) << name;
  }
  std::printf("%s", table.c_str());
}

namespace game = mkdat::art::game;

std::set<int> ColoursOf(const mkdat::Picture& p) { return std::set<int>(p.pixels.begin(), p.pixels.end()); }

uint8_t At(const mkdat::Picture& p, int x, int y) { return p.pixels[size_t(y * p.width + x)]; }

bool Black(const std::array<uint8_t, 768>& pal, int i) {
  return pal[size_t(i * 3)] == 0 && pal[size_t(i * 3 + 1)] == 0 && pal[size_t(i * 3 + 2)] == 0;
}

// Every picture has the size its place on the screen needs.
TEST(ContentArt, PicturesFitWhereTheyAreDrawn) {
  struct Case { const char* name; int min_w, max_w, min_h, max_h; } cases[] = {
      {"menu_backdrop", 320, 320, 200, 200}, {"game_backdrop", 320, 320, 200, 200},
      {"hiscore_heading", 176, 176, 55, 55}, {"credits_heading", 176, 176, 55, 55},
      {"game_over", 1, 98, 1, 153},          {"four_row", 88, 320, 88, 200},
      {"level_picture", 88, 320, 88, 200},   {"pop1", 24, 24, 33, 33},
      {"pop2", 24, 24, 33, 33},              {"pop3", 24, 24, 33, 33},
      {"hit1", 24, 24, 33, 33},              {"hit2", 24, 24, 33, 33},
      {"hit3", 24, 24, 33, 33},              {"choice_marker", 1, 19, 1, 27},
      {"options_picture", 1, 300, 1, 80},    {"info1", 1, 320, 1, 200},
      {"info2", 1, 306, 1, 123},             {"info3", 1, 310, 1, 226}};
  for (const auto& k : cases) {
    const auto& p = Pic(k.name);
    EXPECT_EQ(p.pixels.size(), size_t(p.width) * p.height) << k.name;
    EXPECT_GE(p.width, k.min_w) << k.name;
    EXPECT_LE(p.width, k.max_w) << k.name;
    EXPECT_GE(p.height, k.min_h) << k.name;
    EXPECT_LE(p.height, k.max_h) << k.name;
  }
  // The logo at (86, 0) keeps out of the headings' rectangle x 97..273,
  // y 10..64, and inside the screen.
  const auto& logo = Pic("title_logo");
  EXPECT_TRUE(logo.height <= 10 || 86 + logo.width <= 97);
  EXPECT_LE(86 + logo.width, 320);
}

// Every colour a picture uses is one its screen's palette defines, and the
// screen's reserved entries are left alone.
TEST(ContentArt, PicturesUseTheirScreensColours) {
  const auto& menu = Pic("menu_backdrop").palette;
  const auto& gamep = Pic("game_over").palette;
  struct Case { const char* name; const std::array<uint8_t, 768>* pal; } cases[] = {
      {"menu_backdrop", &menu}, {"title_logo", &menu}, {"hiscore_heading", &menu}, {"credits_heading", &menu},
      {"game_backdrop", &gamep}, {"game_over", &gamep}, {"four_row", &gamep}, {"level_picture", &gamep},
      {"pop1", &gamep}, {"pop2", &gamep}, {"pop3", &gamep}, {"hit1", &gamep}, {"hit2", &gamep},
      {"hit3", &gamep}, {"choice_marker", &gamep}, {"options_picture", nullptr}, {"info1", nullptr},
      {"info2", nullptr}};
  for (const auto& k : cases) {
    const auto& pal = k.pal ? *k.pal : Pic(k.name).palette;
    for (int c : ColoursOf(Pic(k.name))) {
      if (c == 0) continue;
      EXPECT_FALSE(Black(pal, c)) << k.name << " uses colour " << c << ", black in its palette";
      if (k.pal == &gamep) {
        EXPECT_FALSE(game::GameOwned(c)) << k.name << " uses colour " << c;
      }
    }
  }
  // The menu's backdrop shows at once, the logo fades in on 64..255; the
  // text greys are the title screen's own.
  for (int c : ColoursOf(Pic("menu_backdrop"))) EXPECT_LT(c, 64);
  for (int c : ColoursOf(Pic("title_logo"))) EXPECT_TRUE(c == 0 || c >= 64) << c;
  EXPECT_EQ(menu[6], 45); EXPECT_EQ(menu[12], 27);
  // The game-over picture stays bright when 190..255 are halved under it.
  for (int c : ColoursOf(Pic("game_over"))) EXPECT_LT(c, 190);
  // Screens that set 2, 4 (and 255) for their text keep their pictures off them.
  for (const char* n : {"options_picture", "info1"})
    for (int c : ColoursOf(Pic(n))) EXPECT_TRUE(c != 2 && c != 4 && c != 255) << n << " uses " << c;
  // The rockets erase every pixel from colour 40 up.
  for (int c : ColoursOf(Pic("info2"))) EXPECT_LT(c, 40);
}

TEST(ContentArt, GameBackdropMatchesTheGamesGeometry) {
  const auto& b = Pic("game_backdrop");
  for (int x0 : game::kWellX)
    for (int y = 0; y < 198; ++y)
      for (int x = x0; x < x0 + 100; ++x) ASSERT_EQ(At(b, x, y), 0) << "well pixel " << x << "," << y;
  // The preview boxes are black also where the game never clears them
  // (player two's in a one-player game).
  for (int px : game::kPreviewX)
    for (int y = 84; y < 106; ++y)
      for (int x = px; x < px + 30; ++x) ASSERT_EQ(At(b, x, y), 0);
  // Between and beside the digit glyphs the fields show the glyphs' ground.
  const uint8_t ground = Built().digit_glyphs[0];
  for (int px : game::kPreviewX) {
    struct Field { int x, y, chars; } fields[] = {{px + 2, 47, 5}, {px + 3, 62, 2}, {px + 22, 62, 2}};
    for (const auto& f : fields)
      for (int y = f.y; y < f.y + 11; ++y)
        for (int x = f.x - 1; x < f.x + 7 * f.chars - 1; ++x) EXPECT_EQ(At(b, x, y), ground) << x << "," << y;
  }
  // The meters' unlit segments are already there before the music runs.
  for (int i = 0; i < 9; ++i)
    for (int top : {113, 158})
      for (int s = 0; s < 12; ++s) EXPECT_EQ(At(b, 127 + 8 * i, top + 3 * s), game::kMeterUnlit);
}

TEST(ContentArt, TitleScreenAssemblesWithoutHarmingTheLogo) {
  Screen s;
  s.Draw(Pic("menu_backdrop"), 0, 0);
  s.Draw(Pic("title_logo"), 86, 0);
  // The text lines are wiped to colour 0: the panel under them is black.
  for (int y = 75; y < 195; ++y)
    for (int x = 117; x < 253; ++x) ASSERT_EQ(s.Get(x, y), 0);
  Screen first = s, second = s;
  first.Draw(Pic("hiscore_heading"), 98, 10);
  second.Draw(Pic("hiscore_heading"), 98, 10);
  second.Draw(Pic("credits_heading"), 97, 10);
  const auto& logo = Pic("title_logo");
  for (int y = 0; y < logo.height; ++y)
    for (int x = 0; x < logo.width; ++x) ASSERT_EQ(second.Get(86 + x, y), At(logo, x, y));
  // The name at the top of both headings lands on the same pixels, so the
  // second heading's tiles leave it as the first drew it.
  int same_rows = 0;
  for (int y = 10; y < 65; ++y) {
    bool same = true;
    for (int x = 98; x < 273; ++x) same = same && first.Get(x, y) == second.Get(x, y);
    if (!same) break;
    ++same_rows;
  }
  EXPECT_GE(same_rows, 28);
}

// The menu's key line is the one thing the backdrop shows right of the
// pile: between the headings' rule (row 64) and the first panel line (row
// 75), away from both, and across most of the panel.
TEST(ContentArt, TitleKeyLineSitsBetweenHeadingsAndPanel) {
  const auto& b = Pic("menu_backdrop");
  int left = 320, right = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 86; x < 320; ++x) {
      if (At(b, x, y) == 0) continue;
      ASSERT_GE(y, 66) << x << "," << y;
      ASSERT_LE(y, 73) << x << "," << y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  EXPECT_GT(right - left, 200);
}

TEST(ContentArt, BonusBoardAndFrames) {
  const auto& board = Pic("four_row");
  for (const auto& t : game::kTargets)
    for (int y = 0; y < game::kTargetH; ++y)
      for (int x = 0; x < game::kTargetW; ++x)
        ASSERT_EQ(At(board, t[0] - game::kCentreX + x, t[1] - game::kCentreY + y), 0);
  // Each frame shows more of the figure than the one before it in the
  // order the game plays them (3, 2, 1).
  auto filled = [](const mkdat::Picture& p) {
    int n = 0;
    for (uint8_t v : p.pixels) n += v != 0;
    return n;
  };
  EXPECT_LT(filled(Pic("pop3")), filled(Pic("pop2")));
  EXPECT_LT(filled(Pic("pop2")), filled(Pic("pop1")));
}

TEST(ContentArt, InfoLogoHighlightRunsLeftToRight) {
  const auto& p = Pic("info3");
  double previous = -1;
  for (int c = 241; c <= 255; ++c) {
    long sum = 0, n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (At(p, x, y) == c) { sum += x; ++n; }
    ASSERT_GT(n, 0) << c;
    double mean = double(sum) / double(n);
    EXPECT_GT(mean, previous) << c;
    previous = mean;
  }
}

Screen GameScreen(int variant);

void Preview() {
  std::string dir = testsupport::PreviewDir();
  if (dir.empty()) return;
  const auto& c = Built();
  testsupport::Font font(c.font_block);
  // Title screen with the high-score panel, then with the credits panel.
  for (int panel = 1; panel <= 2; ++panel) {
    Screen s;
    s.UsePalette(Pic("menu_backdrop").palette);
    s.Draw(Pic("menu_backdrop"), 0, 0);
    s.Draw(Pic("title_logo"), 86, 0);
    s.Draw(Pic(panel == 1 ? "hiscore_heading" : "credits_heading"), panel == 1 ? 98 : 97, 10);
    s.SetColour(4, 27, 27, 27);
    s.SetColour(2, 45, 45, 45);
    const char* names[10] = {"MAX", "NORVALIS", "BLOCKHEAD", "PILER", "ZAPPA", "TINA", "ROB", "KAI", "LEO", "ANN"};
    const char* credits[5][2] = {{"FLUX", "...CODING"}, {"ZED", "...CODING TOO"}, {"MOOG", "...TUNES"},
                                 {"PIXIE", "...GFX"}, {"RASTER", "...GFX TOO"}};
    for (int n = 1; n <= 10; ++n) {
      int y = 63 + 12 * n;
      if (panel == 1) {
        testsupport::DrawText(s, font, 117, y, names[n - 1]);
        testsupport::DrawText(s, font, 253, y, std::to_string(10000 - 900 * n), testsupport::kRight);
      } else if (n <= 5) {
        testsupport::DrawText(s, font, 117, y, credits[n - 1][0]);
        testsupport::DrawText(s, font, 253, y, credits[n - 1][1], testsupport::kRight);
      }
    }
    s.WritePng(dir + "/title" + std::to_string(panel) + ".png");
  }
  GameScreen(1).WritePng(dir + "/game1.png");
  GameScreen(2).WritePng(dir + "/game2.png");
  // The bonus game on the four-row board: a figure up, one being hit, one
  // popping, the marker on a wrong target; then the level picture.
  {
    Screen s = GameScreen(1);
    s.Draw(Pic("four_row"), 115, 111);
    s.Draw(Pic("pop1"), 146, 128);
    s.Draw(Pic("hit1"), 118, 162);
    s.Draw(Pic("pop3"), 146, 162);
    s.Draw(Pic("choice_marker"), 174 + 2, 162 + 5);
    s.WritePng(dir + "/bonus1.png");
    Screen t = GameScreen(1);
    t.Draw(Pic("hit3"), 146, 128);
    t.Draw(Pic("hit2"), 118, 162);
    t.Draw(Pic("pop2"), 146, 162);
    t.WritePng(dir + "/bonus2.png");
    Screen u = GameScreen(1);
    u.Draw(Pic("level_picture"), 115, 111);
    int levels[9] = {12, 9, 7, 10, 4, 6, 2, 8, 5};
    for (int bank = 0; bank < 2; ++bank)
      for (int i = 0; i < 9; ++i) {
        int x = 127 + 8 * (bank ? 8 - i : i), top = bank ? 158 : 113;
        for (int seg = 0; seg < 12; ++seg)
          u.Fill(x, top + 3 * seg, x + 4, top + 3 * seg + 2, seg >= 12 - levels[i] ? 10 : 1);
      }
    u.WritePng(dir + "/level.png");
  }
  // The options screen: labels and values over the picture.
  {
    Screen s;
    s.UsePalette(Pic("options_picture").palette);
    s.SetColour(4, 27, 27, 27);
    s.SetColour(2, 45, 45, 45);
    s.SetColour(255, 63, 0, 0);
    s.Draw(Pic("options_picture"), 20, 120);
    const char* labels[7] = {"2 PLAYER PENALTY", "PREVIEW", "RANDOM REBOOT", "REPEATING KEYS",
                             "SINGLE PLAYER KEYS", "PLAYER ONE KEYS", "PLAYER TWO KEYS"};
    const char* values[4] = {"ON", "ON", "OFF", "ON"};
    for (int n = 1; n <= 7; ++n) {
      testsupport::DrawText(s, font, 60, 12 * n, labels[n - 1]);
      if (n <= 4) testsupport::DrawText(s, font, 260, 12 * n, values[n - 1], testsupport::kRight);
    }
    s.Put(55, 12 * 2 + 5, 255);
    s.WritePng(dir + "/options.png");
  }
  // Info scene 1 at rest, with the highlight dark and then fully lit.
  for (int lit = 0; lit < 2; ++lit) {
    Screen s(320, 240);
    s.UsePalette(Pic("info3").palette);
    for (int i = 241; i <= 255; ++i) s.SetColour(i, lit ? 63 : 0, lit ? 63 : 0, lit ? 63 : 0);
    s.Draw(Pic("info3"), 10, 240 - 226);
    s.WritePng(dir + "/info_logo" + std::to_string(lit) + ".png");
  }
  // Scene 2 with some bursts on the sky; scene 3 with its four name rows.
  {
    Screen s;
    s.UsePalette(Pic("info2").palette);
    s.Draw(Pic("info2"), 13, 77);
    int bursts[4][4] = {{80, 60, 20, 40}, {200, 50, 28, 41}, {150, 110, 15, 42}, {260, 95, 24, 43}};
    int colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
    for (int b = 0; b < 4; ++b) {
      s.SetColour(bursts[b][3], colours[b][0], colours[b][1], colours[b][2]);
      for (int k = 1; k <= 18; ++k) {
        double a = 20.0 * k * 3.14159265 / 180;
        int x = bursts[b][0] + int(std::lround(bursts[b][2] * std::cos(a)));
        int y = bursts[b][1] + int(std::lround(bursts[b][2] * std::sin(a)));
        if (s.Get(x, y) == 0) s.Put(x, y, uint8_t(bursts[b][3]));
      }
    }
    s.WritePng(dir + "/info_fireworks.png");
    Screen t;
    t.UsePalette(Pic("info1").palette);
    t.Draw(Pic("info1"), 0, 0);
    t.SetColour(4, 27, 27, 27);
    t.SetColour(2, 45, 45, 63);
    const char* rows[4] = {"FELIX LUND (FLUX)", "ZORAN EDE (ZED)", "MONA GILL (MOOG)", "PIA XIE (PIXIE)"};
    int ys[4] = {32, 44, 104, 164};
    for (int r = 0; r < 4; ++r) testsupport::DrawText(t, font, 110, ys[r], rows[r]);
    t.WritePng(dir + "/info_names.png");
  }
}

// The game screen as the game draws it: backdrop in the game palette, the
// number fields, meters, blocks, balls and optionally the game-over picture.
Screen GameScreen(int variant) {
  const auto& c = Built();
  Screen s;
  s.UsePalette(Pic("game_over").palette);
  s.Draw(Pic("game_backdrop"), 0, 0);
  auto block = [&](int px, int py, int n, int size) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        int v = (y == size - 1 || x == size - 1) ? 0xCC : (y == 0 || x == 0) ? 0xBE : 0xC5;
        s.Put(px + x, py + y, uint8_t(v + n));
      }
  };
  const char* well[8] = {"......3...", "..2...3...", ".222..3..7", "11.4477.77", "1114477.66",
                         "5522.11666", "5522211.36", "55.4433336"};
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 10; ++k)
      if (well[r][k] != '.') block(12 + 10 * k, 10 * (13 + r) - 12, well[r][k] - '0', 10);
  block(12 + 40, 10 * 4 - 12, 6, 10); block(12 + 50, 10 * 4 - 12, 6, 10); block(12 + 60, 10 * 4 - 12, 6, 10);
  block(12 + 50, 10 * 5 - 12, 6, 10);
  block(118 + 9 + 5, 84 + 5, 4, 5); block(118 + 9 + 10, 84 + 5, 4, 5); block(118 + 9, 84 + 10, 4, 5);
  block(118 + 9 + 5, 84 + 10, 4, 5);
  auto field = [&](int x, int y, const std::string& text) {
    for (size_t k = 0; k < text.size(); ++k)
      for (int r = 0; r < 11; ++r)
        for (int q = 0; q < 5; ++q)
          s.Put(x + 7 * int(k) + q, y + r, c.digit_glyphs[size_t((text[k] - 48) * 55 + r * 5 + q)]);
  };
  field(120, 47, variant == 2 ? ":1234" : "::980");
  field(121, 62, ":7");
  field(140, 62, ":3");
  field(166, 47, variant == 2 ? "12345" : ":::::");
  field(167, 62, "::");
  field(186, 62, "::");
  int levels[9] = {12, 9, 7, 10, 4, 6, 2, 8, 5};
  for (int bank = 0; bank < 2; ++bank)
    for (int i = 0; i < 9; ++i) {
      int x = 127 + 8 * (bank ? 8 - i : i), top = bank ? 158 : 113;
      for (int seg = 0; seg < 12; ++seg)
        s.Fill(x, top + 3 * seg, x + 4, top + 3 * seg + 2, seg >= 12 - levels[i] ? 10 : 1);
    }
  if (variant == 1) {
    for (int b = 1; b <= 7; ++b) {
      int bx = 208 + 12 * b, by = 40 + 17 * b, col = 181 + b, a = col - 7, d = col - 14;
      const char* shape[6] = {"..cc..", ".abba.", "cbbbbc", "cbbbbc", ".abba.", "..cc.."};
      for (int r = 0; r < 6; ++r)
        for (int q = 0; q < 6; ++q) {
          char ch = shape[r][q];
          if (ch == '.') continue;
          s.Put(bx - 2 + q, by + r, uint8_t(ch == 'c' ? col : ch == 'a' ? a : d));
        }
    }
  }
  if (variant == 2) {
    for (int i = 190; i < 256; ++i)
      for (int k = 0; k < 3; ++k) s.palette[size_t(i * 3 + k)] = uint8_t(s.palette[size_t(i * 3 + k)] / 2);
    s.Draw(Pic("game_over"), 13, 45);
    s.Draw(Pic("game_over"), 209, 45);
  }
  return s;
}

TEST(ContentArt, WritesPreviewsWhenAsked) { Preview(); }

}  // namespace
