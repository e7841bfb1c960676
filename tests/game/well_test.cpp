// The wells and pieces: set-up, turns, collision limits, the next-piece
// draw, and the clipped drawing of pieces, previews and wells.
#include <gtest/gtest.h>

#include <set>

#include "assets/options.h"
#include "game/game_fixture.h"
#include "game/well.h"
#include "pc/pc.h"

namespace {

using game::PieceMatrix;
using game::PieceTable;

// The cells holding a block, as (row, column) pairs counted from 1.
std::set<std::pair<int, int>> Blocks(const PieceMatrix& m) {
  std::set<std::pair<int, int>> s;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c)
      if (m.At(r, c) != 0) s.emplace(r, c);
  return s;
}

TEST(Wells, ResetGivesEmptyInteriorWithWallsAndFloor) {
  testsupport::ResetProgramState(1);
  game::Wells[1].At(5, 5) = 3;
  game::Wells[2].At(21, 4) = 0;
  game::ResetWells();
  for (int p = 1; p <= 2; ++p) {
    const std::string expected_row = "1..........1\n";
    std::string expected;
    for (int r = 0; r < 20; ++r) expected += expected_row;
    for (int r = 0; r < 4; ++r) expected += "111111111111\n";
    EXPECT_EQ(testsupport::WellText(game::Wells[p]), expected) << p;
  }
}

TEST(Pieces, SpawnPositionIsFreeForEveryPieceInEveryOrientation) {
  testsupport::ResetProgramState(1);
  for (int n = 1; n <= 7; ++n) {
    PieceMatrix m = PieceTable[n];
    for (int turn = 0; turn < 4; ++turn) {
      EXPECT_FALSE(game::PieceCollides(5, 1, m, 1)) << "piece " << n << " turn " << turn;
      EXPECT_FALSE(game::PieceCollides(5, 1, m, 2)) << "piece " << n << " turn " << turn;
      game::RotateCounterClockwise(m);
    }
  }
}

TEST(Pieces, TurnsUndoEachOtherAndFourTurnsAreIdentity) {
  for (int n = 1; n <= 7; ++n) {
    PieceMatrix m = PieceTable[n];
    PieceMatrix turned = m;
    game::RotateCounterClockwise(turned);
    game::RotateClockwise(turned);
    EXPECT_EQ(turned, m) << n;
    for (int i = 0; i < 4; ++i) game::RotateCounterClockwise(turned);
    EXPECT_EQ(turned, m) << n;
  }
  PieceMatrix o = PieceTable[7];
  game::RotateCounterClockwise(o);
  EXPECT_EQ(o, PieceTable[7]);
  game::RotateClockwise(o);
  EXPECT_EQ(o, PieceTable[7]);
}

TEST(Pieces, CounterClockwiseTurnOfTPointsItsStemLeft) {
  PieceMatrix t = PieceTable[6];
  game::RotateCounterClockwise(t);
  EXPECT_EQ(Blocks(t), (std::set<std::pair<int, int>>{{2, 3}, {3, 2}, {3, 3}, {4, 3}}));
  for (const auto& [r, c] : Blocks(t)) EXPECT_EQ(t.At(r, c), 6);
}

TEST(Pieces, IPiecePassesThroughRowThreeColumnThreeRowTwoColumnTwo) {
  PieceMatrix m = PieceTable[3];
  const std::set<std::pair<int, int>> expected[4] = {
      {{3, 1}, {3, 2}, {3, 3}, {3, 4}},
      {{1, 3}, {2, 3}, {3, 3}, {4, 3}},
      {{2, 1}, {2, 2}, {2, 3}, {2, 4}},
      {{1, 2}, {2, 2}, {3, 2}, {4, 2}},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Blocks(m), expected[i]) << i;
    game::RotateCounterClockwise(m);
  }
}

TEST(Pieces, ColumnLimitsOfTheIPiece) {
  testsupport::ResetProgramState(1);
  PieceMatrix horizontal = PieceTable[3];
  PieceMatrix vertical = horizontal;
  game::RotateCounterClockwise(vertical);  // matrix column 3
  struct Case {
    const PieceMatrix* m;
    uint8_t x;
    bool collides;
  };
  const Case cases[] = {
      {&vertical, 0, false},    {&vertical, 9, false},    {&vertical, 10, true},
      {&horizontal, 2, false},  {&horizontal, 1, true},   {&horizontal, 8, false},
      {&horizontal, 9, true},   {&horizontal, 0, true},   // column 0 counts as occupied
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game::PieceCollides(c.x, 5, *c.m, 1), c.collides)
        << (c.m == &vertical ? "vertical" : "horizontal") << " at " << int(c.x);
  }
  // A vertical I piece stands on the floor at row 17 (blocks on rows 17..20).
  EXPECT_FALSE(game::PieceCollides(3, 17, vertical, 1));
  EXPECT_TRUE(game::PieceCollides(3, 18, vertical, 1));
}

TEST(Pieces, CollisionSeesOnlyTheTestedPlayersWellAndOnlyFilledMatrixCells) {
  testsupport::ResetProgramState(2);
  game::Wells[2].At(3, 6) = 4;
  const PieceMatrix& t = PieceTable[6];  // blocks at (2, 2), (3, 1..3)
  EXPECT_FALSE(game::PieceCollides(5, 1, t, 1));
  EXPECT_TRUE(game::PieceCollides(5, 1, t, 2));
  game::Wells[2].At(3, 6) = 0;
  game::Wells[2].At(1, 5) = 4;  // under an empty matrix cell
  EXPECT_FALSE(game::PieceCollides(5, 1, t, 2));
}

TEST(Pieces, PlaceWritesTheBlocksOverWhateverWasThere) {
  testsupport::ResetProgramState(1);
  game::Wells[1].At(19, 4) = 2;
  game::PlacePiece(3, 17, PieceTable[4], 1);  // S: (2, 2), (2, 3), (3, 1), (3, 2)
  EXPECT_EQ(game::Wells[1].At(18, 4), 4);
  EXPECT_EQ(game::Wells[1].At(18, 5), 4);
  EXPECT_EQ(game::Wells[1].At(19, 3), 4);
  EXPECT_EQ(game::Wells[1].At(19, 4), 4);
  EXPECT_EQ(game::Wells[1].At(19, 5), 0);
  EXPECT_EQ(game::Wells[2].At(19, 4), 0);
}

TEST(NextPiece, NeverFiveEqualPiecesInARowButFourDoOccur) {
  testsupport::GameRun run;
  int longest = 0;
  std::vector<int> runs(6, 0);
  run.Go([&] {
    for (uint32_t seed : {1u, 77u, 4242u}) {
      testsupport::ResetProgramState(1);
      pc::RandSeed = seed;
      game::Players[1].Next = uint8_t(pc::Random(7) + 1);
      int previous = 0, length = 0;
      for (int i = 0; i < 20000; ++i) {
        game::NextPiece(1);
        int current = 0;
        for (int n = 1; n <= 7; ++n)
          if (game::Players[1].Current == PieceTable[n]) current = n;
        ASSERT_NE(current, 0);
        length = current == previous ? length + 1 : 1;
        previous = current;
        if (length > longest) longest = length;
        if (length < 6) ++runs[size_t(length)];
        EXPECT_EQ(game::Players[1].Column, 5);
        EXPECT_EQ(game::Players[1].Row, 1);
      }
    }
  });
  EXPECT_EQ(longest, 4);
  EXPECT_GT(runs[4], 0);
}

TEST(NextPiece, PreviewBoxShowsTheNextPieceOrStaysEmptyWhenSwitchedOff) {
  for (uint8_t preview : {uint8_t(1), uint8_t(0)}) {
    testsupport::GameRun run;
    std::vector<uint8_t> screen;
    uint8_t next = 0;
    run.Go([&] {
      testsupport::ResetProgramState(2);
      assets::ShowPreview = preview;
      pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
      game::Players[2].Next = 3;
      game::NextPiece(2);
      next = game::Players[2].Next;
      screen = testsupport::ReadScreen();
    });
    // The box of player 2: x = 164..193, y = 84..105, cleared to 0 apart
    // from the next piece in 5 x 5 blocks from (173, 84).
    std::set<std::pair<int, int>> cells;
    for (const auto& rc : Blocks(PieceTable[next])) cells.insert(rc);
    for (int y = 80; y < 110; ++y) {
      for (int x = 160; x < 200; ++x) {
        const uint8_t v = testsupport::Pixel(screen, x, y);
        const bool in_box = x >= 164 && x < 194 && y >= 84 && y < 106;
        if (!in_box) {
          ASSERT_EQ(v, 0x33) << x << "," << y;
          continue;
        }
        const int c = (x - 173) / 5 + 1, r = (y - 84) / 5 + 1;
        const bool block = preview != 0 && x >= 173 && y < 104 && cells.count({r, c}) != 0;
        if (!block) {
          ASSERT_EQ(v, 0) << x << "," << y << " preview " << int(preview);
          continue;
        }
        const int sx = (x - 173) % 5, sy = (y - 84) % 5;
        ASSERT_EQ(v, uint8_t(game::PreviewSprite[sy][sx] + next)) << x << "," << y;
      }
    }
  }
}

// The screen after `draw` on a screen filled with 0x33.
std::vector<uint8_t> Drawn(const std::function<void()>& draw) {
  testsupport::GameRun run;
  std::vector<uint8_t> screen;
  run.Go([&] {
    pc::MemFill(pc::Far{0xA000, 0}, 0x33, 64000);
    draw();
    screen = testsupport::ReadScreen();
  });
  return screen;
}

TEST(Drawing, BlockSpritesEdgesAndFace) {
  // Colour number n: edge 190 + n, face 197 + n, dark edge 204 + n.
  const auto screen = Drawn([] { game::DrawPiece(100, 50, PieceTable[7], game::BlockSprite); });
  // O piece: blocks at matrix (2, 2), (2, 3), (3, 2), (3, 3): x 110..129, y 60..79.
  EXPECT_EQ(testsupport::Pixel(screen, 110, 60), 197);
  EXPECT_EQ(testsupport::Pixel(screen, 118, 60), 197);
  EXPECT_EQ(testsupport::Pixel(screen, 119, 60), 211);
  EXPECT_EQ(testsupport::Pixel(screen, 111, 61), 204);
  EXPECT_EQ(testsupport::Pixel(screen, 110, 69), 211);
  EXPECT_EQ(testsupport::Pixel(screen, 109, 60), 0x33);
  EXPECT_EQ(testsupport::Pixel(screen, 130, 60), 0x33);
  int painted = 0;
  for (uint8_t v : screen) painted += v != 0x33;
  EXPECT_EQ(painted, 400);
}

TEST(Drawing, PieceAtRowOneIsClippedToItsLowerEightRows) {
  // A piece at row 1 is drawn from y = 10 x 1 - 12 = -2. The vertical I
  // piece (matrix column 3) has a block in every matrix row.
  const int16_t x = game::PiecePixelX(1, 5);
  PieceMatrix m = PieceTable[3];
  game::RotateCounterClockwise(m);
  const auto screen = Drawn([&] { game::DrawPiece(x, game::PiecePixelY(1), m, game::BlockSprite); });
  // Matrix row 1 shows sprite rows 3..10 on screen rows 0..7; row 2 starts at 8.
  const int left = x + 20;
  for (int y = 0; y < 8; ++y)
    for (int k = 0; k < 10; ++k)
      ASSERT_EQ(testsupport::Pixel(screen, left + k, y), uint8_t(game::BlockSprite[y + 2][k] + 3)) << k << "," << y;
  for (int y = 8; y < 38; ++y)
    for (int k = 0; k < 10; ++k)
      ASSERT_EQ(testsupport::Pixel(screen, left + k, y), uint8_t(game::BlockSprite[(y - 8) % 10][k] + 3)) << k << "," << y;
  int painted = 0;
  for (uint8_t v : screen) painted += v != 0x33;
  EXPECT_EQ(painted, 80 + 3 * 100);

  const auto none = Drawn([&] { game::DrawPiece(x, -10, PieceTable[6], game::BlockSprite); });
  const auto none_erased = Drawn([&] { game::ErasePiece(x, -12, PieceTable[6]); });
  for (size_t i = 0; i < none.size(); ++i) {
    ASSERT_EQ(none[i], 0x33) << i;
    ASSERT_EQ(none_erased[i], 0x33) << i;
  }
}

TEST(Drawing, EraseClipsLikeDrawAndPaintsColourZero) {
  const auto screen = Drawn([] { game::ErasePiece(40, -5, PieceTable[3]); });  // I in row 3: y = 15..24
  int erased = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (testsupport::Pixel(screen, x, y) == 0) {
        ++erased;
        EXPECT_TRUE(x >= 40 && x < 80 && y >= 15 && y < 25) << x << "," << y;
      }
  EXPECT_EQ(erased, 400);
  // A block in matrix row 1 at y = -5 shows its lower 5 rows.
  PieceMatrix top{};
  top.At(1, 1) = 2;
  top.At(2, 1) = 2;
  const auto clipped = Drawn([&] { game::ErasePiece(0, -5, top); });
  int zero = 0;
  for (uint8_t v : clipped) zero += v == 0;
  EXPECT_EQ(zero, 50 + 100);
  EXPECT_EQ(testsupport::Pixel(clipped, 0, 14), 0);
  EXPECT_EQ(testsupport::Pixel(clipped, 0, 15), 0x33);
}

TEST(Drawing, EmptyWellPaintsItsInteriorInColourZero) {
  for (int p = 1; p <= 2; ++p) {
    const auto screen = Drawn([&] {
      game::ResetWells();
      game::DrawWell(game::WellX[p], -2, game::Wells[p], game::BlockSprite);
    });
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= game::WellX[p] && x <= game::WellX[p] + 99 && y <= 197;
        ASSERT_EQ(testsupport::Pixel(screen, x, y), inside ? 0 : 0x33) << p << ": " << x << "," << y;
      }
    }
  }
}

TEST(Drawing, WellCellsLandOnTheirSquares) {
  const auto screen = Drawn([] {
    game::ResetWells();
    game::Wells[2].At(1, 2) = 5;
    game::Wells[2].At(20, 11) = 2;
    game::Wells[2].At(10, 6) = 7;
    game::DrawWell(game::WellX[2], -2, game::Wells[2], game::BlockSprite);
  });
  // Cell (r, c) at (WellX + 10 (c - 2), 10 r - 12); row 1 shows sprite rows 3..10.
  EXPECT_EQ(testsupport::Pixel(screen, 207, 0), uint8_t(game::BlockSprite[2][0] + 5));
  EXPECT_EQ(testsupport::Pixel(screen, 216, 7), uint8_t(game::BlockSprite[9][9] + 5));
  EXPECT_EQ(testsupport::Pixel(screen, 297, 188), uint8_t(game::BlockSprite[0][0] + 2));
  EXPECT_EQ(testsupport::Pixel(screen, 306, 197), uint8_t(game::BlockSprite[9][9] + 2));
  EXPECT_EQ(testsupport::Pixel(screen, 247 + 4, 88 + 4), uint8_t(game::BlockSprite[4][4] + 7));
  EXPECT_EQ(testsupport::Pixel(screen, 246, 88), 0);
}

TEST(Drawing, PreviewPieceUsesFivePixelBlocks) {
  const auto screen = Drawn([] { game::DrawPreviewPiece(10, 10, PieceTable[1], game::PreviewSprite); });
  // L: (2, 3), (3, 1), (3, 2), (3, 3).
  EXPECT_EQ(testsupport::Pixel(screen, 20, 15), uint8_t(game::PreviewSprite[0][0] + 1));
  EXPECT_EQ(testsupport::Pixel(screen, 24, 19), uint8_t(game::PreviewSprite[4][4] + 1));
  EXPECT_EQ(testsupport::Pixel(screen, 10, 20), uint8_t(game::PreviewSprite[0][0] + 1));
  EXPECT_EQ(testsupport::Pixel(screen, 11, 21), 198);
  int painted = 0;
  for (uint8_t v : screen) painted += v != 0x33;
  EXPECT_EQ(painted, 100);
}

}  // namespace
