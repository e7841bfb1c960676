// The title screen's pictures. The backdrop is a pile of the game's blocks
// at the left edge; its palette serves the whole title screen. The logo
// sits at (86, 0) and reaches down into the rectangle where the panel
// headings are assembled tile by tile, so each heading carries, in its upper
// part, exactly the pixels of backdrop and logo that lie under it: the
// assembly never changes the logo, and only the heading's title appears.
#include <stdexcept>
#include <utility>

#include "mkdat/art/art.h"
#include "mkdat/art/canvas.h"
#include "mkdat/art/lettering.h"

namespace mkdat::art {

namespace {

constexpr int kCell = 10;
constexpr int kPileX = 0;

Canvas Backdrop(const Sheet& s) {
  const Grid& pile = s.grid("pile");
  Canvas c(kPileX + pile.width * kCell + 3, pile.height * kCell, 0);
  // The screen's edge is the well's left wall; a glowing edge on the right.
  int rx = kPileX + pile.width * kCell;
  c.Fill(rx, 0, rx + 1, c.height(), 33);
  c.Fill(rx + 1, 0, rx + 2, c.height(), 32);
  c.Fill(rx + 2, 0, rx + 3, c.height(), 33);
  for (int r = 0; r < pile.height; ++r)
    for (int col = 0; col < pile.width; ++col) {
      int hue = pile.pixels[size_t(r * pile.width + col)];
      if (hue == 0) continue;
      uint8_t light = uint8_t(8 + 3 * (hue - 1)), face = uint8_t(light + 1), dark = uint8_t(light + 2);
      int x0 = kPileX + col * kCell, y0 = r * kCell;
      // The game's own block sprite: light top and left, dark bottom and right.
      c.Fill(x0, y0, x0 + kCell, y0 + kCell, face);
      c.Fill(x0, y0, x0 + kCell - 1, y0 + 1, light);
      c.Fill(x0, y0, x0 + 1, y0 + kCell - 1, light);
      c.Fill(x0 + kCell - 1, y0, x0 + kCell, y0 + kCell, dark);
      c.Fill(x0, y0 + kCell - 1, x0 + kCell, y0 + kCell, dark);
    }
  return c;
}

// Chrome letters: one colour per band of `band` rows of the ramp first..last,
// a one-pixel outline and a drop shadow.
void ChromeText(Canvas& c, const Canvas& mask, int x, int y, int first, int last, int band, uint8_t outline,
                uint8_t shadow) {
  int bands = (mask.height() + band - 1) / band, n = last - first + 1;
  Canvas m(mask.width() + 4, mask.height() + 4);
  m.Blit(mask, 1, 1);
  // Shadow two pixels down and right, then the outline around the letters.
  for (int my = 0; my < m.height(); ++my)
    for (int mx = 0; mx < m.width(); ++mx)
      if (m.Get(mx, my) && !m.Get(mx + 2, my + 2)) c.Put(x - 1 + mx + 2, y - 1 + my + 2, shadow);
  Canvas o(m.width(), m.height());
  for (int my = 0; my < m.height(); ++my)
    for (int mx = 0; mx < m.width(); ++mx) {
      if (m.Get(mx, my)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (m.Get(mx + dx, my + dy)) near = true;
      if (near) c.Put(x - 1 + mx, y - 1 + my, outline);
    }
  PaintMask(c, mask, x, y, [&](int, int my) {
    int b = my / band;
    return first + (bands > 1 ? b * (n - 1) / (bands - 1) : 0);
  });
}

// The keys of the main menu, one line in the tiny capitals between the
// headings' rule (row 64) and the first panel line (row 75): each key in
// gold, what it does in grey, both fading in with the logo. Neither the
// headings nor the wipes reach these rows. `origin` is the canvas's screen
// x; the line is centred between the pile's frame and the right edge.
constexpr int kHintY = 67;
constexpr uint8_t kHintKey = 42, kHintLabel = 27;

void KeyHints(Canvas& c, const Sheet& micro, int origin) {
  const std::pair<const char*, const char*> hints[] = {{"F1", "1 PLAYER"}, {"F2", "2 PLAYERS"}, {"F3", "OPTIONS"},
                                                       {"F4", "HELP"},     {"F5", "ABOUT"},      {"ESC", "QUIT"}};
  // Letters 3 pixels wide on a pen of 4; a space is 2 pixels of pen, so a
  // label's words and its key stand 3 pixels apart, and 4 more pixels
  // separate one label from the next key.
  constexpr int kPen = 4, kSpace = 2, kGroupGap = 4;
  auto line = [&](bool draw, int x) {
    auto text = [&](const std::string& t, uint8_t colour) {
      for (char ch : t) {
        if (draw && ch != ' ') {
          const Grid& g = micro.grid(std::string(1, ch));
          for (int r = 0; r < g.height; ++r)
            for (int k = 0; k < g.width; ++k)
              if (g.pixels[size_t(r * g.width + k)]) c.Put(x + k, kHintY + r, colour);
        }
        x += ch == ' ' ? kSpace : kPen;
      }
    };
    bool first = true;
    for (const auto& [key, label] : hints) {
      if (!first) x += kGroupGap;
      first = false;
      text(key, kHintKey);
      text(std::string(" ") + label, kHintLabel);
    }
    return x - 1;  // the last letter's gap is not part of the line
  };
  const int left = kHeading1X - 12, right = 320;  // from the pile's frame to the edge
  const int width = line(false, 0);
  if (width > right - left) throw std::runtime_error("menu key hints do not fit");
  line(true, left + (right - left - width) / 2 - origin);
}

}  // namespace

void BuildMenuPictures(const std::string& data_dir, Content& out) {
  Sheet s = LoadSheet(data_dir + "/pictures/menu.txt");
  Sheet letters = LoadSheet(data_dir + "/pictures/display_font.txt");
  Sheet font = LoadSheet(data_dir + "/font/font.txt");
  std::array<uint8_t, 768> pal{};
  s.ApplyPalette(pal);
  std::array<uint8_t, 768> none{};

  Canvas screen(320, 200, 0);
  screen.Blit(Backdrop(s), 0, 0);
  KeyHints(screen, LoadSheet(data_dir + "/pictures/micro_font.txt"), 0);
  out.pictures["menu_backdrop"] = ToPicture(screen, pal);

  // The logo: the maker's line at the top and the menu's key line under the
  // headings, faded in on entries 64 and up, from x 86 to the screen's right
  // edge and down to row 74. Where the headings are assembled (x 97..272,
  // y 10..64) it is black: it is drawn before their first tile, so it hides
  // nothing of them, and they replace nothing of it. The maker's line is the
  // game font's letters in logo colours, one row lower than the glyphs
  // stand, so two blank rows keep them off the screen's top edge; its strip
  // of ten rows cuts the last row of the shadow.
  Canvas logo(198, 10, 0);
  Canvas tag = SmallTextMask(font, "NORVALIS PRESENTS");
  int lx = (198 - tag.width()) / 2;
  constexpr int kTagY = 1;
  for (int y = 0; y < tag.height(); ++y)
    for (int x = 0; x < tag.width(); ++x)
      if (tag.Get(x, y) && !tag.Get(x + 1, y + 1)) logo.Put(lx + x + 1, kTagY + y + 1, 74);
  PaintMask(logo, tag, lx, kTagY, [](int, int y) { return 64 + (y < 5 ? y - 1 : y - 2); });

  out.pictures["title_logo"] = ToPicture(logo, none);
  screen.Blit(logo, kLogoX, kLogoY);

  // The name in banded chrome, set across both headings at the same place
  // of the screen: it appears with the first heading's tiles and stays while
  // the other heading is assembled over it.
  Canvas name = TextMask(letters, "PILEMAX", 3, 2);
  ChromeText(screen, name, 185 - name.width() / 2, 12, 64, 72, 3, 73, 74);
  auto heading = [&](const std::string& title, int x) {
    Canvas h = screen.Crop(x, kHeadingY, kHeadingW, kHeadingH);
    Canvas t = TextMask(letters, title, 2, 1);
    int tx = 185 - x - t.width() / 2, ty = 33;
    ChromeText(h, t, tx, ty, 40, 48, 2, 49, 51);
    for (int cx = 8; cx < kHeadingW - 8; ++cx) h.Put(cx + (kHeading1X - x), 54, (cx + x) % 2 ? 50 : 49);
    return h;
  };
  out.pictures["hiscore_heading"] = ToPicture(heading("HIGH SCORES", kHeading1X), none);
  out.pictures["credits_heading"] = ToPicture(heading("CREDITS", kHeading2X), none);
}

}  // namespace mkdat::art
