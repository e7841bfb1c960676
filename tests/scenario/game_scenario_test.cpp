// Games played through pilemax-headless with scripted keys, judged by the
// pictures a player would see: the falling rate and its points, key repeat,
// the drop key held through a lock, a top-out with its game-over picture
// and high-score entry, and the exit question.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/game_data.h"
#include "game/well.h"
#include "shell/fixture_data.h"
#include "support/support.h"

namespace {

using testsupport::ShotFrame;
using testsupport::LoadFrame;
using testsupport::RunHeadless;

class GameScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("PILEMAX.DAT", testsupport::GameFixtureDataFile());
    dir_.Write("pilemax.hsc", testsupport::LowHighScoreFile());
    dir_.Write("pilemax.cfg", testsupport::SilentSoundConfig());
  }
  // The program on the headless runner with the info sequence skipped.
  testsupport::Headless Run(const std::string& args, const std::string& script) {
    return RunHeadless(dir_, args, std::string(testsupport::kSkipInfo) + script);
  }
  std::vector<ShotFrame> Frames(const std::string& name, int count) {
    std::vector<ShotFrame> frames;
    for (int k = 0; k < count; ++k) {
      char file[64];
      std::snprintf(file, sizeof file, "%s%03d.png", name.c_str(), k);
      frames.push_back(LoadFrame(dir_, file));
      EXPECT_TRUE(frames.back().ok) << file;
    }
    return frames;
  }
  testsupport::ScratchDir dir_;
};

// The blocks of player p's well that a frame shows, as (row, column).
std::set<std::pair<int, int>> Blocks(const ShotFrame& f, int p = 1) {
  std::set<std::pair<int, int>> s;
  for (int r = 1; r <= 20; ++r)
    for (int c = 2; c <= 11; ++c)
      if (testsupport::CellColour(f, p, r, c) != 0) s.emplace(r, c);
  return s;
}

int TopRow(const std::set<std::pair<int, int>>& b) { return b.empty() ? 0 : b.begin()->first; }
int LeftColumn(const std::set<std::pair<int, int>>& b) {
  int c = 99;
  for (const auto& rc : b) c = std::min(c, rc.second);
  return c;
}

// Frame indexes at which `value` changes between consecutive frames.
template <typename F>
std::vector<int> Changes(const std::vector<ShotFrame>& frames, F value) {
  std::vector<int> at;
  for (size_t k = 1; k < frames.size(); ++k)
    if (value(frames[k]) != value(frames[k - 1])) at.push_back(int(k));
  return at;
}

std::vector<int> Offsets(const std::vector<int>& at) {
  std::vector<int> d;
  for (int a : at) d.push_back(a - at.front());
  return d;
}

TEST_F(GameScenario, AtLevelOneAPieceFallsARowEvery14FramesAndScoresAPointPerRow) {
  const int kFrames = 140;
  const auto h = Run("--until 9" + testsupport::FrameShots(6.0, kFrames, "f"), "4 tap F1\n");
  ASSERT_EQ(h.status, 124) << h.err;
  const std::vector<ShotFrame> frames = Frames("f", kFrames);
  const auto top = [](const ShotFrame& f) { return TopRow(Blocks(f)); };
  const auto score = [](const ShotFrame& f) { return testsupport::DigitsAt(f, 120, 47, 5); };
  const std::vector<int> fell = Changes(frames, top);
  ASSERT_GE(fell.size(), 9u);
  for (size_t i = 1; i < fell.size(); ++i) EXPECT_EQ(fell[i] - fell[i - 1], 14) << i;
  for (int k : fell) EXPECT_EQ(top(frames[size_t(k)]), top(frames[size_t(k - 1)]) + 1);
  // The new score shows in the same frame as the new row (drawn in the
  // next pass, before its retrace): one point per row.
  EXPECT_EQ(Changes(frames, score), fell);
  const ShotFrame& last = frames.back();
  const std::string first_score = score(frames.front());
  const int rows_fallen = top(last) - top(frames.front()) + std::stoi(first_score.substr(first_score.rfind(':') + 1));
  EXPECT_EQ(score(last), testsupport::NumberFieldText(rows_fallen, 5));
  EXPECT_EQ(testsupport::DigitsAt(last, 121, 62, 2), "10");
  EXPECT_EQ(testsupport::DigitsAt(last, 140, 62, 2), ":1");
  EXPECT_EQ(testsupport::DigitsAt(last, 166, 47, 5), ":::::");  // player 2 blank in a one-player game
  // The falling piece's blocks, pixel by pixel: edges at intensity 63 and
  // 23, the face at 43, in the piece's own hue.
  const auto blocks = Blocks(last);
  const auto [row, column] = *blocks.begin();
  const int n = testsupport::CellColour(last, 1, row, column);
  ASSERT_GE(n, 1);
  for (int dy = 0; dy < 10; ++dy) {
    for (int dx = 0; dx < 10; ++dx) {
      const int entry = (dy == 9 || dx == 9) ? n - 1 + 14 : (dy == 0 || dx == 0) ? n - 1 : n - 1 + 7;
      const auto c = last.At(game::WellX[1] + 10 * (column - 2) + dx, 10 * row - 12 + dy);
      ASSERT_EQ(c, (std::array<uint8_t, 3>{game::BlockColours[entry][0], game::BlockColours[entry][1],
                                          game::BlockColours[entry][2]}))
          << dx << "," << dy;
    }
  }
}

TEST_F(GameScenario, HoldingLeftMovesAtFrames0_7_11_15) {
  const int kFrames = 40;
  const auto h = Run("--until 8" + testsupport::FrameShots(6.45, kFrames, "f"),
                     "4 tap F1\n6.5 down LEFT\n7.4 up LEFT\n");
  ASSERT_EQ(h.status, 124) << h.err;
  const std::vector<ShotFrame> frames = Frames("f", kFrames);
  const auto left = [](const ShotFrame& f) { return LeftColumn(Blocks(f)); };
  const std::vector<int> moved = Changes(frames, left);
  // From spawn the piece can move until its leftmost block is in column 2.
  const int room = left(frames.front()) - 2;
  ASSERT_GE(room, 3);
  const std::vector<int> all = {0, 7, 11, 15};
  const std::vector<int> expected(all.begin(), all.begin() + std::min(room, 4));
  EXPECT_EQ(Offsets(moved), expected);
  for (int k : moved) EXPECT_EQ(left(frames[size_t(k)]), left(frames[size_t(k - 1)]) - 1);
  EXPECT_EQ(left(frames.back()), left(frames.front()) - int(expected.size()));
}

TEST_F(GameScenario, AHeldDropKeyDropsOnePieceButNotTheNext) {
  const int kFrames = 130;
  const auto h = Run("--until 9" + testsupport::FrameShots(6.0, kFrames, "f"),
                     "4 tap F1\n6.0 down DOWN\n8.9 up DOWN\n");
  ASSERT_EQ(h.status, 124) << h.err;
  const std::vector<ShotFrame> frames = Frames("f", kFrames);
  // The first piece goes down a row every 2 frames until it rests on the
  // floor; the next piece then appears at the top.
  size_t spawn = 0;
  for (size_t k = 1; k < frames.size() && spawn == 0; ++k)
    if (TopRow(Blocks(frames[k])) < TopRow(Blocks(frames[k - 1]))) spawn = k;
  ASSERT_GT(spawn, 0u);
  const std::vector<ShotFrame> dropping(frames.begin() + 2, frames.begin() + long(spawn) - 4);
  const std::vector<int> dropped = Changes(dropping, [](const ShotFrame& f) { return TopRow(Blocks(f)); });
  ASSERT_GE(dropped.size(), 6u);
  for (size_t i = 1; i < dropped.size(); ++i) EXPECT_EQ(dropped[i] - dropped[i - 1], 2) << i;
  const auto landed = Blocks(frames[spawn - 1]);
  EXPECT_GE(TopRow(landed), 17);
  // The new piece falls by gravity alone: 14 passes after the lock (it
  // shows from the second of them) and then every 14.
  const auto new_top = [&](const ShotFrame& f) {
    auto b = Blocks(f);
    for (const auto& rc : landed) b.erase(rc);
    return TopRow(b);
  };
  const std::vector<ShotFrame> after(frames.begin() + long(spawn) - 1, frames.end());
  const std::vector<int> fell = Changes(after, new_top);
  ASSERT_GE(fell.size(), 4u);
  EXPECT_EQ(fell[1] - fell[0], 13);  // fell[0] is the new piece appearing
  for (size_t i = 2; i < fell.size(); ++i) EXPECT_EQ(fell[i] - fell[i - 1], 14) << i;
}

TEST_F(GameScenario, ATopOutShowsTheGameOverPictureOverADimmedPaletteThenTheNameEntry) {
  const auto h = Run("--until 90 --shot 60=@/over.png --shot 63=@/entry.png --shot 67=@/menu.png",
                     "4 tap F1\n62 tap SPACE\n64 tap A\n65 tap ENTER\n70 tap ESC\n");
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_NE(h.out.find("Be well! / Norvalis 1995"), std::string::npos);
  const ShotFrame over = LoadFrame(dir_, "over.png");
  ASSERT_TRUE(over.ok);
  // The picture at (13, 45), pixel by pixel; its colours lie below 190 and
  // keep their brightness.
  for (int y = 0; y < testsupport::kGameOverHeight; ++y)
    for (int x = 0; x < testsupport::kGameOverWidth; ++x)
      ASSERT_EQ(testsupport::GameIndexOf(over.At(13 + x, 45 + y)), testsupport::GameOverPixel(x, y)) << x << "," << y;
  EXPECT_EQ(testsupport::GameIndexOf(over.At(5, 45)), testsupport::kBackdropColour);  // not dimmed
  // The blocks (entries 190..255) are at half brightness.
  int dimmed_blocks = 0;
  for (int r = 1; r <= 20; ++r) {
    for (int c = 2; c <= 11; ++c) {
      const int n = testsupport::CellColour(over, 1, r, c);
      if (n <= 0) continue;
      const auto face = over.At(game::WellX[1] + 10 * (c - 2) + 5, 10 * r - 12 + 5);
      if (r * 10 - 12 >= 45 && r * 10 - 12 < 45 + testsupport::kGameOverHeight) continue;
      EXPECT_EQ(face[0], game::BlockColours[n - 1 + 7][0] / 2);
      EXPECT_EQ(face[1], game::BlockColours[n - 1 + 7][1] / 2);
      ++dimmed_blocks;
    }
  }
  EXPECT_GT(dimmed_blocks, 10);
  // A block reached row 2.
  bool row_two = false;
  for (int c = 2; c <= 11; ++c) row_two = row_two || testsupport::CellColour(over, 1, 2, c) > 0;
  EXPECT_TRUE(row_two);
  // The score shown is the final one, the point of the last fall step
  // included: the one that goes into the table.
  const std::string score = testsupport::DigitsAt(over, 120, 47, 5);
  ASSERT_EQ(score.find('?'), std::string::npos) << score;

  // The name entry: the picture dimmed once more (a quarter of the game-over
  // palette) with the questions in colour 4.
  const ShotFrame entry = LoadFrame(dir_, "entry.png");
  ASSERT_TRUE(entry.ok);
  const auto p = testsupport::GameFixturePalette();
  const auto backdrop = entry.At(5, 100);
  EXPECT_EQ(backdrop[0], p[testsupport::kBackdropColour * 3] / 4);
  EXPECT_EQ(backdrop[1], p[testsupport::kBackdropColour * 3 + 1] / 4);
  int text = 0;
  for (int y = 70; y < 100; ++y)
    for (int x = 0; x < 320; ++x) text += entry.At(x, y) == std::array<uint8_t, 3>{27, 27, 45};
  EXPECT_GT(text, 40);

  // Back in the menu (its backdrop: colours 16 + x / 32 of the menu palette).
  const ShotFrame menu = LoadFrame(dir_, "menu.png");
  ASSERT_TRUE(menu.ok);
  const auto m = testsupport::FixtureMenuPalette();
  EXPECT_EQ(menu.At(10, 100), (std::array<uint8_t, 3>{m[16 * 3], m[16 * 3 + 1], m[16 * 3 + 2]}));
  // The name and the score are in the table the program saved at its end.
  const auto best = testsupport::HighScoreEntryOf(dir_.Read("pilemax.hsc"), 1);
  EXPECT_EQ(best.first, "A");
  EXPECT_EQ(best.second, std::stoi(score.substr(score.find_first_not_of(':'))));
}

TEST_F(GameScenario, EscAnsweredNGoesOnAndEscThenYReturnsToTheMenuWithoutTheNameEntry) {
  const std::vector<uint8_t> scores = testsupport::LowHighScoreFile();
  const auto h = Run("--until 30 --shot 6.9=@/before.png --shot 7.2=@/ask.png --shot 8.2=@/on.png "
                     "--shot 9.8=@/menu.png",
                     "4 tap F1\n7.0 tap ESC\n7.5 tap N\n8.5 tap ESC\n9.0 tap Y\n11 tap ESC\n");
  ASSERT_EQ(h.status, 0) << h.err;
  const ShotFrame before = LoadFrame(dir_, "before.png"), ask = LoadFrame(dir_, "ask.png"),
              on = LoadFrame(dir_, "on.png"), menu = LoadFrame(dir_, "menu.png");
  ASSERT_TRUE(before.ok && ask.ok && on.ok && menu.ok);
  const auto p = testsupport::GameFixturePalette();
  // The question: every colour but 0 at a third, the text in colour 4 at y = 96.
  const auto dim = ask.At(5, 100);
  EXPECT_EQ(dim[0], p[testsupport::kBackdropColour * 3] / 3);
  EXPECT_EQ(dim[1], p[testsupport::kBackdropColour * 3 + 1] / 3);
  int text = 0;
  for (int x = 0; x < 320; ++x) text += ask.At(x, 96) == std::array<uint8_t, 3>{27, 27, 45};
  EXPECT_GT(text, 20);
  EXPECT_EQ(Blocks(ask), Blocks(before));  // the game stood still while asking
  // N: the game goes on, the screen and palette as they were.
  EXPECT_EQ(testsupport::GameIndexOf(on.At(5, 100)), testsupport::kBackdropColour);
  EXPECT_GT(TopRow(Blocks(on)), TopRow(Blocks(before)));
  // Y: back to the menu, no name entry; the table is as it was.
  const auto m = testsupport::FixtureMenuPalette();
  EXPECT_EQ(menu.At(10, 100), (std::array<uint8_t, 3>{m[16 * 3], m[16 * 3 + 1], m[16 * 3 + 2]}));
  EXPECT_EQ(dir_.Read("pilemax.hsc"), scores);
}

}  // namespace
