/*
 * Builds a grid and then its quadtree in the stores that the grid and quadtree code keep, leaves
 * `view` looking at both, and releases both at the end.
 */
#include "support/camera_tree.h"

#include <gtest/gtest.h>

#include "grid/grid.h"
#include "quadtree/tree_size.h"

// No land is passed on as an empty map. The cone's middle sample, 4 of 0 to 8, is 1000 high, so
// the scale of 0.1 makes its peak 100.
TreeWithBounds::TreeWithBounds(std::uint32_t width, std::uint32_t height, bool overLand)
    : TreeWithBounds(width, height, overLand ? ConeMap(9, 9) : TestMap{}, 0.1) {}

TreeWithBounds::TreeWithBounds(std::uint32_t width, std::uint32_t height, TestMap map,
                               double scale) {
  const bool overLand = !map.samples.empty();
  const GridSize size = WholeGridSize(width, height);
  nodeCount = TreeNodeCount(size);
  EXPECT_EQ(overLand ? BuildGridOverMap(size.cols, size.rows, AsHeightmap(map), scale)
                     : BuildGrid(size.cols, size.rows),
            0u);
  EXPECT_TRUE(AllocateNodeStore(nodeCount));
  BuildTree(RootCorners(size));
  if (overLand) {
    bounds.resize(nodeCount);
    // The bounds are worked out from the built tree through a view without bounds; the view that
    // is kept is made afterwards.
    ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds.data());
  }
  view = BuiltTree(nodeCount, size, overLand ? bounds.data() : nullptr);
}

TreeWithBounds::~TreeWithBounds() {
  ReleaseNodeStore();
  ReleaseGrid();
}

CameraRequest At(Vec3 position) {
  CameraRequest request;
  request.position = position;
  return request;
}

CameraRequest Looking(Vec3 position, Vec3 lookAt, double distance, double fov) {
  CameraRequest request = At(position);
  request.lookAtGiven = true;
  request.lookAt = lookAt;
  request.verticalFov = fov;
  request.viewDistanceGiven = distance > 0;
  request.viewDistance = distance;
  return request;
}
