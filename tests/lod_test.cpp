// The level of detail a camera selects, against the rules applied to every
// node one by one, over flat grids and over land, with cameras inside, above,
// below, beside and far from the grid, and on the ranges' thresholds; and the
// camera's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lod/camera.h"
#include "lod/selection.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "support/camera_tree.h"
#include "support/lod_reference.h"

namespace {

struct SelectionCase {
  const char* name;
  std::uint32_t width, height;
  bool overLand;
  CameraRequest camera;
  double cellPixels;  // the pixels a drawn cell spans at its level's range
};

// The case's camera, as the selection takes it.
Camera CameraOf(const TreeWithBounds& tree, const SelectionCase& c) {
  CameraRequest request = c.camera;
  request.cellPixels = c.cellPixels;
  return ResolveCamera(tree.view, request);
}

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionAgainstTheRules : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionAgainstTheRules, SelectsWhatEveryNodeTestedAloneSays) {
  const SelectionCase& c = GetParam();
  const TreeWithBounds tree(c.width, c.height, c.overLand);
  const Camera camera = CameraOf(tree, c);
  const Selection selection = SelectNodes(tree.view, camera);
  ASSERT_EQ(selection.ranges.size(), static_cast<std::size_t>(TreeDepth(tree.view.size)) + 1);
  const std::vector<LevelRange> ranges =
      RangesByTheRules(camera, static_cast<int>(selection.ranges.size()) - 1);
  for (std::size_t level = 0; level < ranges.size(); ++level) {
    EXPECT_NEAR(selection.ranges[level].range, ranges[level].range, 1e-12 * ranges[level].range);
    EXPECT_NEAR(selection.ranges[level].morphStart, ranges[level].morphStart,
                1e-12 * ranges[level].range);
  }
  const Expected expected = SelectByTheRules(tree.view, camera);
  std::map<std::uint32_t, int> got;
  for (const SelectedNode& node : selection.nodes) {
    EXPECT_TRUE(got.emplace(node.id, node.quarters).second) << "node " << node.id << " twice";
  }
  EXPECT_EQ(got, expected.quarters);
  EXPECT_EQ(selection.visited, expected.visited);
  EXPECT_EQ(selection.culled, expected.culled);
  EXPECT_EQ(selection.rootCulled, expected.rootCulled);
  EXPECT_EQ(selection.rootOutOfRange, expected.rootOutOfRange);
  EXPECT_EQ(selection.seam ? static_cast<std::int64_t>(selection.seamId) : -1, expected.seamId);
}

// Cameras over grids of 16 to 128 cells, flat or over the cone; at 100
// pixels a cell, 1080 high at 60 degrees, the leaves' range is 9.35.
// clang-format off
const SelectionCase kCases[] = {
    {"AboveTheMiddleLookingDown", 64, 64, false, At({32, 50, 32}), 100},
    {"OnTheDefaultPointLooksStraightDown", 64, 64, false, At({32, 0, 32}), 100},
    {"LowOverACornerLookingAcross", 64, 64, true, Looking({1, 330, 1}, {64, 0, 64}), 100},
    {"InsideTheLand", 64, 64, true, Looking({20, 100, 30}, {40, 120, 30}, 40), 100},
    {"BelowTheGridLookingUp", 64, 64, false, Looking({32, -30, 32}, {32, 0, 30}, 60), 100},
    {"AtTheEdgeLookingSideways", 64, 64, true, Looking({0, 200, 32}, {10, 200, 32}, 50, 90), 100},
    {"OutsideLookingAway", 64, 64, false, Looking({-10, 5, 32}, {-30, 5, 32}), 100},
    {"OutsideLookingIn", 128, 64, true, Looking({-40, 400, -40}, {64, 0, 32}, 150, 40), 100},
    {"NarrowView", 128, 128, false, Looking({64, 10, -5}, {64, 0, 128}, 120, 5), 8},
    {"WideView", 128, 32, true, Looking({10, 50, 10}, {20, 40, 20}, 90, 170), 100},
    {"FarAway", 64, 64, false, Looking({1000, 1000, 1000}, {32, 0, 32}, 100), 100},
    {"OneRow", 64, 0, false, Looking({5, 3, 0}, {60, 0, 0}, 40), 100},
    // The view distance shorter than every level's range: leaves alone.
    {"EveryRangeTheViewDistance", 64, 64, true, Looking({10, 80, 10}, {40, 0, 40}), 8},
    {"FinestCells", 128, 128, true, Looking({64, 200, 64}, {70, 0, 70}), 1000},
    // Thresholds: a flat grid seen from above its corner, the camera's
    // distance to node 0's far corner exactly the view distance.
    {"DefaultViewDistanceReachingTheFarCorner", 16, 16, false, At({0, 3, 0}), 100},
    // At 90 degrees and 67.5 pixels a cell, ranges of 8, 16, 32 and 64 over
    // a grid of 32: leaves and nodes whose nearest points lie exactly at
    // their level's range.
    {"RangesExactlyAtNodeEdges", 32, 32, false, Looking({-8, 0, 0}, {32, 0, 0}, 120, 90), 67.5},
    {"RangesExactlyAtCoarserNodeEdges", 32, 32, false, Looking({-16, 0, 0}, {32, 0, 0}, 120, 90),
     67.5},
    {"RangesExactlyAtNodeEdgesFromAbove", 32, 32, false, Looking({0, 8, 0}, {1, 0, 1}, 120, 90),
     67.5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cameras, SelectionAgainstTheRules, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The quarters drawn never overlap, and cover every leaf within the view
// distance that no side of the view culls. In a grid of one row, children 2
// and 3 lie on children 0 and 1: the row is the tree of children 0 and 1
// alone, each of its nodes' quarters 0 and 1 its two halves, and those never
// overlap and cover each of its leaves in view once.
TEST_P(SelectionAgainstTheRules, QuartersNeverOverlapAndCoverEveryLeafInView) {
  const SelectionCase& c = GetParam();
  const TreeWithBounds tree(c.width, c.height, c.overLand);
  const Camera camera = CameraOf(tree, c);
  const Selection selection = SelectNodes(tree.view, camera);
  const std::vector<NodeFacts> facts = FactsOf(tree.view, camera);
  const bool oneRow = c.height == 0;
  // The nodes that draw the grid: in one row, those reached from the root
  // through children 0 and 1 alone.
  std::vector<bool> drawsTheGrid(tree.nodeCount, !oneRow);
  if (oneRow) {
    std::vector<std::uint32_t> reached = {0};
    while (!reached.empty()) {
      const QuadNode& node = tree.view.nodes[reached.back()];
      reached.pop_back();
      drawsTheGrid[node.id] = true;
      if (node.hasChildren != 0) reached.insert(reached.end(), node.children, node.children + 2);
    }
  }
  // Each leaf's column and row of leaves, and how many drawn quarters hold it.
  const std::uint32_t across = (tree.view.size.cols - 1) / kLeafWidth;
  const std::uint32_t down = oneRow ? 1 : across;
  std::vector<int> covered(std::size_t{across} * down, 0);
  const double leafRows = oneRow ? 1 : c.height / static_cast<double>(across);
  for (const SelectedNode& chosen : selection.nodes) {
    if (!drawsTheGrid[chosen.id]) continue;
    const QuadNode& node = tree.view.nodes[chosen.id];
    const auto x0 = static_cast<std::uint32_t>(node.corners[0].x) / kLeafWidth;
    const auto z0 = static_cast<std::uint32_t>(node.corners[0].z / leafRows);
    const auto leaves =
        static_cast<std::uint32_t>(node.corners[1].x - node.corners[0].x) / kLeafWidth;
    if (leaves == 1) {  // a leaf is drawn whole
      EXPECT_EQ(chosen.quarters, 15) << "leaf " << chosen.id;
      ++covered[z0 * across + x0];
      continue;
    }
    for (std::uint32_t k = 0; k < (oneRow ? 2u : 4u); ++k) {
      if ((chosen.quarters >> k & 1u) == 0) continue;
      const std::uint32_t half = leaves / 2;
      const std::uint32_t qx = x0 + (k & 1u) * half, qz = z0 + (k >> 1) * half;
      for (std::uint32_t dz = 0; dz < (oneRow ? 1 : half); ++dz) {
        for (std::uint32_t dx = 0; dx < half; ++dx) ++covered[(qz + dz) * across + qx + dx];
      }
    }
  }
  std::uint32_t leavesInView = 0;
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.view.nodes[id];
    if (node.hasChildren != 0 || !drawsTheGrid[id]) continue;
    const auto x = static_cast<std::uint32_t>(node.corners[0].x) / kLeafWidth;
    const auto z = static_cast<std::uint32_t>(node.corners[0].z / leafRows);
    const int count = covered[z * across + x];
    EXPECT_LE(count, 1) << "leaf " << id << " drawn " << count << " times";
    if (!facts[id].culled && facts[id].distance <= camera.viewDistance) {
      EXPECT_EQ(count, 1) << "leaf " << id << " in view is not drawn";
      ++leavesInView;
    }
  }
  // The row's case has land in view, or it would check nothing.
  if (oneRow) {
    EXPECT_GT(leavesInView, 0u);
  }
}

// The ranges where a drawn cell spans the cell pixels, worked out by hand:
// at 90 degrees a viewport 1080 high has K = 540, so 67.5 pixels a cell puts
// the leaves' range at 8, each level above twice the one below, and the view
// distance caps them.
TEST(LevelRanges, DoubleFromTheLeavesUpToTheViewDistanceWithMorphsInside) {
  const TreeWithBounds tree(32, 32, false);  // levels 0 to 3
  CameraRequest request = Looking({16, 10, 16}, {16, 0, 17}, 50, 90);
  request.cellPixels = 67.5;
  const Camera camera = ResolveCamera(tree.view, request);
  EXPECT_EQ(CellRange(camera), 8);
  const std::vector<LevelRange> ranges = SelectNodes(tree.view, camera).ranges;
  ASSERT_EQ(ranges.size(), 4u);
  const double expected[4] = {50, 32, 16, 8};
  double finerStart = 0;
  for (int level = 3; level >= 0; --level) {
    const LevelRange& range = ranges[level];
    EXPECT_EQ(range.range, expected[level]) << "level " << level;
    EXPECT_EQ(range.morphEnd, range.range);
    EXPECT_DOUBLE_EQ(range.morphStart, finerStart + (range.range - finerStart) * 0.66);
    EXPECT_LT(finerStart, range.morphStart);
    EXPECT_LT(range.morphStart, range.morphEnd);
    finerStart = range.morphStart;
  }
}

TEST(ResolveCamera, DefaultsToTheRootsCentreAndItsFarthestCorner) {
  const TreeWithBounds tree(32, 16, true);
  const float lowest = tree.bounds[0].lowest;
  const Camera camera = ResolveCamera(tree.view, At({0, 100, 0}));
  EXPECT_EQ(camera.lookAt.x, 16);
  EXPECT_EQ(camera.lookAt.y, lowest);
  EXPECT_EQ(camera.lookAt.z, 8);
  const double dy = std::max(100.0 - lowest, tree.bounds[0].highest - 100.0);
  EXPECT_DOUBLE_EQ(camera.viewDistance, std::sqrt(32.0 * 32 + dy * dy + 16.0 * 16));
  // 16 : 9 at 60 degrees vertical.
  EXPECT_NEAR(camera.horizontalFov, 91.4928, 1e-4);
}

}  // namespace
