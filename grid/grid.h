#pragma once

#include <cstdint>

// The terrain: a flat, regular grid of `cols` x `rows` points, stored as a
// triangle mesh with two triangles per cell.

// One grid point: x is the column, y the height (0 on a flat grid), z the row.
struct Vertex {
  float x;
  float y;
  float z;
};
static_assert(sizeof(Vertex) == 12, "vertices lie back to back, 12 bytes apart");

// cols * rows vertices, row by row: the point of column k in row j is
// vertexArray[VertexIndex(cols, j, k)]. Built by BuildGrid, released by ReleaseGrid.
extern Vertex* vertexArray;

// 6 * (cols - 1) * (rows - 1) vertex indices, six per cell, cells row by row.
// Built by BuildGrid, released by ReleaseGrid. May be null when it has no entries.
extern std::uint32_t* indexList;

// The grid's points: `cols` across (the width in cells + 1), `rows` down.
struct GridSize {
  std::uint32_t cols;
  std::uint32_t rows;
};

// The program's byte counts are 32-bit: each of the grid's arrays stays below this.
constexpr std::uint64_t kArrayByteLimit = std::uint64_t{1} << 32;

// The index of the point of `column` in `row` of a grid `cols` points wide:
// rows one after the other, points along a row one after the other.
constexpr std::uint32_t VertexIndex(std::uint32_t cols, std::uint32_t row, std::uint32_t column) {
  return row * cols + column;
}

// The six indices of the cell whose lowest corner is point `a` of a grid
// `cols` points wide, as the index list holds them: its triangles
// (a, a + cols, a + 1) and (a + cols, a + cols + 1, a + 1), the diagonal
// from column + 1, row to column, row + 1.
struct CellIndices {
  std::uint32_t index[6];
};
constexpr CellIndices CellIndicesAt(std::uint32_t cols, std::uint32_t a) {
  return CellIndices{{a, a + cols, a + 1, a + cols, a + cols + 1, a + 1}};
}

// Where cell (row, column) of a grid `cols` points wide starts in the index
// list: six indices a cell, the cells row by row, cols - 1 of them a row.
constexpr std::uint64_t CellPlace(std::uint32_t cols, std::uint32_t row, std::uint32_t column) {
  return 6 * (std::uint64_t{row} * (cols - 1) + column);
}

// Byte sizes of the two arrays for a grid of `cols` x `rows` points, computed
// without overflow; BuildGrid needs both below kArrayByteLimit. Needs cols, rows >= 1.
std::uint64_t VertexArrayBytes(std::uint32_t cols, std::uint32_t rows);
std::uint64_t IndexListBytes(std::uint32_t cols, std::uint32_t rows);

// The most rows a grid `cols` points wide can have with both arrays below
// kArrayByteLimit. Needs cols >= 2.
std::uint32_t MaxRows(std::uint32_t cols);

// Allocates vertexArray, then indexList, then fills both. Needs cols, rows >= 1 and
// both byte sizes below 2^32. Returns 0 when both arrays are built; otherwise
// the byte size of the block that could not be allocated, with both pointers
// null and nothing held.
std::uint32_t BuildGrid(std::uint32_t cols, std::uint32_t rows);

// The heights a grid is laid over, as whoever read them holds them: `width` x
// `height` samples, row by row from the north, each row from the west (sample
// (i, j) is samples[j * width + i]), every one finite. The grid only reads them.
struct HeightSamples {
  std::uint32_t width;
  std::uint32_t height;
  const float* samples;
};

// Whoever reads the heights of a grid's rows as BuildGridOver lays them, while
// they are at hand: see(context, row, heights) is called once a row, from row 0
// down, with the row's cols heights (its points' y, west to east), which stay
// valid for the call only.
struct RowHeightsReader {
  void (*see)(void* context, std::uint32_t row, const float* heights);
  void* context;
};

// Builds the grid as BuildGrid does, with each point's y taken from `map` laid
// over the whole grid, times `scale`: point (column c, row r) samples the map at
// u = c * (W - 1) / (cols - 1), v = r * (H - 1) / (rows - 1) (v = (H - 1) / 2 for
// a grid of one row) by bilinear interpolation of the four samples around it; a
// height of -0 is stored as 0. Hands each row's heights to `reader` when it is
// not null. Needs cols >= 2, the sizes BuildGrid needs, a map of at least 2 x 2
// samples, and a scale > 0 under which the map's heights fit a float. Takes both
// arrays before it lays a point, as BuildGrid does; returns as BuildGrid does
// (`reader` then sees no row when a block could not be had), and throws std::bad_alloc when the
// little memory it takes beside the arrays (a map position and a height per column) cannot be had.
std::uint32_t BuildGridOver(std::uint32_t cols, std::uint32_t rows, const HeightSamples& map,
                            double scale, const RowHeightsReader* reader = nullptr);

// Frees vertexArray and indexList and clears the pointers; either may not have been built.
void ReleaseGrid();
