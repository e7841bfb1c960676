// The level bonus and the screen saver in whole games, as a player sees them.
//
// A game cannot be scripted blind: which pieces come depends on the run. So
// each scenario is played twice. First in this process, on the headless
// runner's own host, by a scripted player that looks at the game's state
// every frame, plans where each piece goes and presses the keys; every key
// it presses is written down with its exact time, and the frames that
// matter are kept. Then pilemax-headless runs the same game from that
// script with pictures at those moments, and the pictures must be the
// frames of the first run, pixel for pixel.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/catalog.h"
#include "assets/image.h"
#include "assets/options.h"
#include "game/bonus.h"
#include "game/game.h"
#include "game/scoring.h"
#include "game/well.h"
#include "host/headless/headless_host.h"
#include "host/image_file.h"
#include "input/keyboard.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "screens/saver.h"
#include "screens/text.h"
#include "support/support.h"
#include "shell/program.h"
#include "sound/config.h"

namespace {

using testsupport::ScratchDir;

// ---- whether the game calls the interludes yet ------------------------------

// Whether a source file of the program calls `call` on a line that is not a
// comment. The game loop and start-up call the level bonus and the saver
// once the modules are brought together; until then these scenarios have
// nothing to look at.
bool SourceCalls(const std::string& file, const std::string& call) {
  std::istringstream in(testsupport::ReadText(std::string(PILEMAX_SOURCE_DIR) + "/" + file));
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 2, "//") == 0) continue;
    if (line.find(call) != std::string::npos) return true;
  }
  return false;
}

std::string MissingCalls(const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string missing;
  for (const auto& [file, call] : calls)
    if (!SourceCalls(file, call)) missing += " " + call + " in " + file + ";";
  return missing;
}

const std::vector<std::pair<std::string, std::string>> kBonusCalls = {
    {"src/game/scoring.cpp", "LevelBonus()"},
    {"src/game/game.cpp", "DissolveStep("},
};
const std::vector<std::pair<std::string, std::string>> kSaverCalls = {
    {"src/game/game.cpp", "ScreenSaver("},
    {"src/shell/program.cpp", "InitScreenSaver()"},
};

// ---- running pilemax-headless ------------------------------------------------

using testsupport::Headless;
using testsupport::RunHeadless;

std::string Seconds(pc::Time t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(t / pc::kSecond),
                static_cast<long long>(t % pc::kSecond));
  return buf;
}

// ---- frames ----------------------------------------------------------------

// A frame as the display shows it (RGB, 8 bits) and as video memory holds it.
struct Frame {
  pc::Time at = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> vram;  // 64,000 palette indices
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 3> Rgb(int x, int y) const {
    const size_t i = (size_t(y) * 320 + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  uint8_t Index(int x, int y) const { return vram[size_t(y) * 320 + size_t(x)]; }
};

Frame Capture(pc::Machine& m) {
  Frame f;
  f.at = m.Now();
  int w = 0, h = 0;
  m.vga.RenderRgb(f.rgb, w, h);
  f.vram.assign(m.vga.Vram(), m.vga.Vram() + 64000);
  f.dac = m.vga.Dac();
  return f;
}

std::array<uint8_t, 3> Dac8(uint8_t r, uint8_t g, uint8_t b) {
  auto s = [](uint8_t v) { return uint8_t(v << 2 | v >> 4); };
  return {s(r), s(g), s(b)};
}

// ---- the scripted player ---------------------------------------------------

// The names pilemax-headless scripts use for the keys pressed here.
const std::map<int, std::string> kKeyNames = {
    {92, "UP"},   {94, "LEFT"}, {95, "RIGHT"}, {97, "DOWN"}, {57, "SPACE"},
    {59, "F1"},   {1, "ESC"},   {21, "Y"},     {102, "PAUSE"},
};

// A copy of a well for planning: rows 1..24, columns 1..12.
struct Board {
  uint8_t cell[25][13] = {};
  static Board Of(const game::Well& w) {
    Board b;
    for (int r = 1; r <= game::kWellRows; ++r)
      for (int c = 1; c <= game::kWellColumns; ++c) b.cell[r][c] = w.At(r, c);
    return b;
  }
  bool Collides(const game::PieceMatrix& m, int x, int y) const {
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) {
        if (m.At(r, c) == 0) continue;
        const int row = y + r - 1, column = x + c - 1;
        if (row < 1 || row > game::kWellRows || column < 1 || column > game::kWellColumns) return true;
        if (cell[row][column] != 0) return true;
      }
    return false;
  }
  // Places the piece and removes full rows; returns how many went.
  int Place(const game::PieceMatrix& m, int x, int y) {
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c)
        if (m.At(r, c) != 0) cell[y + r - 1][x + c - 1] = 1;
    int cleared = 0;
    for (int row = 1; row <= game::kInteriorRows; ++row) {
      bool full = true;
      for (int c = 2; c <= 11; ++c) full = full && cell[row][c] != 0;
      if (!full) continue;
      ++cleared;
      for (int r = row; r > 1; --r)
        for (int c = 2; c <= 11; ++c) cell[r][c] = cell[r - 1][c];
      for (int c = 2; c <= 11; ++c) cell[1][c] = 0;
    }
    return cleared;
  }
  int Height(int column) const {
    for (int row = 1; row <= game::kInteriorRows; ++row)
      if (cell[row][column] != 0) return game::kInteriorRows + 1 - row;
    return 0;
  }
  int Holes(int column) const {
    int holes = 0;
    bool roof = false;
    for (int row = 1; row <= game::kInteriorRows; ++row) {
      if (cell[row][column] != 0) roof = true;
      else if (roof) ++holes;
    }
    return holes;
  }
};

enum class Plan { kNoFourRows, kBuildFourRows };

// Plays the single-player keys (cursor keys) one action every two frames:
// a key goes down for one frame and up for the next, so the game sees every
// press once; the drop key is held until the next piece comes.
class Player {
 public:
  explicit Player(Plan plan) : plan_(plan) {}

  std::string script;  // the keys pressed, as pilemax-headless lines

  void Press(pc::Machine& m, int key) {
    m.keyboard.KeyDown(key);
    held_.push_back(key);
    script += Seconds(m.Now()) + " down " + kKeyNames.at(key) + "\n";
  }
  void Release(pc::Machine& m, int key) {
    const auto it = std::find(held_.begin(), held_.end(), key);
    if (it == held_.end()) return;
    held_.erase(it);
    if (tap_ == key) tap_ = 0;
    m.keyboard.KeyUp(key);
    script += Seconds(m.Now()) + " up " + kKeyNames.at(key) + "\n";
  }
  void ReleaseAll(pc::Machine& m) {
    while (!held_.empty()) Release(m, held_.back());
  }
  void Tap(pc::Machine& m, int key) {
    Press(m, key);
    tap_ = key;
  }
  bool Holding() const { return !held_.empty(); }

  // One frame of play.
  void Play(pc::Machine& m) {
    const game::PlayerState& s = game::Players[1];
    if (tap_ != 0) {  // the key pressed last frame goes up
      Release(m, tap_);
      tap_ = 0;
      return;
    }
    const bool new_piece = s.Row < last_row_ || !planned_;
    last_row_ = s.Row;
    if (new_piece) {
      if (dropping_) {
        Release(m, Drop());
        dropping_ = false;
      }
      PlanPiece();
      return;
    }
    if (dropping_) return;
    if (!(s.Current == target_)) {
      Tap(m, assets::RotateKeys[3]);
    } else if (s.Column < target_column_) {
      Tap(m, assets::MoveRightKeys[3]);
    } else if (s.Column > target_column_) {
      Tap(m, assets::MoveLeftKeys[3]);
    } else {
      Press(m, Drop());
      dropping_ = true;
    }
  }

  void StopPlaying(pc::Machine& m) {
    ReleaseAll(m);
    tap_ = 0;
    dropping_ = false;
  }

 private:
  static int Drop() { return assets::DropKeys[3]; }

  void PlanPiece() {
    planned_ = true;
    const game::PlayerState& s = game::Players[1];
    const Board board = Board::Of(game::Wells[1]);
    const bool reserve = plan_ == Plan::kBuildFourRows && game::FourRowFlag == 0;
    double best = -1e18;
    game::PieceMatrix m = s.Current;
    target_ = s.Current;
    target_column_ = s.Column;
    for (int turn = 0; turn < 4; ++turn) {
      for (int x = 0; x <= 12; ++x) {
        if (board.Collides(m, x, s.Row)) continue;
        int y = s.Row;
        while (!board.Collides(m, x, y + 1)) ++y;
        Board after = board;
        const int lines = after.Place(m, x, y);
        const double value = Value(after, lines, reserve);
        if (value > best) {
          best = value;
          target_ = m;
          target_column_ = x;
        }
      }
      game::RotateCounterClockwise(m);
    }
  }

  double Value(const Board& b, int lines, bool reserve) const {
    const int last = reserve ? 10 : 11;  // column 11 kept free for the four-row clear
    double height = 0, holes = 0, bumps = 0;
    for (int c = 2; c <= last; ++c) {
      height += b.Height(c);
      holes += b.Holes(c);
      if (c > 2) bumps += std::abs(b.Height(c) - b.Height(c - 1));
    }
    double v = -0.51 * height - 0.36 * 10 * holes - 0.18 * bumps;
    if (reserve) {
      if (lines == 4) return 1e9;  // the four-row clear itself
      if (b.Height(11) > 0) v -= 1000;
      return v;
    }
    if (plan_ == Plan::kNoFourRows && lines == 4) return -1e9;
    return v + 0.76 * 10 * lines;
  }

  Plan plan_;
  std::vector<int> held_;
  int tap_ = 0;
  bool planned_ = false;
  bool dropping_ = false;
  int last_row_ = 0;
  game::PieceMatrix target_{};
  int target_column_ = 0;
};

// The headless runner's host with a look at every frame.
class WatchingHost : public host::HeadlessHost {
 public:
  WatchingHost() : HeadlessHost(host::HeadlessOutput{[](const uint8_t*, size_t) {}, [](std::string_view) {}}) {}
  std::function<void(pc::Machine&)> watch;
  void FrameDone(pc::Machine& m) override {
    HeadlessHost::FrameDone(m);
    if (watch) watch(m);
  }
};

// Globals of the program's modules that a fresh process starts with and
// that tests in this process may have changed.
void FreshProgramState() {
  sound::ResetSoundState();
  game::Players[1] = {};
  game::Players[2] = {};
  game::MetersVisible = 1;
  game::ReactionAnswered = game::ReactionHit = game::ReactionWindowOpen = game::ReactionChosen = 0;
  game::ReactionTarget = 1;
  game::DissolveIndex = game::kNoDissolve;
}

class InterludeScenario : public ::testing::Test {
 public:
  void SetUp() override {
    const auto data = testsupport::BuiltDataFile();
    if (data.empty()) GTEST_SKIP() << "no PILEMAX.DAT in the build";
    dir_.Write("PILEMAX.DAT", testsupport::ReadBytes(data));
    // Sound settings with both parts off, so the start asks nothing and the
    // games run silent.
    dir_.WriteSilentSoundConfig();
  }

  // The first run: the program on the headless host, watched every frame.
  void Record(pc::Time until, const std::function<void(pc::Machine&)>& watch) {
    FreshProgramState();
    WatchingHost h;
    h.watch = watch;
    host::HeadlessOptions opt;
    opt.dir = dir_.path().string();
    opt.until = until;
    status_ = h.Run(opt, {}, nullptr, &shell::ProgramMain);
    EXPECT_EQ(status_, host::kExitPoweredOff) << "the program ended before the run's end";
  }

  // The second run through pilemax-headless, with pictures at the frames'
  // times; each must be its frame.
  void Replay(pc::Time until, const std::string& script, const std::vector<const Frame*>& frames) {
    std::string args = "--until " + Seconds(until);
    for (size_t i = 0; i < frames.size(); ++i)
      args += " --shot " + Seconds(frames[i]->at) + "=" + (dir_.path() / ("f" + std::to_string(i) + ".png")).string();
    const Headless h = RunHeadless(dir_, args, script);
    EXPECT_EQ(h.status, host::kExitPoweredOff) << h.err;
    // PILEMAX_SCENARIO_SHOTS names a directory to keep the pictures in, for
    // a look at them.
    const char* keep = std::getenv("PILEMAX_SCENARIO_SHOTS");
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto png_path = dir_ / ("f" + std::to_string(i) + ".png");
      if (keep != nullptr) {
        std::error_code ec;
        std::filesystem::copy_file(png_path, std::filesystem::path(keep) / (name + "-" + std::to_string(i) + ".png"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
      }
      const testsupport::Picture shot = testsupport::ReadPng(png_path);
      ASSERT_TRUE(shot.ok) << "picture " << i << " at " << Seconds(frames[i]->at);
      EXPECT_EQ(shot.width, 320);
      EXPECT_EQ(shot.height, 200);
      EXPECT_TRUE(shot.rgb == frames[i]->rgb) << "picture " << i << " at " << Seconds(frames[i]->at)
                                         << " differs from the first run";
    }
  }

  ScratchDir dir_;
  int status_ = -1;
};

// The score the game screen shows: five digit glyphs from (120, 47); -1
// for a field that matches no glyph.
int ShownScore(pc::Machine& m) {
  int value = 0;
  for (int k = 0; k < 5; ++k) {
    int digit = -1;
    for (int g = 0; g <= 10 && digit < 0; ++g) {
      bool same = true;
      for (int y = 0; y < 11 && same; ++y)
        for (int x = 0; x < 5 && same; ++x)
          same = m.vga.Vram()[(47 + y) * 320 + 120 + 7 * k + x] == assets::DigitGlyphs[g * 55 + y * 5 + x];
      if (same) digit = g;
    }
    if (digit < 0) return -1;
    if (digit < 10) value = value * 10 + digit;  // 10 is the blank of a leading place
  }
  return value;
}

// Starts a one-player game from the main menu: F1, and again every second
// until the game has put its first piece in (whatever comes before the
// menu), then play may begin once the game screen has faded in.
struct GameStarter {
  pc::Time started_at = 0;  // the first frame with a piece in play
  pc::Time next_try = 2 * pc::kSecond;
  bool Ready(pc::Machine& m, Player& player) {
    const pc::Time now = m.Now();
    if (started_at != 0) return now >= started_at + 2 * pc::kSecond;
    if (player.Holding()) {
      player.ReleaseAll(m);
    } else if (game::Players[1].Column != 0) {
      started_at = now;
    } else if (now >= next_try) {
      player.Press(m, 59);
      next_try = now + pc::kSecond;
    }
    return false;
  }
};

// The text pixels of row y between x0 and x1 (either text colour).
int TextPixels(const Frame& f, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += f.Index(x, y) == 2 || f.Index(x, y) == 4;
  return n;
}

// Whether a pixel of the centre area belongs to one of the music meters,
// which the game loop draws over whatever lies there: two banks of nine
// bars 4 pixels wide, 12 segments of 2 rows each 3 rows apart.
bool MeterPixel(int x, int y) {
  if (x < 127 || x >= 127 + 8 * 9 || (x - 127) % 8 >= 4) return false;
  for (int top : {113, 158})
    if (y >= top && y < top + 36 && (y - top) % 3 != 2) return true;
  return false;
}

// The level picture's tiles in the centre area of a frame (meters aside).
int LevelTiles(const Frame& f, const std::vector<uint8_t>& picture, int width) {
  int tiles = 0;
  for (int t = 0; t < 64; ++t) {
    const int cx = 11 * (t % 8), cy = 11 * (t / 8);
    bool same = true;
    for (int y = 0; y < 11 && same; ++y)
      for (int x = 0; x < 11 && same; ++x) {
        const int sx = 115 + cx + x, sy = 111 + cy + y;
        same = MeterPixel(sx, sy) || f.Index(sx, sy) == picture[size_t((cy + y) * width + cx + x)];
      }
    tiles += same;
  }
  return tiles;
}

// What the level bonus shows and does in one recorded game.
struct LevelChange {
  Frame before;        // the last frame of play before the level change
  Frame waiting;       // the dimmed screen with the texts, waiting for a key
  Frame after;         // the first frame after the bonus
  Frame dissolved;     // the frame where the last tile is in
  std::vector<int> tiles_per_frame;  // level picture tiles, from the key on
  std::vector<uint8_t> picture;
  int picture_width = 0;
  uint16_t score_before = 0, score_after = 0;
  uint16_t score_at_end = 0;
  int score_shown_at_end = -1;
  uint8_t four_rows = 0;
  int hits_pressed = 0;
  // A try with a hit, half a second after the key; a try without a key,
  // with the figure fully up; and what those two figures look like.
  Frame hit_shown, miss_shown;
  int hit_target = 0, miss_target = 0;
  std::vector<uint8_t> hit_figure, pop_figure;  // Width, Height, then the pixels
  pc::Time level_at = 0, key_at = 0;
  std::vector<uint8_t> wells_after;
};

std::vector<uint8_t> Figure(const assets::ImageRecord& image) {
  std::vector<uint8_t> v(2 + size_t(image.Pixels != nullptr ? image.Width * image.Height : 0));
  v[0] = uint8_t(image.Width);
  v[1] = uint8_t(image.Height);
  for (size_t i = 2; i < v.size(); ++i) v[i] = image.Pixels[i - 2];
  return v;
}

LevelChange PlayToLevelTwo(InterludeScenario* self, Plan plan, const std::vector<bool>& hit_tries,
                           std::string& script, pc::Time& until) {
  LevelChange r;
  Player player(plan);
  GameStarter start;
  bool in_bonus = false, key_sent = false, done = false;
  bool was_open = false;
  int attempt = -1;
  pc::Time opened_at = 0;
  pc::Time wait_seen = 0;
  Frame last_play;
  until = 200 * pc::kSecond;
  auto watch = [&](pc::Machine& m) {
    const pc::Time now = m.Now();
    if (!start.Ready(m, player) || done) return;
    if (!in_bonus) {
      if (game::Players[1].Level >= 2) {
        // The level check raised the level and the bonus runs.
        in_bonus = true;
        r.level_at = now;
        r.before = last_play;
        r.four_rows = game::FourRowFlag;
        r.score_before = game::Players[1].Score;
        player.StopPlaying(m);
        return;
      }
      last_play = Capture(m);
      player.Play(m);
      return;
    }
    // The bonus game: the key of the target while the figure pops up, in the
    // tries asked for.
    const bool open = game::ReactionWindowOpen != 0;
    if (open && !was_open) {
      ++attempt;
      opened_at = now;
      if (attempt < int(hit_tries.size()) && hit_tries[size_t(attempt)]) {
        player.Tap(m, game::BonusTargets[game::ReactionTarget].Key);
        ++r.hits_pressed;
        was_open = open;
        return;
      }
    }
    was_open = open;
    if (attempt >= 0 && attempt < int(hit_tries.size()) && now >= opened_at + 200 * pc::kMillisecond) {
      const bool hit_try = hit_tries[size_t(attempt)];
      if (hit_try && r.hit_shown.rgb.empty() && now >= opened_at + 500 * pc::kMillisecond) {
        r.hit_shown = Capture(m);
        r.hit_target = game::ReactionTarget;
        r.hit_figure = Figure(assets::HitFrames[1]);
      }
      if (!hit_try && open && r.miss_shown.rgb.empty()) {
        r.miss_shown = Capture(m);
        r.miss_target = game::ReactionTarget;
        r.pop_figure = Figure(assets::PopFrames[1]);
      }
    }
    if (player.Holding()) {
      player.ReleaseAll(m);
      return;
    }
    if (wait_seen == 0 && game::DissolveIndex == 1 && input::KeyTable.LastEvent == 0) wait_seen = now;
    if (wait_seen != 0 && !key_sent && now >= wait_seen + pc::kSecond) {
      r.waiting = Capture(m);
      r.picture.assign(assets::LevelPicture.Pixels, assets::LevelPicture.Pixels + 88 * 88);
      r.picture_width = assets::LevelPicture.Width;
      player.Tap(m, 57);  // Space: go on
      key_sent = true;
      r.key_at = now;
      return;
    }
    if (key_sent) {
      // The level picture comes in one tile a frame once the game goes on.
      const Frame f = Capture(m);
      // The first frame after the bonus: the loop has made its first step.
      if (r.after.rgb.empty() && game::DissolveIndex > 1) {
        r.after = f;
        r.score_after = game::Players[1].Score;
        for (int row = 1; row <= 20; ++row)
          for (int c = 2; c <= 11; ++c) r.wells_after.push_back(game::Wells[1].At(row, c));
      }
      if (!r.after.rgb.empty()) r.tiles_per_frame.push_back(LevelTiles(f, r.picture, r.picture_width));
      if (r.tiles_per_frame.size() > 2 && r.tiles_per_frame.back() == 64 && r.dissolved.rgb.empty()) {
        r.dissolved = f;
        r.score_at_end = game::Players[1].Score;
        r.score_shown_at_end = ShownScore(m);
        done = true;
        until = now + pc::kSecond;
      }
    }
  };
  self->Record(200 * pc::kSecond, watch);
  script = player.script;
  return r;
}

TEST_F(InterludeScenario, ALevelChangeDimsAnnouncesWaitsAndDissolvesTheLevelPicture) {
  const std::string missing = MissingCalls(kBonusCalls);
  if (!missing.empty()) GTEST_SKIP() << "the program does not call yet:" << missing;
  std::string script;
  pc::Time until = 0;
  const LevelChange r = PlayToLevelTwo(this, Plan::kNoFourRows, {}, script, until);
  ASSERT_NE(r.level_at, 0) << "the game never reached level 2";
  ASSERT_EQ(r.four_rows, 0);
  ASSERT_NE(r.key_at, 0) << "the bonus never waited for a key";
  ASSERT_FALSE(r.dissolved.rgb.empty()) << "the level picture was never complete";

  // Waiting: the blocks and everything from 191 up dimmed to a third, the
  // text colours lit, "LEVEL 2" over well 1 and nothing else written.
  const Frame& w = r.waiting;
  for (int i = 191; i < 256; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_LE(w.dac[size_t(i * 3 + k)], (r.before.dac[size_t(i * 3 + k)] + 2) / 3 + 1) << i;
  for (int i = 0; i < 191; ++i) {
    if (i < 2 || i > 4) {
      ASSERT_EQ(w.dac[size_t(i * 3)], r.before.dac[size_t(i * 3)]) << i;  // the rest keeps its colours
    }
  }
  const uint16_t text_width = screens::TextWidth("LEVEL 2");
  EXPECT_GT(TextPixels(w, 99, 65 - text_width / 2, 65 + text_width / 2 + 1), 10);
  EXPECT_EQ(TextPixels(w, 99, 0, 65 - text_width / 2 - 1), 0);
  EXPECT_EQ(TextPixels(w, 79, 13, 112), 0);   // no "LEVEL" line at 76: that is the four-row layout
  EXPECT_EQ(TextPixels(w, 125, 13, 112), 0);  // no bonus number
  EXPECT_EQ(w.dac[4 * 3 + 2], 45);            // colour 4 = (27, 27, 45)
  EXPECT_EQ(w.dac[2 * 3 + 2], 63);            // colour 2 = (45, 45, 63)
  // It waited for the key: a second and more between the wait and the key.
  EXPECT_GE(r.key_at - r.level_at, pc::kSecond);

  // After the key: the palette back, the wells empty, and the level picture
  // dissolved into the centre area one tile a frame, 64 frames in all.
  // (Entry 255 is the row flash, still fading out in the frame before.)
  for (int i = 0; i < 255 * 3; ++i) {
    if (i < 2 * 3 || i >= 5 * 3) {
      ASSERT_EQ(r.after.dac[size_t(i)], r.before.dac[size_t(i)]) << i / 3;
    }
  }
  EXPECT_TRUE(std::all_of(r.wells_after.begin(), r.wells_after.end(), [](uint8_t c) { return c == 0; }));
  ASSERT_GE(r.tiles_per_frame.size(), 64u);
  EXPECT_EQ(r.tiles_per_frame.front(), 1);
  for (size_t i = 1; i < 64; ++i) EXPECT_EQ(r.tiles_per_frame[i], r.tiles_per_frame[i - 1] + 1) << "frame " << i;
  EXPECT_EQ(r.tiles_per_frame[63], 64);

  Replay(until, script, {&r.before, &r.waiting, &r.after, &r.dissolved});
}

TEST_F(InterludeScenario, AFourRowClearLeadsToTheReactionGameAndItsBonus) {
  const std::string missing = MissingCalls(kBonusCalls);
  if (!missing.empty()) GTEST_SKIP() << "the program does not call yet:" << missing;
  std::string script;
  pc::Time until = 0;
  // Hits in tries 1, 2 and 4: three hits at level 2, 300 points.
  const LevelChange r = PlayToLevelTwo(this, Plan::kBuildFourRows, {true, true, false, true, false}, script, until);
  ASSERT_NE(r.level_at, 0) << "the game never reached level 2";
  ASSERT_EQ(r.four_rows, 1) << "no four-row clear before the level change";
  ASSERT_EQ(r.hits_pressed, 3);
  ASSERT_NE(r.key_at, 0);

  EXPECT_EQ(r.score_after, r.score_before + 300);
  // The figures: after a hit the first hit frame stays up; in a try without
  // a key the figure pops up in full and the marker stays away.
  // (A figure is compared as the picture its frame's image holds.)
  auto area = [](const Frame& f, int target, const std::vector<uint8_t>& like) {
    std::vector<uint8_t> v(like.size());
    v[0] = like[0];
    v[1] = like[1];
    const game::BonusTarget& t = game::BonusTargets[target];
    for (int y = 0; y < like[1]; ++y)
      for (int x = 0; x < like[0]; ++x) v[size_t(2 + y * like[0] + x)] = f.Index(t.X + x, t.Y + y);
    return v;
  };
  ASSERT_FALSE(r.hit_shown.rgb.empty());
  ASSERT_FALSE(r.miss_shown.rgb.empty());
  ASSERT_GT(r.hit_figure.size(), 2u);
  ASSERT_GT(r.pop_figure.size(), 2u);
  EXPECT_TRUE(area(r.hit_shown, r.hit_target, r.hit_figure) == r.hit_figure);
  EXPECT_TRUE(area(r.miss_shown, r.miss_target, r.pop_figure) == r.pop_figure);
  EXPECT_NE(r.hit_figure, r.pop_figure);
  const Frame& w = r.waiting;
  // "LEVEL 2", "TOTAL", "BONUS SCORE: " and "300" down well 1.
  for (int y : {76, 96, 109, 122}) EXPECT_GT(TextPixels(w, y + 3, 13, 112), 4) << "line at " << y;
  const uint16_t number = screens::TextWidth("300");
  EXPECT_EQ(TextPixels(w, 125, 13, 65 - number / 2 - 1), 0);
  EXPECT_EQ(TextPixels(w, 125, 65 + number / 2 + 1, 112), 0);
  // The four-row picture fills the centre area (but for the cleared target
  // areas of the bonus game) while the texts are shown.
  int non_black = 0;
  for (int y = 111; y < 199; ++y)
    for (int x = 115; x < 203; ++x) non_black += w.Index(x, y) != 0;
  EXPECT_GT(non_black, 88 * 88 / 3);
  // The score field shows the new score (the fall steps since have added
  // a point or two that the next pass draws).
  EXPECT_GE(r.score_at_end, r.score_before + 300);
  EXPECT_GE(r.score_shown_at_end, int(r.score_at_end) - 2);
  EXPECT_LE(r.score_shown_at_end, int(r.score_at_end));

  Replay(until, script, {&r.hit_shown, &r.miss_shown, &r.waiting, &r.after, &r.dissolved});
}

TEST_F(InterludeScenario, PauseShowsTheSaverAndAKeyBringsTheGameFrameBack) {
  const std::string missing = MissingCalls(kSaverCalls);
  if (!missing.empty()) GTEST_SKIP() << "the program does not call yet:" << missing;
  Player player(Plan::kNoFourRows);
  GameStarter start;
  bool paused = false, resumed = false;
  pc::Time pause_at = 0, key_at = 0;
  Frame before, during_early, during_late, after;
  int frames_after_key = 0;
  pc::Time until = 60 * pc::kSecond;
  auto watch = [&](pc::Machine& m) {
    const pc::Time now = m.Now();
    if (!start.Ready(m, player)) return;
    const pc::Time playing = now - start.started_at;
    const game::PlayerState& s = game::Players[1];
    if (!paused) {
      // Play for a while, then pause in a frame after which the loop moves
      // nothing: no fall step and no ball step in the next two passes.
      if (playing < 12 * pc::kSecond || player.Holding()) {
        if (playing < 12 * pc::kSecond) player.Play(m);
        else player.StopPlaying(m);
        return;
      }
      const uint16_t c2 = game::Players[2].FallCounter;
      if (s.FallCounter <= 8 && (c2 == 0 || c2 == 2) && playing > 13 * pc::kSecond) {
        player.Press(m, 102);
        paused = true;
        pause_at = now;
      }
      return;
    }
    if (pause_at != 0 && before.rgb.empty()) {
      before = Capture(m);  // the pass that finds Pause held: the frame the saver puts aside
      player.Release(m, 102);
      return;
    }
    if (key_at == 0) {
      if (during_early.rgb.empty() && now >= pause_at + 500 * pc::kMillisecond) during_early = Capture(m);
      if (during_late.rgb.empty() && now >= pause_at + 3600 * pc::kMillisecond) during_late = Capture(m);
      if (now >= pause_at + 4 * pc::kSecond) {
        player.Press(m, 57);
        key_at = now;
      }
      return;
    }
    if (!resumed) {
      ++frames_after_key;
      if (frames_after_key == 1) player.Release(m, 57);
      // The first frame after the saver: the palette is back.
      if (m.vga.Dac()[3 * 200] == before.dac[3 * 200] && m.vga.Dac() == before.dac) {
        after = Capture(m);
        resumed = true;
        until = now + 200 * pc::kMillisecond;
      }
    }
  };
  Record(until, watch);
  ASSERT_TRUE(paused);
  ASSERT_NE(key_at, 0);
  ASSERT_TRUE(resumed) << "the game screen never came back";
  // The saver ended on the key press, within a frame or two.
  EXPECT_LE(after.at - key_at, 50 * pc::kMillisecond);

  // While paused: black but for the cloud of points in the blue-white ramp
  // and the message text in the middle rows.
  for (const Frame* f : {&during_early, &during_late}) {
    int points = 0, other = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = f->Index(x, y);
        if (v >= 5 && v < 68) ++points;
        else if (v != 0 && !((v == 2 || v == 4) && y >= 96 && y < 106)) ++other;
      }
    EXPECT_GT(points, 100);
    EXPECT_LE(points, 201);
    EXPECT_EQ(other, 0);
  }
  EXPECT_NE(during_early.vram, during_late.vram);  // it tumbles
  // Half a second in: message 1 in the middle, faded in; 3.6 s in (252
  // frames) message 1 has been wiped and message 2 is there instead.
  std::vector<uint8_t> early_text, late_text;
  for (int y = 96; y < 106; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t e = during_early.Index(x, y), l = during_late.Index(x, y);
      early_text.push_back(e == 2 || e == 4 ? e : 0);
      late_text.push_back(l == 2 || l == 4 ? l : 0);
    }
  EXPECT_GT(std::count_if(early_text.begin(), early_text.end(), [](uint8_t v) { return v != 0; }), 50);
  EXPECT_GT(std::count_if(late_text.begin(), late_text.end(), [](uint8_t v) { return v != 0; }), 50);
  EXPECT_NE(early_text, late_text);
  EXPECT_EQ(during_early.Rgb(0, 199), Dac8(0, 0, 0));
  EXPECT_EQ(during_early.dac[4 * 3 + 2], 45);  // the text colours faded in
  // The game frame, pixel for pixel, and its palette.
  EXPECT_TRUE(after.vram == before.vram);
  EXPECT_TRUE(after.rgb == before.rgb);

  Replay(until, player.script, {&before, &during_early, &during_late, &after});
}

}  // namespace
