/*
 * Turns a width and height in cells into a grid size in points, then derives the tree's leaf
 * count, node count and root corners from that.
 */
#include "quadtree/tree_size.h"

#include <cassert>

bool IsSupportedWidth(std::uint32_t width) {
  // The lower bound also rejects 0, which would pass the power-of-two test, and 4, whose single
  // leaf CountTreeNodes cannot take.
  return width >= 2 * kLeafWidth && width <= kMaxWidth && (width & (width - 1)) == 0;
}

std::uint32_t HeightStep(std::uint32_t width) {
  assert(IsSupportedWidth(width));
  return width / kLeafWidth;
}

std::uint32_t MaxHeight(std::uint32_t width) {
  const std::uint32_t step = HeightStep(width);
  const std::uint32_t limit = MaxRows(width + 1) - 1;
  // Dividing first rounds down to a whole step: a limit of 1001 with step 2 gives 1000.
  return limit / step * step;
}

GridSize WholeGridSize(std::uint32_t width, std::uint32_t height) {
  assert(height <= MaxHeight(width) && height % HeightStep(width) == 0);
  const GridSize size{width + 1, height + 1};
  assert(VertexArrayBytes(size.cols, size.rows) < kArrayByteLimit);
  assert(IndexListBytes(size.cols, size.rows) < kArrayByteLimit);
  return size;
}

std::uint32_t LeafCount(const GridSize& size) {
  // Rows play no part, since the tree has as many leaves down as across: 17 columns give 4 across,
  // so 16 leaves.
  const std::uint32_t leavesAcross = (size.cols - 1) / kLeafWidth;
  return leavesAcross * leavesAcross;
}

std::uint32_t TreeNodeCount(const GridSize& size) {
  return CountTreeNodes(LeafCount(size), kBranching);
}

std::uint32_t TreeBytes(std::uint32_t nodeCount) {
  // Fits 32 bits for every supported width (at most 1,140,850,620 bytes at 8192).
  assert(std::uint64_t{nodeCount} * sizeof(QuadNode) < (std::uint64_t{1} << 32));
  return nodeCount * static_cast<std::uint32_t>(sizeof(QuadNode));
}

NodeCorners RootCorners(const GridSize& size) {
  const std::uint32_t lastColumn = size.cols - 1;
  const std::uint32_t lastRow = size.rows - 1;
  // Over a single row, the last two corners equal the first two.
  return NodeCorners{{VertexIndex(size.cols, 0, 0), VertexIndex(size.cols, 0, lastColumn),
                      VertexIndex(size.cols, lastRow, 0),
                      VertexIndex(size.cols, lastRow, lastColumn)}};
}
