// The grid and the quadtree on their own, as a program that wants a flat grid
// and a tree uses them: this test links neither the heightmap readers nor the
// PNG decoder.
#include <gtest/gtest.h>

#include "grid/grid.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "quadtree/tree_validate.h"

namespace {

TEST(FlatTree, IsBuiltAndValidWithoutTheHeightmapReaders) {
  const GridSize size = WholeGridSize(64, 32);
  const std::uint32_t nodeCount = TreeNodeCount(size);
  ASSERT_EQ(BuildGrid(size.cols, size.rows), 0u);
  ASSERT_TRUE(AllocateNodeStore(nodeCount));
  BuildTree(RootCorners(size));
  EXPECT_EQ(ValidateTree(BuiltTree(nodeCount, size, nullptr), nextNodeId), "");
  ReleaseNodeStore();
  ReleaseGrid();
}

}  // namespace
