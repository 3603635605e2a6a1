// The 3 x 3 neighbourhood of a cell: which of its eight neighbours are open, as one byte.
#pragma once

#include <array>
#include <cstdint>

namespace maze::detail {

// One bit per neighbour, row by row and left to right, the cell itself left out. A pattern of
// these bits says which neighbours are open; a neighbour off the grid reads as closed. The four
// that share an edge with the cell, kUp, kDown, kLeft and kRight, are those it is joined to.
enum Neighbour : uint32_t {
  kUpLeft = 1,
  kUp = 2,
  kUpRight = 4,
  kLeft = 8,
  kRight = 16,
  kDownLeft = 32,
  kDown = 64,
  kDownRight = 128,
};

// For each pattern of open neighbours, those that the cell's opening makes unacceptable: in each
// of its four squares whose three other cells hold exactly one closed cell, that cell, which
// would complete the square. A neighbour off the grid counts as closed, so a square with one can
// only name that neighbour, and the caller masks those out.
inline constexpr std::array<uint8_t, 256> kDropped = [] {
  constexpr uint32_t kSquares[4][3] = {{kUp, kUpLeft, kLeft},
                                       {kUp, kUpRight, kRight},
                                       {kDown, kDownLeft, kLeft},
                                       {kDown, kDownRight, kRight}};
  std::array<uint8_t, 256> dropped{};
  for (uint32_t pattern = 0; pattern < 256; ++pattern) {
    uint32_t drop = 0;
    for (const auto& square : kSquares) {
      uint32_t closed = 0;
      int closedCount = 0;
      for (const uint32_t cell : square) {
        if ((pattern & cell) == 0) {
          closed = cell;
          ++closedCount;
        }
      }
      if (closedCount == 1) drop |= closed;
    }
    dropped[pattern] = static_cast<uint8_t>(drop);
  }
  return dropped;
}();

// For each pattern of open neighbours, the neighbours that the cell's opening joins, as bits
// 0 .. 3 in the order of the joins: up, down, left, right.
inline constexpr std::array<uint8_t, 256> kJoinedNeighbours = [] {
  std::array<uint8_t, 256> joined{};
  for (uint32_t pattern = 0; pattern < 256; ++pattern) {
    uint32_t bits = 0;
    int place = 0;
    for (const uint32_t neighbour : {kUp, kDown, kLeft, kRight})
      bits |= ((pattern & neighbour) != 0 ? 1u : 0u) << place++;
    joined[pattern] = static_cast<uint8_t>(bits);
  }
  return joined;
}();

// The neighbours of a cell at (row, col) that lie on a grid of rows x cols.
inline uint32_t onGrid(int32_t row, int32_t col, int32_t rows, int32_t cols) {
  uint32_t mask = 0xff;
  if (row == 0) mask &= ~uint32_t{kUpLeft | kUp | kUpRight};
  if (row == rows - 1) mask &= ~uint32_t{kDownLeft | kDown | kDownRight};
  if (col == 0) mask &= ~uint32_t{kUpLeft | kLeft | kDownLeft};
  if (col == cols - 1) mask &= ~uint32_t{kUpRight | kRight | kDownRight};
  return mask;
}

// The index steps from a cell to its neighbours on a grid of cols columns, in the order of the
// bits: step(n) is the step to the neighbour whose bit is 1 << n.
inline std::array<int32_t, 8> neighbourSteps(int32_t cols) {
  return {-cols - 1, -cols, -cols + 1, -1, 1, cols - 1, cols, cols + 1};
}

}  // namespace maze::detail
