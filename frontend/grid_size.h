#pragma once

#include <cstdint>
#include <iosfwd>

#include "quadtree/quadtree.h"

// The dialogue that asks for the grid's width and height, and the rules that
// decide which sizes the program can build.

// Everything the run derives from an accepted width W and height H (in cells).
struct GridSize {
  std::uint32_t cols;       // W + 1 vertices per row
  std::uint32_t rows;       // H + 1 rows
  std::uint32_t leafCount;  // (W / 4)^2 leaves of 4 x 4 cells
  NodeCorners rootCorners;  // 0, W, (W + 1) * H, (W + 1) * H + W
};

// The widest grid the program builds: 8192 cells gives 5,592,405 nodes, whose
// 1,140,850,620 bytes fit the 32-bit size count; 16384 would need 4,563,402,684.
constexpr std::uint32_t kMaxWidth = 8192;

// Largest supported height for a supported `width`: the largest multiple of
// width / 4 whose vertex and index arrays both stay below 2^32 bytes.
std::uint32_t MaxHeight(std::uint32_t width);

// The sizes a run derives from a supported whole `width` and a `height` that
// is 0 or a multiple of width / 4: the grid's points, leaves and root corners.
GridSize WholeGridSize(std::uint32_t width, std::uint32_t height);

// Prompts on `out` and reads the width, then the height, from `in`, answering
// every unusable value with a message on `err` and asking again. Returns true
// with `size` filled once both values are accepted, false at end of input.
bool ReadGridSize(std::istream& in, std::ostream& out, std::ostream& err, GridSize* size);
