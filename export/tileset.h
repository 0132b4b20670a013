#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "quadtree/quadtree.h"

// The whole tree as a 3D Tiles 1.1 tileset with implicit tiling (the QUADTREE
// scheme): every node of the levels 0 to L is a tile, tile (level, x, y) the
// node of that level in node column x and node row y, its content a .glb of
// the grid's points at the tile's stride with skirts, its geometric error and
// box carried as tile metadata in the subtrees' property tables.
//
// Frames: glTF is y up (x the column, y the height, z the row, as the mesh
// is); a viewer turns glTF (x, y, z) into the tileset's (x, -z, y), z up. The
// root's box has the half-axes (W/2, 0, 0), (0, -H/2, 0) and (0, 0, -dz): the
// second runs along the grid's rows, so that the x bit of the standard's
// child order is the tree's quarter across and the y bit its quarter down,
// and the three keep the box right-handed. Units: grid units, or metres when
// a cell's side in metres is given (the glTF node's uniform scale, and every
// box and error of the tileset scaled alike).
//
// Every number that reaches a file is computed in double, without fused
// multiply-adds, with +, -, *, / and std::sqrt only, so that every platform
// writes the same bytes.

// Tile meshes are 4 to 256 cells across, a power of two; 64 by default.
constexpr std::uint32_t kMinTileCells = 4;
constexpr std::uint32_t kMaxTileCells = 256;
constexpr std::uint32_t kDefaultTileCells = 64;

// True for a tile width the command line takes: a power of two from
// kMinTileCells to kMaxTileCells.
bool IsTileCellCount(std::uint32_t cells);

// The tile width a grid `width` cells wide gets when none is given:
// kDefaultTileCells, or the width where that is less.
std::uint32_t DefaultTileCells(std::uint32_t width);

// Each tile's geometric error, level by level: errors[level][y * 2^level + x]
// for the levels 0 to L (levelCount = L + 1), L the level whose nodes are
// `tileCells` wide. A tile's error is the largest |h - m| over the grid points
// its node covers, h the grid's height and m its mesh's surface there (its
// cells at its stride, each split by the grid's diagonal from column + s, row
// to column, row + s), then the largest of its own and its children's: at
// least each child's, 0 at the deepest level (stride 1) and over a grid of one
// row (no surface).
struct TileErrors {
  std::uint32_t tileCells;
  std::uint32_t levelCount;
  std::vector<std::vector<double>> byLevel;
};

// The errors of the tiles of `tileCells` cells over `tree`, in one pass over
// the grid's points a level (a point on a tile's edge is seen by each tile
// that has it). Needs a tree over a grid of a supported size, IsTileCellCount
// and at most its width; may throw std::bad_alloc.
TileErrors ComputeTileErrors(const TreeView& tree, std::uint32_t tileCells);

// The tile error of node `id` of `tree`, or false for a node deeper than the
// tile levels. Needs `errors` computed over `tree`.
bool NodeTileError(const TreeView& tree, const TileErrors& errors, std::uint32_t id, double* error);

// Where a tileset's files go, relative to its folder, '/' between names:
// makeFolder(path) makes a folder (its parent made before), writeFile(path,
// write) a file with what write(out) writes. Each returns false on a
// failure, which it is the sink's to say.
struct TilesetSink {
  std::function<bool(const std::string& path)> makeFolder;
  std::function<bool(const std::string& path, const std::function<void(std::ostream&)>& write)>
      writeFile;
};

// Writes the tileset of `tree` with `errors` to `sink`, a tile at a time, as
// each is made (a few tiles and the per-level arrays are held, never the
// pyramid): content/{level}/{x}/{y}.glb for each tile, level by level,
// then subtrees/{level}/{x}/{y}.subtree for each subtree of
// TilesetSubtreeLevels(errors) levels, then tileset.json. Each tile's glTF:
// its node's grid points at its stride (x the column, y the height, z the
// row), unit area-weighted normals, TEXCOORD_0 column / width and row /
// height, counter-clockwise from above, and along its four edges a skirt:
// each edge's vertices repeated lower by twice its parent's error (the root's
// own for the root; none where that is 0) with their edge vertex's normal,
// wound to face away from the tile. A grid of one row has no cells: its
// tiles have no content, and no .glb is written. `metresPerCell`, when not
// null, is a cell's side in metres (the glTF node's scale). Returns whether
// the sink took every folder and file (where not, the sink says why). May
// throw std::bad_alloc.
bool WriteTileset(const TreeView& tree, const TileErrors& errors, const double* metresPerCell,
                  const TilesetSink& sink);

// The levels a subtree file spans: 4 (85 tiles, a few kB of metadata, so that
// a viewer's first file is small), or the whole tree where it has fewer.
std::uint32_t TilesetSubtreeLevels(const TileErrors& errors);
