#pragma once

#include <cstdint>

#include "grid/grid.h"
#include "quadtree/quadtree.h"

// Which grids the quadtree can subdivide, and what the tree over one takes.
// A width W halves down to leaves kLeafWidth cells wide only when it is
// kLeafWidth * 2^k; a height H halves onto grid rows as often only when it is
// 0 or a multiple of W / kLeafWidth.

// The widest grid the program builds: 8192 cells gives 5,592,405 nodes, whose
// 1,140,850,620 bytes fit the 32-bit size count; 16384 would need 4,563,402,684.
constexpr std::uint32_t kMaxWidth = 8192;

// True for a whole width the tree subdivides: 8, 16, 32, ... up to kMaxWidth.
bool IsSupportedWidth(std::uint32_t width);

// The step between supported heights for a supported `width`: width / kLeafWidth.
std::uint32_t HeightStep(std::uint32_t width);

// Largest supported height for a supported `width`: the largest multiple of
// HeightStep(width) whose grid arrays both stay below kArrayByteLimit.
std::uint32_t MaxHeight(std::uint32_t width);

// The grid of a supported whole `width` and a `height` that is 0 or a multiple
// of HeightStep(width), at most MaxHeight(width).
GridSize WholeGridSize(std::uint32_t width, std::uint32_t height);

// The tree over a grid of such a size: its leaf count ((W / 4)^2 leaves of
// 4 x 4 cells), node count, node store bytes (node count * 204, below 2^32) and
// the root's corners, the grid's own four corner points.
std::uint32_t LeafCount(const GridSize& size);
std::uint32_t TreeNodeCount(const GridSize& size);
std::uint32_t TreeBytes(std::uint32_t nodeCount);
NodeCorners RootCorners(const GridSize& size);

// How many times a node `cells` wide halves down to leaves kLeafWidth wide:
// log2(cells / kLeafWidth). Needs kLeafWidth * 2^k cells.
std::uint32_t HalvingsToLeaves(std::uint32_t cells);

// The levels below the root of the tree over a grid of a supported size: its
// leaves' level (the root's is 0).
std::uint32_t TreeDepth(const GridSize& size);

// The level of `node` (the root at 0) in the tree over a grid of `size`,
// from its width: the root's halvings less its own.
std::uint32_t NodeLevel(const GridSize& size, const QuadNode& node);

// How a node of a level is drawn as a patch of its own: its rectangle's grid
// points every `stride` cells, `across` x `down` cells of that stride.
struct NodePatch {
  std::uint32_t stride;
  std::uint32_t across;
  std::uint32_t down;
};

// The patch of a node at `level` of the tree over a grid of a supported
// size: kLeafWidth cells across at stride 2^(depth - level), as many down as
// the node has rows of them, kLeafWidth at most (a node is kLeafWidth strides
// wide and kLeafWidth * H / W tall, W and H the grid's width and height).
NodePatch PatchOf(const GridSize& size, std::uint32_t level);
