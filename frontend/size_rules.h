#pragma once

#include <cstdint>

#include "quadtree/quadtree.h"

// The rules that decide which grid sizes the program can build, and the sizes
// a run derives from them.

// Everything the run derives from an accepted width W and height H (in cells).
struct GridSize {
  std::uint32_t cols;       // W + 1 vertices per row
  std::uint32_t rows;       // H + 1 rows
  std::uint32_t leafCount;  // (W / 4)^2 leaves of 4 x 4 cells
  NodeCorners rootCorners;  // 0, W, (W + 1) * H, (W + 1) * H + W
};

// Every leaf is this many cells wide; a supported height is a multiple of
// width / kLeafWidth.
constexpr std::uint32_t kLeafWidth = 4;

// The widest grid the program builds: 8192 cells gives 5,592,405 nodes, whose
// 1,140,850,620 bytes fit the 32-bit size count; 16384 would need 4,563,402,684.
constexpr std::uint32_t kMaxWidth = 8192;

// Largest supported height for a supported `width`: the largest multiple of
// width / 4 whose vertex and index arrays both stay below 2^32 bytes.
std::uint32_t MaxHeight(std::uint32_t width);

// The sizes a run derives from a supported whole `width` and a `height` that
// is 0 or a multiple of width / 4: the grid's points, leaves and root corners.
GridSize WholeGridSize(std::uint32_t width, std::uint32_t height);

// True when the typed width gives the cols, leaf count and root corner 1 of a
// supported whole width (8.01 acts as 8); that whole width is left in `width`.
bool AcceptWidth(float typed, std::uint32_t* width);

// True when the typed height gives the rows of a supported height for the
// accepted `width` (0 or a multiple of width / 4, at most MaxHeight); that
// whole height is left in `height`.
bool AcceptHeight(float typed, std::uint32_t width, std::uint32_t* height);

// True when the typed width and height together give root corners 2 and 3 of
// `whole`, the sizes of their accepted whole values; a fractional width can
// push them off the row they must start.
bool AcceptPair(float typedWidth, float typedHeight, const GridSize& whole);
