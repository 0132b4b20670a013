#include "support/tree_check.h"

#include <cstdlib>
#include <cstring>

#include "quadtree/tree_size.h"

std::uint32_t BuildTestTree(const GridSize& size) {
  const std::uint32_t nodeCount = TreeNodeCount(size);
  if (BuildGrid(size.cols, size.rows) != 0 || !AllocateNodeStore(nodeCount)) {
    std::abort();
  }
  // A fill pattern, so that a word the build should have written but did not
  // stands out instead of passing by luck.
  std::memset(static_cast<void*>(nodeStore), 0xA5, std::size_t{nodeCount} * sizeof(QuadNode));
  BuildTree(RootCorners(size));
  return nodeCount;
}

std::uint32_t BuildTestTree(std::uint32_t width, std::uint32_t height) {
  return BuildTestTree(WholeGridSize(width, height));
}

void ReleaseTestTree() {
  ReleaseNodeStore();
  ReleaseGrid();
}
