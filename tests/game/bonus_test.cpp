// The level bonus: the centre-area dissolve, the reaction game with its
// keyboard hook, and the whole sequence on the emulated PC, played by a
// scripted player that watches the screen and presses keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "assets/catalog.h"
#include "shell/timer.h"
#include "video/tiles.h"
#include "assets/image.h"
#include "assets/options.h"
#include "game/bonus.h"
#include "game/display.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "input/keyboard.h"
#include "memory/xms.h"
#include "mkdat/chunks.h"
#include "mkdat/content.h"
#include "mkdat/layout.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/text.h"
#include "support/support.h"
#include "shell/program.h"
#include "sound/config.h"
#include "sound/samples.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace {

// Pixel values of the pictures made for these tests.
constexpr uint8_t kPopBase = 10;        // PopFrames[f]: 10 + f
constexpr uint8_t kHitBase = 20;        // HitFrames[f]: 20 + f
constexpr uint8_t kMarkerColour = 30;   // the choice marker, 19 x 27
constexpr uint8_t kFourRowBase = 100;   // four-row picture: 100 + tile
constexpr uint8_t kLevelBase = 40;      // level picture: 40 + tile
constexpr uint8_t kTextColour = 4;      // every glyph a 2 x 2 block
constexpr uint8_t kFloorColour = 2;     // fills the rest of the screen

uint8_t TileOf(int x, int y) { return uint8_t((y / 11) * 8 + x / 11); }

// A data file with the level picture in its place; all else is zero.
std::vector<uint8_t> LevelPictureFile() {
  std::vector<uint8_t> file(mkdat::kDataFileSize, 0);
  mkdat::Picture p;
  p.width = 88;
  p.height = 88;
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 88; ++x) p.pixels.push_back(uint8_t(kLevelBase + TileOf(x, y)));
  const mkdat::ChunkSpec* spec = mkdat::FindChunk("level_picture");
  const std::vector<uint8_t> packed = mkdat::PackChunk(mkdat::EncodeImage(p));
  std::copy(packed.begin(), packed.end() - 4, file.begin() + spec->offset);
  std::copy(packed.end() - 4, packed.end(), file.begin() + spec->offset + spec->size - 4);
  return file;
}

assets::ImageRecord MakeImage(uint16_t w, uint16_t h, const std::function<uint8_t(int, int)>& pixel) {
  assets::ImageRecord image;
  image.Width = w;
  image.Height = h;
  image.Size = uint16_t(w * h + 5);
  image.Pixels = pc::GetMem(image.Size);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.Pixels[y * w + x] = pixel(x, y);
  return image;
}

// The game's palette for these tests: entry i = (i % 64, (i / 4) % 64, 63 - i % 64).
void TestPalette(video::Palette p) {
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = uint8_t(i % 64);
    p[i * 3 + 1] = uint8_t((i / 4) % 64);
    p[i * 3 + 2] = uint8_t(63 - i % 64);
  }
}

struct Glyphs {
  std::vector<uint8_t> data;
  Glyphs() {
    data.resize(49 * 6);
    for (int g = 0; g < 49; ++g) {
      data[size_t(g * 6)] = 2;
      data[size_t(g * 6 + 1)] = 2;
      std::fill(&data[size_t(g * 6 + 2)], &data[size_t(g * 6 + 6)], kTextColour);
    }
  }
};

// One run of the bonus code on a machine set up as the game leaves it: mode
// 13h, the keyboard and timer handlers, the XMS block with the bonus
// pictures parked, the samples registered (sound off), a filled well 1.
class BonusRun {
 public:
  BonusRun() : run_(Config()) {
    run_.machine().PowerOffAt(300 * pc::kSecond);  // a wait that never ends fails the test, not the suite
    bot_ = run_.machine().sched.Add("player", [this](pc::Time t) {
      if (player) player(run_.machine());
      run_.machine().sched.Set(bot_, t + pc::kMillisecond);
    });
    run_.machine().sched.Set(bot_, pc::kMillisecond);
    run_.host.on_frame = [this](pc::Machine& m) {
      if (on_frame) on_frame(m);
    };
  }

  pc::RunResult Go(const std::function<void()>& body) {
    return run_.Go([&] {
      SetUp();
      body();
      // A few frames more, so the scripted player sees the last drawing.
      const pc::Time until = run_.machine().Now() + 50 * pc::kMillisecond;
      while (run_.machine().Now() < until) pc::Idle();
      shell::RestoreTimer();
      input::RestoreKeyboard();
    });
  }

  pc::Machine& machine() { return run_.machine(); }
  pc::Time Now() { return run_.machine().Now(); }

  // Called every millisecond of virtual time while the program runs.
  std::function<void(pc::Machine&)> player;
  std::function<void(pc::Machine&)> on_frame;
  video::Palette palette{};
  uint32_t seed = 4242;
  bool sound_on = true;  // off: no sample registered, none may be started

 private:
  pc::MachineConfig Config() {
    dir_.Write("PILEMAX.DAT", LevelPictureFile());
    return dir_.Config();
  }

  void SetUp() {
    ASSERT_EQ(pc::dos::ChDir("C:\\PILEMAX"), 0);  // as start-up does: the data file is found there
    video::InitVideo();
    video::SetVideoMode(0x13);
    video::InitPalette();
    TestPalette(palette);
    video::SetPalette(palette);
    video::FillRect(0, 0, 320, 200, kFloorColour);
    assets::RandomRebootEnabled = 0;
    input::ResetKeyboardState();
    input::InstallKeyboard();
    shell::ResetTimerState();
    shell::InstallTimer();

    memory::InitXms();
    ASSERT_TRUE(memory::XmsDetect());
    memory::XmsHandle = memory::XmsAllocate(shell::kXmsBlockKb);
    for (int f = 1; f <= 3; ++f) {
      assets::PopFrames[f] = MakeImage(24, 33, [f](int, int) { return uint8_t(kPopBase + f); });
      assets::HitFrames[f] = MakeImage(24, 33, [f](int, int) { return uint8_t(kHitBase + f); });
      memory::ParkImage(assets::PopFrames[f], memory::XmsHandle);
      memory::ParkImage(assets::HitFrames[f], memory::XmsHandle);
    }
    assets::ChoiceMarker = MakeImage(19, 27, [](int, int) { return kMarkerColour; });
    memory::ParkImage(assets::ChoiceMarker, memory::XmsHandle);
    assets::FourRowPicture = MakeImage(88, 88, [](int x, int y) { return uint8_t(kFourRowBase + TileOf(x, y)); });
    memory::ParkImage(assets::FourRowPicture, memory::XmsHandle);
    assets::LevelPicture = MakeImage(88, 88, [](int, int) { return uint8_t(1); });
    assets::LevelPictureIndex = 1;

    // Digital sound on, its output not started: the samples are started
    // (VoiceSample shows which) but never play, so nothing waits for them.
    sound::SbEnabled = sound_on ? 1 : 0;
    sound::SampleOutputActive = 0;
    for (auto& e : sound::SampleTable) e = {};
    uint8_t* sample = pc::DataAlloc(64);
    if (sound_on) {
      for (uint8_t n = 0; n < 5; ++n) sound::RegisterSample(n, pc::FarOf(sample), 64);
    }
    sound::VoiceActive = 0;
    sound::VoiceSample = 0xFF;

    screens::GameFont = {};
    screens::GameFont.GlyphCount = 49;
    screens::GameFont.GlyphStride = 6;
    screens::GameFont.DataSize = uint16_t(glyphs_.data.size());
    screens::GameFont.GlyphData = glyphs_.data.data();

    pc::RandSeed = seed;
    video::PrepareTileOrder();
    game::PlayerCount = 1;
    game::ResetWells();
    for (int row = 15; row <= 20; ++row)
      for (int column = 2; column <= 10; ++column) game::Wells[1].At(row, column) = 3;
    game::DrawWell(game::WellX[1], -2, game::Wells[1], game::BlockSprite);
    game::Players[1].Score = 1234;
    game::Players[1].Level = 2;
    game::MetersVisible = 1;
    game::DissolveIndex = game::kNoDissolve;
    game::FourRowFlag = 0;
    // Balls that have all left: StepBalls moves nothing and makes no new one,
    // so the random numbers go to the bonus game alone.
    game::BallCount = game::kMaxBalls;
    for (auto& b : game::Balls) b.Y = 0;
    game::ReactionAnswered = 0;
    game::ReactionHit = 0;
    game::ReactionWindowOpen = 0;
    game::ReactionChosen = 0;
  }

  testsupport::ScratchDir dir_;
  testsupport::Run run_;
  pc::Scheduler::Id bot_ = -1;
  Glyphs glyphs_;
};

// The targets of the five tries for a seed: the generator gives the wait,
// then the target, for each try.
std::array<int, 5> TargetsFor(uint32_t seed) {
  const uint32_t saved = pc::RandSeed;
  pc::RandSeed = seed;
  video::PrepareTileOrder();
  std::array<int, 5> targets{};
  for (int& t : targets) {
    pc::Random(50);
    t = pc::Random(4) + 1;
  }
  pc::RandSeed = saved;
  return targets;
}

uint8_t Pixel(pc::Machine& m, int x, int y) { return m.vga.Vram()[y * 320 + x]; }

// What the area of target i shows: a figure frame, the marker, or nothing.
uint8_t TargetShows(pc::Machine& m, int i) {
  const game::BonusTarget& t = game::BonusTargets[i];
  return Pixel(m, t.X + 12, t.Y + 2);
}
uint8_t MarkerShows(pc::Machine& m, int i) {
  const game::BonusTarget& t = game::BonusTargets[i];
  return Pixel(m, t.X + 10, t.Y + 20);
}

// A key tapped by the scripted player.
void Tap(pc::Machine& m, int key) {
  m.keyboard.KeyDown(key, m.Now());
  m.keyboard.KeyUp(key, m.Now() + 40 * pc::kMillisecond);
}

TEST(DissolveStep, SkipsTheTilesOutsideTheCentreAndEndsAt81) {
  // Two orders: one whose last entries are all 64 and above (the call after
  // the 64th tile skips them), one that ends on a centre tile (the 64th
  // tile moves DissolveIndex to 81 at once).
  std::vector<std::vector<uint8_t>> orders;
  {
    std::vector<uint8_t> o;
    for (int i = 0; i < 16; ++i) o.push_back(uint8_t(64 + i));  // 64..79 interleaved with the tiles
    std::vector<uint8_t> tiles(64);
    std::iota(tiles.begin(), tiles.end(), 0);
    std::reverse(tiles.begin(), tiles.end());
    std::vector<uint8_t> mixed;
    for (int i = 0; i < 64; ++i) {
      mixed.push_back(tiles[size_t(i)]);
      if (i % 5 == 2 && !o.empty()) {
        mixed.push_back(o.back());
        o.pop_back();
      }
    }
    while (!o.empty()) {
      mixed.push_back(o.back());
      o.pop_back();
    }
    orders.push_back(mixed);
    std::vector<uint8_t> centre_last(16);
    std::iota(centre_last.begin(), centre_last.end(), 64);
    for (int t = 0; t < 64; ++t) centre_last.push_back(uint8_t((t * 37) % 64));
    orders.push_back(centre_last);
  }

  for (const auto& order : orders) {
    ASSERT_EQ(order.size(), 80u);
    testsupport::Run run;
    std::vector<int> drawn_per_call, index_after;
    std::vector<std::vector<uint8_t>> centre_after;
    run.Go([&] {
      video::InitVideo();
      video::SetVideoMode(0x13);
      video::FillRect(0, 0, 320, 200, kFloorColour);
      std::copy(order.begin(), order.end(), video::TileOrder + 1);
      assets::ImageRecord picture = MakeImage(88, 88, [](int x, int y) { return uint8_t(kFourRowBase + TileOf(x, y)); });
      game::DissolveIndex = 1;
      std::vector<uint8_t> before(64000);
      pc::MemRead(before.data(), pc::Far{0xA000, 0}, 64000);
      for (int call = 0; call < 70; ++call) {
        game::DissolveStep(picture);
        std::vector<uint8_t> now(64000);
        pc::MemRead(now.data(), pc::Far{0xA000, 0}, 64000);
        int changed = 0;
        for (size_t i = 0; i < now.size(); ++i) changed += now[i] != before[i];
        drawn_per_call.push_back(changed);
        index_after.push_back(game::DissolveIndex);
        centre_after.push_back(now);
        before = std::move(now);
      }
      assets::FreeImage(picture);
    });
    const std::vector<uint8_t>& tiles_only = order;
    // Calls 1..64 each draw one whole tile, the next one in the order.
    int entry = 0;
    for (int call = 0; call < 64; ++call) {
      EXPECT_EQ(drawn_per_call[size_t(call)], 121) << "call " << call;
      while (tiles_only[size_t(entry)] >= 64) ++entry;
      const int t = tiles_only[size_t(entry)];
      ++entry;
      EXPECT_EQ(index_after[size_t(call)], entry + 1) << "call " << call;
      const auto& screen = centre_after[size_t(call)];
      const int x0 = 115 + 11 * (t % 8), y0 = 111 + 11 * (t / 8);
      EXPECT_EQ(screen[size_t(y0 * 320 + x0)], kFourRowBase + t);
      EXPECT_EQ(screen[size_t((y0 + 10) * 320 + x0 + 10)], kFourRowBase + t);
    }
    // The whole area now holds the picture, nothing outside it changed.
    const auto& done = centre_after[63];
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= 115 && x < 203 && y >= 111 && y < 199;
        ASSERT_EQ(done[size_t(y * 320 + x)], inside ? uint8_t(kFourRowBase + TileOf(x - 115, y - 111)) : kFloorColour)
            << x << "," << y;
      }
    // Afterwards only DissolveIndex moves, to 81, and stays there.
    for (int call = 64; call < 70; ++call) {
      EXPECT_EQ(drawn_per_call[size_t(call)], 0);
      EXPECT_EQ(index_after[size_t(call)], 81);
    }
    if (order.back() < 64) {
      EXPECT_EQ(index_after[63], 81);
    }
  }
}

TEST(LevelBonusPoints, HitsTimesTheNewLevelLessOneTimesAHundred) {
  struct Case {
    uint8_t hits, level;
    uint16_t points;
  };
  const Case cases[] = {{5, 5, 2000}, {1, 2, 100}, {3, 2, 300}, {5, 2, 500}, {0, 9, 0}, {5, 14, 6500}, {4, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(game::LevelBonusPoints(c.hits, c.level), c.points) << int(c.hits) << " at " << int(c.level);
}

// Follows the tries as the scripted player sees them: a try starts when its
// window opens and lasts until the next one opens.
struct Tries {
  int attempt = -1;  // 0..4, -1 before the first window
  bool was_open = false;
  bool started = false;  // true in the sample in which a window opened
  void Sample() {
    const bool open = game::ReactionWindowOpen != 0;
    started = open && !was_open;
    if (started) ++attempt;
    was_open = open;
  }
};

// The colours a target area showed during one try, each with the time it
// first appeared.
struct Shown {
  uint8_t colour;
  pc::Time at;
};
using ShownTry = std::vector<Shown>;

std::vector<uint8_t> Colours(const ShownTry& s) {
  std::vector<uint8_t> c;
  for (size_t i = 1; i < s.size(); ++i) c.push_back(s[i].colour);  // after what the window opened on
  return c;
}

// Records the area of each try's target as it changes, sampled every
// millisecond.
void Record(pc::Machine& m, const Tries& tries, const std::array<int, 5>& targets, std::array<ShownTry, 5>& shown) {
  if (tries.attempt < 0) return;
  const uint8_t c = TargetShows(m, targets[size_t(tries.attempt)]);
  ShownTry& s = shown[size_t(tries.attempt)];
  if (s.empty() || s.back().colour != c) s.push_back({c, m.Now()});
}

TEST(ReactionGame, ARightKeyWhileTheFigurePopsTurnsTheRestIntoHitFrames) {
  BonusRun run;
  const auto targets = TargetsFor(run.seed);
  std::array<ShownTry, 5> shown;
  Tries tries;
  bool pressed = false;
  pc::Time pressed_at[5] = {};
  uint8_t hits = 0;
  pc::Isr during = nullptr, after = nullptr;
  run.player = [&](pc::Machine& m) {
    tries.Sample();
    if (tries.started) pressed = false;
    Record(m, tries, targets, shown);
    if (tries.attempt < 0 || pressed) return;
    // At the first figure frame (frame 3), the key of the target.
    const int target = targets[size_t(tries.attempt)];
    if (TargetShows(m, target) == kPopBase + 3) {
      during = pc::GetIntVec(9);
      Tap(m, game::BonusTargets[target].Key);
      pressed = true;
      pressed_at[tries.attempt] = m.Now();
    }
  };
  run.Go([&] {
    hits = game::ReactionGame();
    after = pc::GetIntVec(9);
  });
  EXPECT_EQ(hits, 5);
  EXPECT_EQ(during, &game::ReactionKeyHandler);
  EXPECT_EQ(after, &input::KeyboardHandler);
  for (int k = 0; k < 5; ++k) {
    const ShownTry& s = shown[size_t(k)];
    // Frame 3 popping, then hit frames 2 and 1, which stays until the end
    // of the try clears the area.
    EXPECT_EQ(Colours(s), (std::vector<uint8_t>{kPopBase + 3, kHitBase + 2, kHitBase + 1, 0})) << "try " << k;
    if (s.size() != 5) continue;
    // The hit cuts the waits of the frames and of the figure short: the
    // hit frames come on the next two retraces ...
    EXPECT_LT(s[3].at - pressed_at[k], 40 * pc::kMillisecond);
    // ... while the wait after the window still lasts 50 ticks.
    const pc::Time held = s[4].at - s[3].at;
    EXPECT_GE(held, 980 * pc::kMillisecond);
    EXPECT_LE(held, 1030 * pc::kMillisecond);
  }
  EXPECT_EQ(sound::VoiceSample, 4);  // the choice plays sample 4
}

TEST(ReactionGame, WithoutAKeyTheFigurePopsStaysFifteenTicksAndGoes) {
  BonusRun run;
  const auto targets = TargetsFor(run.seed);
  std::array<ShownTry, 5> shown;
  Tries tries;
  uint8_t hits = 9;
  pc::Time start = 0, end = 0;
  run.player = [&](pc::Machine& m) {
    tries.Sample();
    Record(m, tries, targets, shown);
  };
  run.Go([&] {
    start = run.Now();
    hits = game::ReactionGame();
    end = run.Now();
  });
  EXPECT_EQ(hits, 0);
  for (int k = 0; k < 5; ++k) {
    const ShownTry& s = shown[size_t(k)];
    ASSERT_EQ(Colours(s), (std::vector<uint8_t>{kPopBase + 3, kPopBase + 2, kPopBase + 1, 0})) << "try " << k;
    // Two ticks per frame, then 15 ticks of the whole figure.
    EXPECT_NEAR(double(s[2].at - s[1].at) / pc::kMillisecond, 40, 15);
    EXPECT_NEAR(double(s[3].at - s[2].at) / pc::kMillisecond, 40, 15);
    EXPECT_NEAR(double(s[4].at - s[3].at) / pc::kMillisecond, 300, 25);
  }
  // Five tries of 10..59 + 6 + 15 + 50 ticks.
  EXPECT_GE(end - start, 5 * 81 * 20 * pc::kMillisecond - 100 * pc::kMillisecond);
  EXPECT_LE(end - start, 5 * 130 * 20 * pc::kMillisecond + 100 * pc::kMillisecond);
}

TEST(ReactionGame, TheFirstCursorKeyOfATryCountsAWrongOneUsesItUp) {
  BonusRun run;
  const auto targets = TargetsFor(run.seed);
  Tries tries;
  int presses = 0;
  bool marker_seen[5] = {}, marker_gone[5] = {};
  uint8_t hits = 9;
  run.player = [&](pc::Machine& m) {
    tries.Sample();
    if (tries.started) presses = 0;
    if (tries.attempt < 0) return;
    const int k = tries.attempt;
    const int right = targets[size_t(k)];
    const int wrong = right % 4 + 1;
    // The wrong key at the first frame, the right one at the second.
    const uint8_t c = TargetShows(m, right);
    if (presses == 0 && c == kPopBase + 3) {
      Tap(m, game::BonusTargets[wrong].Key);
      presses = 1;
    } else if (presses == 1 && c == kPopBase + 2) {
      Tap(m, game::BonusTargets[right].Key);
      presses = 2;
    }
    if (presses >= 1 && MarkerShows(m, wrong) == kMarkerColour) marker_seen[k] = true;
    if (marker_seen[k] && MarkerShows(m, wrong) == 0) marker_gone[k] = true;
  };
  run.Go([&] { hits = game::ReactionGame(); });
  EXPECT_EQ(hits, 0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(marker_seen[k]) << "try " << k;  // the marker at the wrong target
    EXPECT_TRUE(marker_gone[k]) << "try " << k;  // cleared at the try's end
  }
}

TEST(ReactionGame, AKeyBeforeTheWindowOpensIsNoHitAndItsMarkerStays) {
  BonusRun run;
  const auto targets = TargetsFor(run.seed);
  const int early = targets[0] % 4 + 1;  // not the first try's target
  Tries tries;
  bool tapped = false;
  uint8_t voice_after_tap = 0xFF, open_at_tap = 9;
  bool marker_after_first_try = false;
  uint8_t hits = 9;
  run.player = [&](pc::Machine& m) {
    tries.Sample();
    if (!tapped && m.Now() > 50 * pc::kMillisecond) {
      // During the first random wait, which lasts at least 10 ticks.
      open_at_tap = game::ReactionWindowOpen;
      Tap(m, game::BonusTargets[early].Key);
      tapped = true;
    }
    if (tapped && voice_after_tap == 0xFF && MarkerShows(m, early) == kMarkerColour)
      voice_after_tap = sound::VoiceSample;
    // Just before the second window opens, the first try has ended and
    // cleared its own area; the early marker is still there.
    if (tries.attempt == 0 && !tries.was_open && TargetShows(m, targets[0]) == 0 &&
        MarkerShows(m, early) == kMarkerColour)
      marker_after_first_try = true;
  };
  run.Go([&] { hits = game::ReactionGame(); });
  EXPECT_EQ(open_at_tap, 0);
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(voice_after_tap, 4);
  EXPECT_TRUE(marker_after_first_try);
}

TEST(ReactionGame, AKeyBeforeTheWindowDoesNotStopARightKeyInTheWindow) {
  BonusRun run;
  const auto targets = TargetsFor(run.seed);
  Tries tries;
  bool early_done = false, right_done = false;
  uint8_t hits = 9;
  run.player = [&](pc::Machine& m) {
    tries.Sample();
    if (!early_done && m.Now() > 50 * pc::kMillisecond) {
      Tap(m, game::BonusTargets[targets[0]].Key);  // the right key, too early
      early_done = true;
    }
    if (tries.attempt == 0 && !right_done && TargetShows(m, targets[0]) == kPopBase + 1) {
      Tap(m, game::BonusTargets[targets[0]].Key);
      right_done = true;
    }
  };
  run.Go([&] { hits = game::ReactionGame(); });
  // The first window forgets the early choice, and the key pressed in it
  // is the first that counts.
  EXPECT_TRUE(right_done);
  EXPECT_EQ(hits, 1);
}

// Keys mashed all through: cursor keys, others, held ones repeating, Pause.
void Masher(pc::Machine& m, uint32_t& state) {
  state = state * 1103515245u + 12345u;
  const uint32_t r = state >> 8;
  if (r % 7 != 0) return;
  static const int keys[] = {92, 94, 95, 97, 57, 28, 1, 30, 72, 75, 77, 80, 102, 42, 29};
  const int key = keys[(r / 7) % (sizeof keys / sizeof keys[0])];
  if (m.keyboard.IsDown(key)) {
    m.keyboard.KeyUp(key);
  } else {
    m.keyboard.KeyDown(key);
  }
}

TEST(LevelBonus, MashedKeysLeaveTheHookThePaletteAndTheScoreSound) {
  for (uint32_t seed : {1u, 77u, 31337u}) {
    BonusRun run;
    run.seed = seed;
    uint32_t state = seed;
    run.player = [&](pc::Machine& m) { Masher(m, state); };
    pc::Isr after = nullptr;
    video::Palette palette_after{};
    uint16_t score = 0;
    uint8_t level = 0;
    const pc::RunResult result = run.Go([&] {
      game::FourRowFlag = 1;
      game::Players[1].Level = 3;
      game::LevelBonus();
      after = pc::GetIntVec(9);
      video::GetPalette(palette_after);
      score = game::Players[1].Score;
      level = game::Players[1].Level;
    });
    EXPECT_EQ(result.end, pc::RunResult::End::kExit) << seed;
    EXPECT_EQ(result.exit_code, 0) << seed;
    EXPECT_EQ(after, &input::KeyboardHandler) << seed;
    EXPECT_EQ(std::memcmp(palette_after, run.palette, 768), 0) << seed;
    EXPECT_EQ(level, 3);
    EXPECT_GE(score, 1234);
    EXPECT_LE(score, 1234 + 5 * 200);
    EXPECT_EQ((score - 1234) % 200, 0);
    EXPECT_EQ(game::FourRowFlag, 0);
  }
}

// What the screen shows while the bonus waits for its key, and the state
// after it.
struct BonusResult {
  std::vector<uint8_t> waiting_screen;
  std::array<uint8_t, 768> waiting_dac{};
  pc::Time wait_seen = 0, key_at = 0, end = 0;
  std::vector<uint8_t> end_screen;
  video::Palette end_palette{};
  uint16_t score = 0;
  bool sample3 = false, sample0 = false;
  uint8_t hits_shown = 0;
};

BonusResult PlayBonus(BonusRun& run, uint8_t new_level, bool four_rows, bool hit_every_target) {
  BonusResult r;
  const auto targets = TargetsFor(run.seed);
  Tries tries;
  bool pressed = true;
  run.player = [&](pc::Machine& m) {
    if (sound::VoiceSample == 3) r.sample3 = true;
    if (sound::VoiceSample == 0) r.sample0 = true;
    tries.Sample();
    if (tries.started) pressed = false;
    if (hit_every_target && !pressed && tries.attempt >= 0 &&
        TargetShows(m, targets[size_t(tries.attempt)]) == kPopBase + 2) {
      Tap(m, game::BonusTargets[targets[size_t(tries.attempt)]].Key);
      pressed = true;
    }
    // The wait for a key: DissolveIndex has been set for the level picture
    // and LastEvent cleared. Look at it for 2 s, then press a key.
    if (r.wait_seen == 0 && game::DissolveIndex == 1 && input::KeyTable.LastEvent == 0) r.wait_seen = m.Now();
    if (r.wait_seen != 0 && r.key_at == 0 && m.Now() >= r.wait_seen + 2 * pc::kSecond) {
      r.waiting_screen.assign(m.vga.Vram(), m.vga.Vram() + 64000);
      r.waiting_dac = m.vga.Dac();
      r.key_at = m.Now();
      Tap(m, 57);
    }
  };
  run.Go([&] {
    game::FourRowFlag = four_rows ? 1 : 0;
    game::Players[1].Level = new_level;
    game::LevelBonus();
    r.end = run.Now();
    r.end_screen.resize(64000);
    pc::MemRead(r.end_screen.data(), pc::Far{0xA000, 0}, 64000);
    video::GetPalette(r.end_palette);
    r.score = game::Players[1].Score;
  });
  return r;
}

// The columns of row y where text pixels are, and a reference: the same
// texts drawn by DrawText on an empty screen.
std::vector<int> TextColumns(const std::vector<uint8_t>& screen, int y) {
  std::vector<int> xs;
  for (int x = 0; x < 320; ++x)
    if (screen[size_t(y * 320 + x)] == kTextColour) xs.push_back(x);
  return xs;
}

std::vector<int> ReferenceColumns(std::string_view text) {
  // 2 x 2 glyphs: columns x and x + 1 of every glyph.
  std::vector<int> xs;
  uint16_t x = uint16_t(65 - screens::TextWidth(text) / 2);
  for (char c : text) {
    const int g = screens::TextGlyph(c);
    if (g == screens::kBlank) {
      x = uint16_t(x + 8);
      continue;
    }
    xs.push_back(x);
    xs.push_back(x + 1);
    x = uint16_t(x + screens::GlyphAdvance[g] + 1);
  }
  return xs;
}

TEST(LevelBonus, WithoutAFourRowClearItDimsAnnouncesWaitsAndEmptiesTheWells) {
  BonusRun run;
  BonusResult r = PlayBonus(run, 2, false, false);
  ASSERT_NE(r.key_at, 0);
  EXPECT_FALSE(r.sample3);
  EXPECT_TRUE(r.sample0);
  // No bonus game: the dim fade (32 ticks) is all there is before the wait.
  EXPECT_LT(r.wait_seen, 900 * pc::kMillisecond);
  // Dimmed: entries 191..255 at a third, the text colours set, the rest kept.
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) {
      const uint8_t original = run.palette[i * 3 + k];
      uint8_t want = i >= 191 ? uint8_t(original / 3) : original;
      if (i == 4) want = std::array<uint8_t, 3>{27, 27, 45}[size_t(k)];
      if (i == 2) want = std::array<uint8_t, 3>{45, 45, 63}[size_t(k)];
      ASSERT_NEAR(r.waiting_dac[size_t(i * 3 + k)], want, 1) << i << "/" << k;
    }
  // "LEVEL 2" centred on well 1 at y = 96, nothing at the four-row lines.
  EXPECT_EQ(TextColumns(r.waiting_screen, 96), ReferenceColumns("LEVEL 2"));
  EXPECT_TRUE(TextColumns(r.waiting_screen, 76).empty());
  EXPECT_TRUE(TextColumns(r.waiting_screen, 122).empty());
  // The centre area is untouched; the dissolve is the game loop's.
  EXPECT_EQ(r.waiting_screen[size_t(111 * 320 + 115)], kFloorColour);
  // After the key: two fades of 32 ticks, then the empty well, the palette.
  EXPECT_GE(r.end - r.key_at, 1240 * pc::kMillisecond);
  EXPECT_LE(r.end - r.key_at, 1400 * pc::kMillisecond);
  for (int row = 1; row <= 20; ++row)
    for (int column = 2; column <= 11; ++column) ASSERT_EQ(game::Wells[1].At(row, column), 0);
  for (int y = 8; y < 198; ++y)
    for (int x = 12; x < 112; ++x) ASSERT_EQ(r.end_screen[size_t(y * 320 + x)], 0) << x << "," << y;
  EXPECT_EQ(std::memcmp(r.end_palette, run.palette, 768), 0);
  EXPECT_EQ(r.score, 1234);
  EXPECT_EQ(game::DissolveIndex, 1);
  EXPECT_EQ(game::FourRowFlag, 0);
  EXPECT_EQ(game::MetersVisible, 1);
  // The level picture came from the data file.
  EXPECT_EQ(assets::LevelPicture.Width, 88);
  ASSERT_NE(assets::LevelPicture.Pixels, nullptr);
}

TEST(LevelBonus, FiveHitsAtLevelFiveGiveTwoThousandShownAndScored) {
  BonusRun run;
  BonusResult r = PlayBonus(run, 5, true, true);
  ASSERT_NE(r.key_at, 0);
  EXPECT_TRUE(r.sample3);
  EXPECT_EQ(r.score, 1234 + 2000);
  EXPECT_EQ(TextColumns(r.waiting_screen, 76), ReferenceColumns("LEVEL 5"));
  EXPECT_EQ(TextColumns(r.waiting_screen, 96), ReferenceColumns("TOTAL"));
  EXPECT_EQ(TextColumns(r.waiting_screen, 109), ReferenceColumns("BONUS SCORE: "));
  EXPECT_EQ(TextColumns(r.waiting_screen, 122), ReferenceColumns("2000"));
  // The four-row picture fills the centre area, apart from the target areas
  // the bonus game cleared.
  int picture = 0, cleared = 0;
  for (int y = 111; y < 199; ++y)
    for (int x = 115; x < 203; ++x) {
      const uint8_t v = r.waiting_screen[size_t(y * 320 + x)];
      if (v == kFourRowBase + TileOf(x - 115, y - 111)) ++picture;
      else if (v == 0) ++cleared;
    }
  EXPECT_EQ(picture + cleared, 88 * 88);
  EXPECT_GT(picture, 88 * 88 / 2);
  EXPECT_EQ(game::MetersVisible, 0);
  EXPECT_EQ(std::memcmp(r.end_palette, run.palette, 768), 0);
}

TEST(LevelBonus, AtLevelTwoEveryHitIsWorthAHundred) {
  BonusRun run;
  BonusResult r = PlayBonus(run, 2, true, true);
  EXPECT_EQ(r.score, 1234 + 500);
  EXPECT_EQ(TextColumns(r.waiting_screen, 122), ReferenceColumns("500"));
  BonusRun idle;
  BonusResult none = PlayBonus(idle, 2, true, false);
  EXPECT_EQ(none.score, 1234);
  EXPECT_EQ(TextColumns(none.waiting_screen, 122), ReferenceColumns("0"));
}

TEST(LevelBonus, WithSoundOnButTheOutputStoppedItDoesNotWaitForTheFanfare) {
  BonusRun run;
  bool waiting = false, done = false;
  run.player = [&](pc::Machine& m) {
    if (!waiting && game::DissolveIndex == 1 && input::KeyTable.LastEvent == 0) {
      waiting = true;
      Tap(m, 57);
    }
  };
  const pc::RunResult result = run.Go([&] {
    sound::SbEnabled = 1;  // the card is on, but no output runs to play the voice on
    sound::SampleOutputActive = 0;
    game::FourRowFlag = 1;
    game::LevelBonus();
    done = true;
  });
  EXPECT_EQ(result.end, pc::RunResult::End::kExit);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(done);
  EXPECT_LT(run.Now(), 60 * pc::kSecond);
}

TEST(LevelBonus, WithSoundOffNoSampleIsStartedOrNeeded) {
  BonusRun run;
  run.sound_on = false;
  BonusResult r = PlayBonus(run, 3, true, true);
  // No sample is registered: starting one would have ended the program.
  EXPECT_NE(r.key_at, 0);
  EXPECT_FALSE(r.sample3);
  EXPECT_FALSE(r.sample0);
  EXPECT_EQ(sound::VoiceSample, 0xFF);
  EXPECT_EQ(r.score, 1234 + 5 * 200);
}

}  // namespace
