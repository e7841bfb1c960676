#include "game/well.h"

#include <cstring>

#include "assets/options.h"
#include "pc/pc.h"
#include "video/vga13.h"

namespace game {

namespace {

// Builds a matrix from four text rows: 'X' holds the piece number.
constexpr PieceMatrix Shape(uint8_t n, const char* r1, const char* r2, const char* r3, const char* r4) {
  PieceMatrix m{};
  const char* rows[4] = {r1, r2, r3, r4};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.Cells[r][c] = rows[r][c] == 'X' ? n : 0;
  return m;
}

constexpr uint16_t kScreen = video::kScreenSegment;

// The address of pixel (x, y) as the program computes it: 16-bit
// arithmetic in the A000h window.
uint16_t Offset(int16_t x, int16_t y) { return uint16_t(uint16_t(y) * video::kScreenWidth + uint16_t(x)); }

// One 10 x 10 square at (x, y) with its top `skip` rows cut off and `rows`
// rows shown: sprite rows skip..skip + rows - 1 plus `value`, or colour 0
// when `sprite` is null.
void PutSquare(int16_t x, int16_t y, int skip, int rows, const uint8_t (*sprite)[10], uint8_t value) {
  uint16_t offset = Offset(x, y);
  for (int r = 0; r < rows; ++r) {
    if (sprite == nullptr) {
      pc::MemFill(pc::Far{kScreen, offset}, 0, 10);
    } else {
      uint8_t line[10];
      for (int c = 0; c < 10; ++c) line[c] = uint8_t(sprite[skip + r][c] + value);
      pc::MemWrite(pc::Far{kScreen, offset}, line, 10);
    }
    offset = uint16_t(offset + video::kScreenWidth);
  }
}

// DrawPiece and ErasePiece: the same walk over the matrix, with the top
// edge clipped; a null sprite erases.
void PaintPiece(int16_t x, int16_t y, const PieceMatrix& m, const uint8_t (*sprite)[10]) {
  int rows = 10;
  int skip = 0;
  if (y < 0) {
    if (y <= -10) return;
    rows = 10 + y;
    skip = -y;
    y = 0;
  }
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const uint8_t v = m.At(r, c);
      if (v != 0) PutSquare(int16_t(x + 10 * (c - 1)), y, skip, rows, sprite, v);
    }
    y = int16_t(y + rows);
    rows = 10;
    skip = 0;
  }
}

}  // namespace

const PieceMatrix PieceTable[kPieceCount + 1] = {
    Shape(0, "....", "....", "....", "...."),
    Shape(1, "....", "..X.", "XXX.", "...."),  // L
    Shape(2, "....", ".X..", ".XXX", "...."),  // J
    Shape(3, "....", "....", "XXXX", "...."),  // I
    Shape(4, "....", ".XX.", "XX..", "...."),  // S
    Shape(5, "....", ".XX.", "..XX", "...."),  // Z
    Shape(6, "....", ".X..", "XXX.", "...."),  // T
    Shape(7, "....", ".XX.", ".XX.", "...."),  // O
};

// Hues red, green, blue, magenta, cyan, yellow, white at 63, 43 and 23,
// then black.
const uint8_t BlockColours[22][3] = {
    {63, 0, 0},  {0, 63, 0},  {0, 0, 63},  {63, 0, 63}, {0, 63, 63}, {63, 63, 0}, {63, 63, 63},
    {43, 0, 0},  {0, 43, 0},  {0, 0, 43},  {43, 0, 43}, {0, 43, 43}, {43, 43, 0}, {43, 43, 43},
    {23, 0, 0},  {0, 23, 0},  {0, 0, 23},  {23, 0, 23}, {0, 23, 23}, {23, 23, 0}, {23, 23, 23},
    {0, 0, 0},
};

// Top and left edge BEh (intensity 63 once the colour number is added),
// face C5h (43), bottom and right edge CCh (23).
const uint8_t BlockSprite[10][10] = {
    {0xBE, 0xBE, 0xBE, 0xBE, 0xBE, 0xBE, 0xBE, 0xBE, 0xBE, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
};
const uint8_t PreviewSprite[5][5] = {
    {0xBE, 0xBE, 0xBE, 0xBE, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xBE, 0xC5, 0xC5, 0xC5, 0xCC},
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
};

PlayerState Players[3];
Well Wells[3];

void ResetWells() {
  for (int p = 1; p <= 2; ++p) {
    Well& w = Wells[p];
    for (int row = 1; row <= kInteriorRows; ++row)
      for (int column = 1; column <= kWellColumns; ++column) w.At(row, column) = 0;
    for (int row = kInteriorRows + 1; row <= kWellRows; ++row)
      for (int column = 1; column <= kWellColumns; ++column) w.At(row, column) = 1;
    for (int row = 1; row <= kInteriorRows; ++row) {
      w.At(row, 1) = 1;
      w.At(row, kWellColumns) = 1;
    }
  }
}

void RotateCounterClockwise(PieceMatrix& m) {
  const PieceMatrix old = m;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) m.At(i, j) = old.At(j, 5 - i);
}

void RotateClockwise(PieceMatrix& m) {
  const PieceMatrix old = m;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) m.At(i, j) = old.At(5 - j, i);
}

bool PieceCollides(uint8_t x, uint8_t y, const PieceMatrix& m, uint8_t player) {
  const Well& w = Wells[player == 2 ? 2 : 1];
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      if (m.At(r, c) == 0) continue;
      const int row = y + r - 1;
      const int column = x + c - 1;
      if (row < 1 || row > kWellRows || column < 1 || column > kWellColumns) return true;
      if (w.At(row, column) != 0) return true;
    }
  }
  return false;
}

void PlacePiece(uint8_t x, uint8_t y, const PieceMatrix& m, uint8_t player) {
  Well& w = Wells[player == 2 ? 2 : 1];
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const uint8_t v = m.At(r, c);
      if (v == 0) continue;
      const int row = y + r - 1;
      const int column = x + c - 1;
      // A block can only lie outside the grid if the piece stood there,
      // which the collision test never allows; such a block is dropped.
      if (row < 1 || row > kWellRows || column < 1 || column > kWellColumns) continue;
      w.At(row, column) = v;
    }
  }
}

void NextPiece(uint8_t player) {
  PlayerState& s = Players[player == 2 ? 2 : 1];
  const uint8_t next = s.Next >= 1 && s.Next <= kPieceCount ? s.Next : 1;
  s.Current = PieceTable[next];
  const uint8_t old = s.Next;
  do {
    s.Next = uint8_t(pc::Random(kPieceCount) + 1);
    if (s.Next == old) {
      ++s.RepeatCount;
    } else {
      s.RepeatCount = 0;
    }
  } while (s.RepeatCount >= 4);
  s.Column = 5;
  s.Row = 1;
  s.PreviousColumn = 5;
  s.PreviousRow = 1;
  s.Landed = 0;
  s.FallCounter = 0;
  const uint16_t px = uint16_t(PreviewX[player == 2 ? 2 : 1]);
  video::FillRect(px, kPreviewY, uint16_t(px + 30), uint16_t(kPreviewY + 22), 0);
  if (assets::ShowPreview != 0) DrawPreviewPiece(int16_t(px + 9), int16_t(kPreviewY), PieceTable[s.Next], PreviewSprite);
}

void DrawPiece(int16_t x, int16_t y, const PieceMatrix& m, const uint8_t (&sprite)[10][10]) { PaintPiece(x, y, m, sprite); }

void ErasePiece(int16_t x, int16_t y, const PieceMatrix& m) { PaintPiece(x, y, m, nullptr); }

void DrawPreviewPiece(int16_t x, int16_t y, const PieceMatrix& m, const uint8_t (&sprite)[5][5]) {
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const uint8_t v = m.At(r, c);
      if (v == 0) continue;
      uint16_t offset = Offset(int16_t(x + 5 * (c - 1)), int16_t(y + 5 * (r - 1)));
      for (int sr = 0; sr < 5; ++sr) {
        uint8_t line[5];
        for (int sc = 0; sc < 5; ++sc) line[sc] = uint8_t(sprite[sr][sc] + v);
        pc::MemWrite(pc::Far{kScreen, offset}, line, 5);
        offset = uint16_t(offset + video::kScreenWidth);
      }
    }
  }
}

void DrawWell(int16_t x, int16_t y, const Well& well, const uint8_t (&sprite)[10][10]) {
  for (int row = 1; row <= kInteriorRows; ++row) {
    int16_t top = int16_t(y + 10 * (row - 1));
    int rows = 10;
    int skip = 0;
    if (top < 0) {
      if (top <= -10) continue;
      rows = 10 + top;
      skip = -top;
      top = 0;
    }
    for (int column = 2; column <= kWellColumns - 1; ++column) {
      const uint8_t v = well.At(row, column);
      PutSquare(int16_t(x + 10 * (column - 2)), top, skip, rows, v != 0 ? sprite : nullptr, v);
    }
  }
}

}  // namespace game
