#pragma once

#include <cstdint>

// The terrain: a flat, regular grid of `cols` x `rows` points, stored as a
// triangle mesh with two triangles per cell.

// One grid point: x is the column, y the height (always 0), z the row.
struct Vertex {
  float x;
  float y;
  float z;
};
static_assert(sizeof(Vertex) == 12, "vertices lie back to back, 12 bytes apart");

// cols * rows vertices, row by row: the point of column k in row j is
// vertexArray[j * cols + k]. Owned by the run; released with free().
extern Vertex* vertexArray;

// 6 * (cols - 1) * (rows - 1) vertex indices, six per cell, cells row by row.
// Owned by the run; released with free(). May be null when it has no entries.
extern std::uint32_t* indexList;

// Byte sizes of the two arrays for a grid of `cols` x `rows` points, computed
// without overflow; BuildGrid needs both below 2^32. Needs cols, rows >= 1.
std::uint64_t VertexArrayBytes(std::uint32_t cols, std::uint32_t rows);
std::uint64_t IndexListBytes(std::uint32_t cols, std::uint32_t rows);

// Allocates and fills vertexArray, then indexList. Needs cols, rows >= 1 and
// both byte sizes below 2^32. Returns 0 when both arrays are built; otherwise
// the byte size of the block that could not be allocated, with both pointers
// null and nothing held.
std::uint32_t BuildGrid(std::uint32_t cols, std::uint32_t rows);
