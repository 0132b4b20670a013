/*
 * Turns a grid's width and height into the figures needed to build and draw the tree over it, by
 * arithmetic alone, with no state kept. Widths and heights count cells, while a GridSize counts
 * points, one more each way, hence the steps of 1. Preconditions are only asserted, so with NDEBUG
 * a caller must have checked the width first.
 */
#include "quadtree/tree_size.h"

#include <algorithm>
#include <cassert>

bool IsSupportedWidth(std::uint32_t width) {
  // Zero would pass the power-of-two test too; the lower bound excludes it, and 4 as well, so the
  // root is never a leaf.
  return width >= 2 * kLeafWidth && width <= kMaxWidth && (width & (width - 1)) == 0;
}

std::uint32_t HeightStep(std::uint32_t width) {
  assert(IsSupportedWidth(width));
  return width / kLeafWidth;
}

std::uint32_t MaxHeight(std::uint32_t width) {
  const std::uint32_t step = HeightStep(width);
  const std::uint32_t limit = MaxRows(width + 1) - 1;
  // Rounds down to a whole step: at width 16 the step is 4, so a limit of 10 would give 8.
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
  const std::uint32_t leavesAcross = (size.cols - 1) / kLeafWidth;
  // Squared whatever the height, as each subdivision halves both sides: width 16 gives 4 * 4 = 16
  // leaves, even at height 0.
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
  return NodeCorners{{VertexIndex(size.cols, 0, 0), VertexIndex(size.cols, 0, lastColumn),
                      VertexIndex(size.cols, lastRow, 0),
                      VertexIndex(size.cols, lastRow, lastColumn)}};
}

std::uint32_t HalvingsToLeaves(std::uint32_t cells) {
  assert(cells >= kLeafWidth && cells % kLeafWidth == 0);
  const std::uint32_t leaves = cells / kLeafWidth;
  assert((leaves & (leaves - 1)) == 0);
#if defined(__GNUC__) && !TQ_STANDARD_PATHS
  // A power of two has log2 trailing zeros: 32 cells make 8 leaves, so 3.
  return static_cast<std::uint32_t>(__builtin_ctz(leaves));
#else
  std::uint32_t halvings = 0;
  for (std::uint32_t across = leaves; across > 1; across /= 2) ++halvings;
  return halvings;
#endif
}

std::uint32_t TreeDepth(const GridSize& size) { return HalvingsToLeaves(size.cols - 1); }

std::uint32_t NodeLevel(const GridSize& size, const QuadNode& node) {
  const auto width = static_cast<std::uint32_t>(node.corners[1].x - node.corners[0].x);
  return TreeDepth(size) - HalvingsToLeaves(width);
}

NodePatch PatchOf(const GridSize& size, std::uint32_t level) {
  const std::uint32_t depth = TreeDepth(size);
  assert(level <= depth);
  // 64 bits keep kLeafWidth * height from wrapping.
  const std::uint64_t width = size.cols - 1;
  const std::uint64_t height = size.rows - 1;
  // Every node's height holds (kLeafWidth x height / width) of its strides.
  const auto down =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(kLeafWidth, kLeafWidth * height / width));
  // For 32 x 16 cells at level 1: stride 4, 4 across, 4 * 16 / 32 = 2 down.
  return NodePatch{std::uint32_t{1} << (depth - level), kLeafWidth, down};
}
