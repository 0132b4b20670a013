#include "picture/plan/region_outline.h"

#include <cassert>
#include <cstddef>

namespace {

// The four directions along the pieces' edges, clockwise on the screen: a
// turn to the left is one step back, a turn to the right one step on.
enum Direction { kRight = 0, kDown = 1, kLeft = 2, kUp = 3 };
constexpr int kStepColumn[4] = {1, 0, -1, 0};
constexpr int kStepRow[4] = {0, 1, 0, -1};

// What lies beyond the grid: no value of its own.
constexpr int kOutside = -1;

struct Tracer {
  const PieceGrid& grid;
  std::vector<std::uint8_t> walked;  // a bit for each direction, for each corner point

  int ValueAt(std::int64_t column, std::int64_t row) const {
    if (column < 0 || row < 0 || column >= grid.columns || row >= grid.rows) return kOutside;
    return grid
        .values[static_cast<std::size_t>(row) * grid.columns + static_cast<std::size_t>(column)];
  }

  // The pieces on the left and on the right of the edge from corner (column,
  // row) in direction `d`.
  void Sides(std::int64_t column, std::int64_t row, int d, int* left, int* right) const {
    switch (d) {
      case kRight:
        *left = ValueAt(column, row - 1);
        *right = ValueAt(column, row);
        break;
      case kDown:
        *left = ValueAt(column, row);
        *right = ValueAt(column - 1, row);
        break;
      case kLeft:
        *left = ValueAt(column - 1, row);
        *right = ValueAt(column - 1, row - 1);
        break;
      default:
        *left = ValueAt(column - 1, row - 1);
        *right = ValueAt(column, row - 1);
        break;
    }
  }

  // Whether the edge from (column, row) in direction `d` bounds `value` on its left.
  bool Bounds(std::int64_t column, std::int64_t row, int d, int value) const {
    int left = 0, right = 0;
    Sides(column, row, d, &left, &right);
    return left == value && right != value;
  }

  std::size_t CornerIndex(std::int64_t column, std::int64_t row) const {
    return static_cast<std::size_t>(row) * (grid.columns + 1) + static_cast<std::size_t>(column);
  }

  // Walks the loop of `value` from the edge right from (column, row), marking
  // its edges walked: at each corner the leftmost turn that keeps the value on
  // the left, so that pieces meeting at a corner only stay in loops of their own.
  OutlineLoop Trace(std::int64_t column, std::int64_t row, int value) {
    OutlineLoop loop{static_cast<std::uint8_t>(value), {}};
    const std::int64_t startColumn = column, startRow = row;
    int d = kRight;
    do {
      walked[CornerIndex(column, row)] |= static_cast<std::uint8_t>(1u << d);
      column += kStepColumn[d];
      row += kStepRow[d];
      int next = (d + 3) % 4;
      while (!Bounds(column, row, next, value)) {
        next = (next + 1) % 4;
        assert(next != (d + 3) % 4 && "every corner of a loop has a way on");
      }
      if (next != d) {
        loop.corners.push_back(
            {static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)});
      }
      d = next;
    } while (column != startColumn || row != startRow || d != kRight);
    return loop;
  }
};

}  // namespace

std::vector<OutlineLoop> OutlineRegions(const PieceGrid& grid) {
  assert(grid.columns >= 1 && grid.rows >= 1 &&
         grid.values.size() == std::size_t{grid.columns} * grid.rows);
  Tracer tracer{grid, std::vector<std::uint8_t>(std::size_t{grid.columns + 1} * (grid.rows + 1))};
  std::vector<OutlineLoop> loops;
  // Every loop runs right along some edge (it comes back to where it began),
  // so the edges across are where loops are found.
  for (std::int64_t row = 0; row <= grid.rows; ++row) {
    for (std::int64_t column = 0; column < grid.columns; ++column) {
      int left = 0, right = 0;
      tracer.Sides(column, row, kRight, &left, &right);
      if (left == right || left == kOutside) continue;
      if ((tracer.walked[tracer.CornerIndex(column, row)] & (1u << kRight)) != 0) continue;
      loops.push_back(tracer.Trace(column, row, left));
    }
  }
  return loops;
}
