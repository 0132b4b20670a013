#pragma once

#include <cstdint>
#include <vector>

#include "lod/camera.h"
#include "lod/selection.h"
#include "quadtree/quadtree.h"

// The mesh a selection draws, as an engine would take it: each drawn quarter's
// grid points at its node's stride, welded (two quarters that share a point
// share its vertex), heights morphed and then stitched, so that no crack and
// no T-junction shows where patches of different levels meet.
//
// A quarter of a node of level l spans 2 x 2H/W cells of stride s(l) =
// 2^(d - l) grid cells, W and H the grid's width and height in cells: it lies
// on its node's stride only where 4H/W is even (MeshTakesGrid). Each cell is
// two triangles with the grid's own diagonal (grid.h, CellIndicesAt), counter-
// clockwise seen from above (+y up, x the column, z the row). Along a
// quarter's edge that a finer drawn quarter meets, the triangle on that edge
// is split into a fan at every finer vertex on it. Every number is computed in
// double, without fused multiply-adds, with +, -, *, / and std::sqrt only, so
// that every platform builds the same mesh.

// True for a grid of `size` that a mesh is defined on: one row (no cells), or
// a height that is a multiple of half the width (4H/W even).
bool MeshTakesGrid(const GridSize& size);

// The triangles the drawn mesh of `selection` over `tree` has: two a cell of
// every drawn quarter, and one more for every finer vertex that splits a
// quarter's edge. Worked out from the selection's quarters alone, without
// heights or vertices, in time and memory proportional to the drawn quarters'
// edges. Needs MeshTakesGrid(tree.size) and a selection of `tree`.
std::uint64_t CountDrawnTriangles(const TreeView& tree, const Selection& selection);

// One vertex of the drawn mesh: its grid point and its position (x the
// column, y the height as morphed and stitched, z the row), in double.
struct DrawnVertex {
  std::uint32_t column;
  std::uint32_t row;
  double height;
};

// The triangles of one drawn level: three vertex indices each, counter-
// clockwise seen from above.
struct DrawnLevel {
  int level;
  std::vector<std::uint32_t> indices;
};

// The drawn mesh: its vertices in the grid's order (row by row, each row from
// column 0), each with its unit normal (the area-weighted mean of the normals
// of the triangles around it, from the positions as float32 holds them), and
// its triangles by level, the coarsest first, only levels with triangles.
struct DrawnMesh {
  std::vector<DrawnVertex> vertices;
  std::vector<double> normals;  // x, y, z for each vertex
  std::vector<DrawnLevel> levels;
};

// The drawn mesh's triangles alone, as BuildDrawnMesh makes them, for what
// looks at its layout from above: its vertices' grid points (heights 0) and
// its triangles by level, without normals. Needs MeshTakesGrid(tree.size), a
// selection of `tree`, and the memory (std::bad_alloc otherwise).
DrawnMesh BuildDrawnTriangles(const TreeView& tree, const Selection& selection);

// Builds the drawn mesh of the selection `selection` for `camera` over `tree`.
// A vertex's height is the grid's, morphed: for a vertex whose column or row is
// an odd multiple of s(l), l > 0 the level of the coarsest drawn quarter that
// has it as a stride point, towards the mean c of the two grid heights s(l)
// away along the row (row even), the column (column even) or the cell's
// diagonal from (column + s, row - s) to (column - s, row + s) (both odd):
// h + (c - h) k, k = clamp((t - morphStart(l)) / (morphEnd(l) - morphStart(l)),
// 0, 1), t the distance from the camera to (column, h, row). Then, from the
// coarsest level down, a vertex strictly inside a drawn quarter's edge segment
// (between two of its stride points) takes the linear interpolation of the
// segment's two ends as they stand. No vertices and no levels where nothing
// is drawn or the grid has one row. Needs MeshTakesGrid(tree.size), a
// selection of `tree` for `camera`, and the memory (std::bad_alloc otherwise).
DrawnMesh BuildDrawnMesh(const TreeView& tree, const Camera& camera, const Selection& selection);
