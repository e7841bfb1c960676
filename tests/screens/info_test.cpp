// The info sequence: its tables, the rockets' stages and what they may
// paint, and the three scenes as frames: the logo's glide and highlight
// sweep, the fireworks over the smeared picture, the names, and Esc in
// each scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/datafile.h"
#include "scenario/frontend_fixture.h"
#include "screens/info.h"
#include "screens/text.h"

namespace {

using testsupport::Frame;
using testsupport::ScreenRun;
using testsupport::Screen13;
using testsupport::StartRecorder;

constexpr int kEsc = 1;

TEST(RiseOffset, ClimbsFortyRowsInThirtySteps) {
  screens::BuildRiseOffsets();
  std::vector<int> rows;
  int previous = 12800;
  for (int k = 1; k <= 30; ++k) {
    const int d = previous - screens::RiseOffset[k];
    EXPECT_EQ(d % 320, 0) << k;
    rows.push_back(d / 320);
    previous = screens::RiseOffset[k];
  }
  std::vector<int> want = {0, 0, 0, 0};
  want.insert(want.end(), 12, 1);
  want.insert(want.end(), 14, 2);
  EXPECT_EQ(rows, want);
  EXPECT_EQ(screens::RiseOffset[30], 0);
  EXPECT_EQ(screens::RiseOffset[1], 12800);
}

TEST(RingOffset, EighteenPointsOnEachCircle) {
  screens::BuildRingOffsets();
  struct Point {
    int r, k, offset;
  };
  // 360 and 180 degrees; 60 degrees (8.66, 5); 20 degrees (3.42, 9.40);
  // 260 degrees (-29.54, -5.21).
  const std::vector<Point> known = {{10, 18, 10}, {10, 9, -10}, {10, 3, 9 * 320 + 5},
                                    {10, 1, 3 * 320 + 9}, {30, 13, -30 * 320 - 5}, {1, 18, 1}};
  for (const Point& p : known) EXPECT_EQ(screens::RingOffset[p.r][p.k], p.offset) << p.r << "," << p.k;
  for (int r = 1; r <= 30; ++r) {
    for (int k = 1; k <= 18; ++k) {
      const int off = screens::RingOffset[r][k];
      const int dy = int(std::lround(off / 320.0));
      const int dx = off - dy * 320;
      const double a = 20.0 * k * 3.14159265358979 / 180.0;
      // Each component is the rounded one, or its other neighbour at a tie.
      EXPECT_LE(std::abs(dx - r * std::cos(a)), 0.5 + 1e-9) << r << "," << k;
      EXPECT_LE(std::abs(dy - r * std::sin(a)), 0.5 + 1e-9) << r << "," << k;
    }
  }
}

TEST(GlideRows, SlowsDownFromFiveRowsToNone) {
  std::vector<int> rows;
  int total = 0;
  for (int q = 45; q >= 0; --q) {
    rows.push_back(screens::GlideRows(q));
    total += screens::GlideRows(q);
  }
  std::vector<int> want;
  for (auto [n, count] : std::vector<std::pair<int, int>>{{5, 13}, {4, 10}, {3, 7}, {2, 7}, {1, 6}, {0, 3}})
    want.insert(want.end(), size_t(count), n);
  EXPECT_EQ(rows, want);
  EXPECT_EQ(total, 146);
}

// Runs rockets by hand on a mode 13h screen: `prepare` sets the screen and
// the rockets, then `passes` fireworks frames run (draw, check, advance).
struct RocketRun {
  std::vector<std::vector<uint8_t>> after_draw, after_advance;
};

RocketRun RunRockets(const std::function<void()>& prepare, int passes, bool relaunch = false) {
  ScreenRun run(testsupport::ValidFile());
  RocketRun out;
  EXPECT_TRUE(run.Go([&] {
    screens::BuildRingOffsets();
    screens::BuildRiseOffsets();
    for (auto& r : screens::Rockets) r = screens::Rocket{1, 0, screens::kBurntOut};
    prepare();
    std::vector<uint8_t> screen(0x10000);
    for (int i = 0; i < passes; ++i) {
      screens::DrawRockets();
      pc::MemRead(screen.data(), pc::Far{0xA000, 0}, 0x10000);
      out.after_draw.push_back(screen);
      screens::AdvanceRockets(relaunch);
      pc::MemRead(screen.data(), pc::Far{0xA000, 0}, 0x10000);
      out.after_advance.push_back(screen);
    }
  }));
  return out;
}

int CountAtLeast40(const std::vector<uint8_t>& s) {
  int n = 0;
  for (uint8_t v : s) n += v >= 40;
  return n;
}

TEST(Rockets, AStageOfMinus34WaitsThirtyFiveFrames) {
  const RocketRun r = RunRockets(
      [] {
        video::ClearScreen(0);
        screens::Rockets[1] = screens::Rocket{2, video::ScreenOffset(160, 100), -34};
      },
      100);
  int first = -1;
  for (size_t i = 0; i < r.after_draw.size() && first < 0; ++i)
    if (CountAtLeast40(r.after_draw[i]) > 0) first = int(i);
  EXPECT_EQ(first, 35) << "frames 1..35 draw nothing, frame 36 the first pixel";
  // Its first pixel is 40 rows below the rocket's position, in its colour.
  ASSERT_GE(first, 0);
  EXPECT_EQ(r.after_draw[size_t(first)][video::ScreenOffset(160, 140)], 40);
  EXPECT_EQ(CountAtLeast40(r.after_draw[size_t(first)]), 1);
  // Every frame's pixels are erased again.
  for (const auto& s : r.after_advance) EXPECT_EQ(CountAtLeast40(s), 0);
  // Frame 36 + 29 is the last climbing stage (30), at the position itself;
  // frame 36 + 30 draws the ring of radius 1.
  EXPECT_EQ(r.after_draw[size_t(first + 29)][video::ScreenOffset(160, 100)], 40);
  EXPECT_EQ(CountAtLeast40(r.after_draw[size_t(first + 30)]), 8);  // 18 points on radius 1: its 8 neighbours
}

TEST(Rockets, PictureColoursBelow40AreNeverTouched) {
  // A background of 0 and picture colours 1..39 under a full burst.
  const RocketRun r = RunRockets(
      [] {
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x) video::PutPixel(uint16_t(x), uint16_t(y), uint8_t((x + y) % 3 ? (x * y) % 40 : 0));
        screens::Rockets[1] = screens::Rocket{4, video::ScreenOffset(150, 90), 1};
        screens::Rockets[2] = screens::Rocket{1, video::ScreenOffset(160, 95), -5};
      },
      70);
  std::vector<uint8_t> background(0x10000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) background[size_t(y * 320 + x)] = uint8_t((x + y) % 3 ? (x * y) % 40 : 0);
  int painted = 0;
  for (size_t i = 0; i < r.after_draw.size(); ++i) {
    for (size_t o = 0; o < 64000; ++o) {
      const uint8_t was = background[o], now = r.after_draw[i][o];
      if (was != 0) {
        ASSERT_EQ(now, was) << "frame " << i << " offset " << o;
      } else if (now != 0) {
        ASSERT_TRUE(now == 40 || now == 41) << "frame " << i << " offset " << o;
        ++painted;
      }
    }
    ASSERT_TRUE(std::equal(background.begin(), background.begin() + 64000, r.after_advance[i].begin()))
        << "frame " << i << " left pixels behind";
  }
  EXPECT_GT(painted, 100);
}

TEST(Rockets, BurstsFadeAndRelaunchOnlyWhileAllowed) {
  std::vector<std::array<uint8_t, 3>> colour;
  std::vector<screens::Rocket> state;
  for (bool relaunch : {true, false}) {
    ScreenRun run(testsupport::ValidFile());
    colour.clear();
    state.clear();
    ASSERT_TRUE(run.Go([&] {
      video::ClearScreen(0);
      screens::BuildRingOffsets();
      screens::BuildRiseOffsets();
      for (auto& r : screens::Rockets) r = screens::Rocket{1, 0, screens::kBurntOut};
      screens::Rockets[1] = screens::Rocket{1, video::ScreenOffset(160, 100), 30};
      for (int i = 0; i < 31; ++i) {
        screens::AdvanceRockets(relaunch);
        pc::outp(0x3C7, 40);
        std::array<uint8_t, 3> c;
        for (auto& v : c) v = pc::inp(0x3C9);
        colour.push_back(c);
        state.push_back(screens::Rockets[1]);
      }
    }));
    // Stage 31 keeps the launch colour; 32 is 60, and every stage 2 less.
    EXPECT_EQ(state[0].Stage, 31);
    for (int i = 1; i < 30; ++i) {
      EXPECT_EQ(state[size_t(i)].Stage, 31 + i);
      EXPECT_EQ(colour[size_t(i)], (std::array<uint8_t, 3>{uint8_t(124 - 2 * (31 + i)), 0, 0})) << i;
    }
    const screens::Rocket& last = state[30];
    if (relaunch) {
      EXPECT_GE(last.Stage, -34);
      EXPECT_LE(last.Stage, 5);
      const int x = last.Position % 320, y = last.Position / 320;
      EXPECT_TRUE(x >= 20 && x < 300 && y >= 20 && y < 180) << x << "," << y;
      const uint8_t* c = screens::FireworkColour[last.Class];
      EXPECT_EQ(colour[30], (std::array<uint8_t, 3>{uint8_t(c[0] & 63), uint8_t(c[1] & 63), uint8_t(c[2] & 63)}));
    } else {
      EXPECT_EQ(last.Stage, 61);
      EXPECT_EQ(last.Position, video::ScreenOffset(160, 100));
      EXPECT_EQ(colour[30], (std::array<uint8_t, 3>{2, 0, 0}));
    }
  }
}

// ---- the whole sequence --------------------------------------------------

const mkdat::Picture& Logo() {
  static const mkdat::Picture p = testsupport::PatternPicture(300, 200, 100, 156);
  return p;
}
const mkdat::Picture& Fireworks() {
  static const mkdat::Picture p = testsupport::PatternPicture(200, 100, 0, 40);
  return p;
}
const mkdat::Picture& Names() {
  static const mkdat::Picture p = testsupport::PatternPicture(300, 190, 16, 100);
  return p;
}

std::vector<uint8_t> InfoFile() {
  std::vector<uint8_t> file = testsupport::ValidFile();
  testsupport::PlacePicture(file, assets::kLogoPicture.offset, assets::kLogoPicture.size, Logo());
  testsupport::PlacePicture(file, assets::kFireworksPicture.offset, assets::kFireworksPicture.size, Fireworks());
  testsupport::PlacePicture(file, assets::kNamesPicture.offset, assets::kNamesPicture.size, Names());
  return file;
}

// The logo as the window at `start` shows it: drawn at (10, 240) of the
// unchained memory, the window 240 rows from start / 80.
std::string LogoDifference(const Frame& f) {
  if (f.width != 320 || f.height != 240) return "not the 320 x 240 mode";
  const int top = f.start / 80;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const int py = top + y - 240, px = x - 10;
      const bool in = py >= 0 && py < Logo().height && px >= 0 && px < Logo().width;
      const uint8_t want = in ? Logo().pixels[size_t(py * Logo().width + px)] : 0;
      if (f.At(x, y) != want)
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ") at start " + std::to_string(f.start);
    }
  return "";
}

std::vector<uint16_t> GlideWrites() {
  std::vector<uint16_t> w;
  int start = 0;
  for (int f = 0; f < 16; ++f, start += 400) w.push_back(uint16_t(start));
  std::vector<int> rows;
  for (auto [n, count] : std::vector<std::pair<int, int>>{{5, 13}, {4, 10}, {3, 7}, {2, 7}, {1, 6}, {0, 3}})
    rows.insert(rows.end(), size_t(count), n);
  for (int r : rows) {
    w.push_back(uint16_t(start));
    start += 80 * r;
  }
  EXPECT_EQ(start, 226 * 80);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    w.push_back(uint16_t(start));
    start += 80 * *it;
  }
  for (int f = 0; f < 16; ++f, start += 400) w.push_back(uint16_t(start));
  return w;
}

TEST(InfoSequence, PlaysTheThreeScenes) {
  ScreenRun run(InfoFile());
  StartRecorder starts;
  starts.Attach(run.machine());
  // Scene 1, at every frame: the picture at its place in the window, and
  // the highlight levels of 241 and 255.
  int logo_frames = 0;
  std::string logo_wrong;
  std::vector<std::pair<int, int>> highlight;
  bool started = false;
  Frame mid_glide, held, smeared, burst, names;
  Screen13 picture;
  picture.Picture(13, 77, Fireworks());
  int burst_rocket = 0, burst_stage = 0;
  std::vector<int> slide_shifts;
  run.EveryFrame([&](pc::Machine& m) {
    if (m.vga.Height() == 240) {
      started = true;
      const Frame f = testsupport::Grab(m);
      ++logo_frames;
      const std::string d = LogoDifference(f);
      if (!d.empty() && logo_wrong.empty()) logo_wrong = d;
      highlight.emplace_back(f.dac[3 * 241], f.dac[3 * 255]);
      if (f.start == 6400 + 80 * 65 && mid_glide.px.empty()) mid_glide = f;
      if (video::TickCount == 50 && f.start == 18080 && f.dac[3 * 254] == 63) held = f;
      return;
    }
    if (!started || m.vga.Height() != 200) return;
    const Frame f = testsupport::Grab(m);
    // Scene 2: the first frame that shows the whole picture alone.
    if (smeared.px.empty() && testsupport::FirstDifference(f, picture).empty()) smeared = f;
    if (!smeared.px.empty() && burst.px.empty()) {
      for (int s = 1; s <= 20 && burst.px.empty(); ++s) {
        const screens::Rocket& r = screens::Rockets[s];
        if (r.Stage < 45 || r.Stage > 60) continue;
        bool drawn = true;
        int own = 0;
        for (int k = 1; k <= 18; ++k) {
          const uint16_t o = uint16_t(r.Position + screens::RingOffset[r.Stage - 30][k]);
          if (o >= 64000) continue;
          const uint8_t v = f.At(o % 320, o / 320);
          drawn = drawn && v != 0;
          own += v == 39 + s;
        }
        if (drawn && own >= 9) {
          burst = f;
          burst_rocket = s;
          burst_stage = r.Stage;
        }
      }
    }
    // Scene 3: the names picture slides in at the top-left.
    if (f.dac[3 * 2] == 0 && f.At(0, 0) >= 16 && f.At(0, 0) < 116 && f.At(319, 199) == 0) {
      for (int cut = 0; cut <= 82; cut += 2) {
        bool match = true;
        for (int x = 0; x + cut < Names().width && match; x += 5)
          for (int y = 0; y < Names().height && match; y += 7)
            match = f.At(x, y) == 2 || f.At(x, y) == 4 ||  // the names' text, drawn over it
                    f.At(x, y) == Names().pixels[size_t(y * Names().width + x + cut)];
        if (match) {
          if (slide_shifts.empty() || slide_shifts.back() != -cut) slide_shifts.push_back(-cut);
          break;
        }
      }
    }
    if (f.dac[3 * 2 + 2] == 63 && video::TickCount == 100) names = f;
  });
  pc::Time ended = 0;
  ASSERT_TRUE(run.Go([&] {
    screens::InfoSequence();
    ended = pc::M().Now();
  }));
  EXPECT_EQ(run.Leaked(), 0u);

  // Scene 1.
  std::vector<uint16_t> writes = {0};  // the mode's CRT controller table
  for (uint16_t a : GlideWrites()) writes.push_back(a);
  EXPECT_EQ(starts.writes, writes);
  EXPECT_GT(logo_frames, 16 + 46 + 62 + 100 + 62 + 46 + 16 - 10);
  EXPECT_EQ(logo_wrong, "") << "every frame shows the logo where the window is";
  ASSERT_FALSE(mid_glide.px.empty());
  EXPECT_EQ(LogoDifference(mid_glide), "");
  EXPECT_EQ(mid_glide.dac[3 * 250], 0) << "the highlight colours start black";
  ASSERT_FALSE(held.px.empty()) << "the logo holds at row 226 for two seconds";
  // Each level is written before it steps, and the sweep stops when the
  // last one reaches 63: that one was last written as 62.
  for (int c = 241; c <= 254; ++c) EXPECT_EQ(held.dac[size_t(3 * c)], 63) << c;
  EXPECT_EQ(held.dac[3 * 255], 62);
  // The sweep: 241 leads 255 up, and leads it down again.
  bool led_up = false, led_down = false;
  for (auto [first, last] : highlight) {
    EXPECT_LE(first, 63);
    led_up = led_up || (first == 63 && last > 0 && last < 63);
    led_down = led_down || (first == 0 && last > 0 && last < 63);
  }
  EXPECT_TRUE(led_up);
  EXPECT_TRUE(led_down);

  // Scene 2.
  ASSERT_FALSE(smeared.px.empty()) << "the fireworks picture smeared in";
  ASSERT_FALSE(burst.px.empty()) << "a burst of at least radius 15";
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t want = picture.px[size_t(y * 320 + x)], got = burst.At(x, y);
      if (want != 0) ASSERT_EQ(got, want) << "a picture pixel at " << x << "," << y;
      else ASSERT_TRUE(got == 0 || got >= 40) << x << "," << y;
    }
  const uint8_t mask = uint8_t(124 - 2 * burst_stage);
  const uint8_t level = burst.dac[size_t(3 * (39 + burst_rocket))] | burst.dac[size_t(3 * (39 + burst_rocket) + 1)] |
                        burst.dac[size_t(3 * (39 + burst_rocket) + 2)];
  EXPECT_TRUE(level == mask || level == uint8_t(mask + 2)) << "the burst's colour fades: " << int(level);

  // Scene 3.
  ASSERT_GE(slide_shifts.size(), 20u);
  EXPECT_EQ(slide_shifts.back(), 0);
  for (size_t i = 1; i < slide_shifts.size(); ++i) EXPECT_GT(slide_shifts[i], slide_shifts[i - 1]);
  ASSERT_FALSE(names.px.empty());
  Screen13 want;
  want.Picture(0, 0, Names());
  for (int n = 0; n < screens::kNameRows; ++n) want.Text(110, screens::NameRowY[n], std::string(screens::NameRows[n]));
  EXPECT_EQ(testsupport::FirstDifference(names, want), "");
  EXPECT_EQ(names.Rgb(0, 0)[0], Names().palette[size_t(3 * names.At(0, 0))]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(names.dac[size_t(3 * 4 + k)], 27);
  EXPECT_EQ(names.dac[3 * 2], 45);
  EXPECT_EQ(names.dac[3 * 2 + 2], 63);

  // The end: faded to black in mode 13h.
  EXPECT_EQ(run.machine().vga.Mode(), 0x13);
  for (uint8_t v : run.machine().vga.Dac()) ASSERT_EQ(v, 0);
  EXPECT_GT(ended, 15 * pc::kSecond);
}

TEST(InfoSequence, EscEndsEachScene) {
  struct Case {
    const char* what;
    // The frame at which Esc goes down.
    std::function<bool(pc::Machine&)> when;
    pc::Time max_after;  // from the press to the return
    bool faded;          // the return comes after a fade to black
  };
  const std::vector<Case> cases = {
      {"scene 1, the glide", [](pc::Machine& m) { return m.vga.Height() == 240 && m.vga.StartAddress() == 8000; },
       50 * pc::kMillisecond, false},
      {"scene 1, the hold",
       [](pc::Machine& m) {
         return m.vga.Height() == 240 && m.vga.StartAddress() == 18080 && m.vga.Dac()[3 * 254] == 63 &&
                video::TickCount == 30;
       },
       50 * pc::kMillisecond, false},
      {"scene 2, the fireworks",
       [](pc::Machine& m) {
         if (m.vga.Height() != 200) return false;
         const Frame f = testsupport::Grab(m);
         return std::any_of(f.px.begin(), f.px.end(), [](uint8_t v) { return v >= 40; });
       },
       50 * pc::kMillisecond, false},
      {"scene 3, the hold",
       [](pc::Machine& m) { return m.vga.Height() == 200 && m.vga.Dac()[3 * 2 + 2] == 63 && video::TickCount == 20; },
       600 * pc::kMillisecond, true},
  };
  for (const Case& c : cases) {
    ScreenRun run(InfoFile());
    bool seen_240 = false;
    pc::Time pressed = 0;
    run.EveryFrame([&](pc::Machine& m) { seen_240 = seen_240 || m.vga.Height() == 240; });
    run.Then([&](pc::Machine& m) {
      if (!seen_240 || !c.when(m)) return false;
      m.keyboard.KeyDown(kEsc);
      pressed = m.Now();
      return true;
    });
    pc::Time ended = 0;
    ASSERT_TRUE(run.Go([&] {
      screens::InfoSequence();
      ended = pc::M().Now();
    })) << c.what;
    ASSERT_NE(pressed, 0) << c.what;
    EXPECT_LT(ended - pressed, c.max_after) << c.what;
    EXPECT_EQ(run.machine().vga.Mode(), 0x13) << c.what;
    EXPECT_EQ(run.machine().vga.Height(), 200) << c.what;
    EXPECT_EQ(run.Leaked(), 0u) << c.what;
    const auto& dac = run.machine().vga.Dac();
    const bool black = std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; });
    EXPECT_EQ(black, c.faded) << c.what;
  }
}

}  // namespace

namespace {

TEST(InfoSequence, PicturesTooLargeForTheirPlacesOrNoPicturesAtAll) {
  struct Case {
    const char* what;
    bool images;  // false: raw bytes in the picture chunks, no image tag
  };
  for (const Case& c : {Case{"pictures larger than their places", true}, Case{"chunks that are no images", false}}) {
    std::vector<uint8_t> file = testsupport::ValidFile();
    if (c.images) {
      // Pictures wider than the smear and the slide allow and a logo wider
      // than its place: drawing stays within the pictures and the screen.
      testsupport::PlacePicture(file, assets::kLogoPicture.offset, assets::kLogoPicture.size,
                                  testsupport::PatternPicture(320, 202, 100, 141));
      testsupport::PlacePicture(file, assets::kFireworksPicture.offset, assets::kFireworksPicture.size,
                                  testsupport::PatternPicture(320, 200, 0, 40));
      testsupport::PlacePicture(file, assets::kNamesPicture.offset, assets::kNamesPicture.size,
                                  testsupport::PatternPicture(320, 200, 16, 100));
    } else {
      const std::vector<uint8_t> raw(300, 0x41);
      testsupport::PlaceChunk(file, assets::kLogoPicture.offset, assets::kLogoPicture.size, raw);
      testsupport::PlaceChunk(file, assets::kFireworksPicture.offset, assets::kFireworksPicture.size, raw);
      testsupport::PlaceChunk(file, assets::kNamesPicture.offset, assets::kNamesPicture.size, raw);
    }
    ScreenRun run(file);
    pc::Time ended = 0;
    ASSERT_TRUE(run.Go([&] {
      screens::InfoSequence();
      ended = pc::M().Now();
    })) << c.what << ": run-time error " << run.ErrorCode();
    EXPECT_EQ(run.Leaked(), 0u) << c.what;
    EXPECT_EQ(run.machine().vga.Mode(), 0x13) << c.what;
    EXPECT_GT(ended, 15 * pc::kSecond) << c.what << ": all three scenes ran";
  }
}

}  // namespace
