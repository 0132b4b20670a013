#pragma once

#include <cstdint>
#include <vector>

// The outlines of regions on a grid of pieces, so that a region of many
// pieces is drawn as one shape: no seam between pieces that touch, and a
// file that grows with the regions' edges, not with their pieces. Private to
// the picture's files.

// A grid of `columns` x `rows` pieces (both 1 or more), each holding a value,
// row by row: values[row * columns + column].
struct PieceGrid {
  std::uint32_t columns = 0, rows = 0;
  std::vector<std::uint8_t> values;
};

// A corner of the pieces: column 0 to columns, row 0 to rows.
struct PieceCorner {
  std::uint32_t column, row;
};

// A closed outline around pieces of one value, walked with them on its left
// (x to the right, rows downwards): anticlockwise on the screen around a
// region, clockwise around a hole in it, so that filling every loop of a
// value by the nonzero rule fills exactly its pieces. `corners` holds the
// points where the outline turns, each once, the first not repeated at the end;
// consecutive corners differ in their column or in their row, never in both.
struct OutlineLoop {
  std::uint8_t value;
  std::vector<PieceCorner> corners;
};

// Every loop of every value in `grid`, values of the pieces that touch only at
// a corner kept apart. Needs values.size() == columns * rows.
std::vector<OutlineLoop> OutlineRegions(const PieceGrid& grid);
