// The level of detail a camera selects, against the rules applied to every
// node one by one, over flat grids and over land, with cameras inside, above,
// below, beside and far from the grid, and on the ranges' thresholds.
#include "lod/lod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "quadtree/tree_size.h"
#include "support/heightmap_files.h"
#include "support/lod_reference.h"

namespace {

// The tree of a grid `width` x `height` cells, flat or over a cone of heights
// 0 to 100 peaking at its middle (or over `map` times `scale`), with its bounds.
struct TestTree {
  TestTree(std::uint32_t width, std::uint32_t height, bool overLand)
      : TestTree(width, height, overLand ? ConeMap(9, 9) : TestMap{}, 0.1) {}
  TestTree(std::uint32_t width, std::uint32_t height, TestMap map, double scale) {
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
      ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds.data());
    }
    view = BuiltTree(nodeCount, size, overLand ? bounds.data() : nullptr);
  }
  ~TestTree() {
    ReleaseNodeStore();
    ReleaseGrid();
  }
  std::uint32_t nodeCount;
  std::vector<HeightBounds> bounds;
  TreeView view;
};

// --- The cases. ---

struct SelectionCase {
  const char* name;
  std::uint32_t width, height;
  bool overLand;
  CameraRequest camera;
};

CameraRequest At(Vec3 position) {
  CameraRequest request;
  request.position = position;
  return request;
}
CameraRequest Looking(Vec3 position, Vec3 lookAt, double distance = 0, double fov = 60) {
  CameraRequest request = At(position);
  request.lookAtGiven = true;
  request.lookAt = lookAt;
  request.verticalFov = fov;
  request.viewDistanceGiven = distance > 0;
  request.viewDistance = distance;
  return request;
}

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionAgainstTheRules : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionAgainstTheRules, SelectsWhatEveryNodeTestedAloneSays) {
  const SelectionCase& c = GetParam();
  const TestTree tree(c.width, c.height, c.overLand);
  const Camera camera = ResolveCamera(tree.view, c.camera);
  const Selection selection = SelectNodes(tree.view, camera);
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

// Cameras over grids of 16 to 128 cells, flat or over the cone.
// clang-format off
const SelectionCase kCases[] = {
    {"AboveTheMiddleLookingDown", 64, 64, false, At({32, 50, 32})},
    {"OnTheDefaultPointLooksStraightDown", 64, 64, false, At({32, 0, 32})},
    {"LowOverACornerLookingAcross", 64, 64, true, Looking({1, 330, 1}, {64, 0, 64})},
    {"InsideTheLand", 64, 64, true, Looking({20, 100, 30}, {40, 120, 30}, 40)},
    {"BelowTheGridLookingUp", 64, 64, false, Looking({32, -30, 32}, {32, 0, 30}, 60)},
    {"AtTheEdgeLookingSideways", 64, 64, true, Looking({0, 200, 32}, {10, 200, 32}, 50, 90)},
    {"OutsideLookingAway", 64, 64, false, Looking({-10, 5, 32}, {-30, 5, 32})},
    {"OutsideLookingIn", 128, 64, true, Looking({-40, 400, -40}, {64, 0, 32}, 150, 40)},
    {"NarrowView", 128, 128, false, Looking({64, 10, -5}, {64, 0, 128}, 120, 5)},
    {"WideView", 128, 32, true, Looking({10, 50, 10}, {20, 40, 20}, 90, 170)},
    {"FarAway", 64, 64, false, Looking({1000, 1000, 1000}, {32, 0, 32}, 100)},
    {"OneRow", 64, 0, false, Looking({5, 3, 0}, {60, 0, 0}, 40)},
    // Thresholds: a flat grid seen from above its corner, the camera's
    // distance to node 0's far corner exactly the view distance.
    {"DefaultViewDistanceReachingTheFarCorner", 16, 16, false, At({0, 3, 0})},
    // Ranges of 8, 24, 56 and 120 over a grid of 32: leaves and nodes whose
    // nearest points lie exactly at their level's range.
    {"RangesExactlyAtNodeEdges", 32, 32, false, Looking({-8, 0, 0}, {32, 0, 0}, 120)},
    {"RangesExactlyAtNodeEdgesFromAbove", 32, 32, false, Looking({0, 8, 0}, {1, 0, 1}, 120, 170)},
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
  const TestTree tree(c.width, c.height, c.overLand);
  const Camera camera = ResolveCamera(tree.view, c.camera);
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

// The land the camera looks at, found through the tree, against every
// triangle of the index list.
struct PickCase {
  const char* name;
  std::uint32_t width, height;
  bool overLand;
  CameraRequest camera;
  bool hits;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PickAgainstEveryTriangle : public ::testing::TestWithParam<PickCase> {};

// Whether the pick agrees with the rules applied to every triangle in exact
// arithmetic: the same hit, cell and leaf, and the same point to rounding
// (over flat land exactly at height 0); what differs, if anything.
std::string Disagreement(const LandPick& got, const LandPick& expected, bool flat) {
  std::ostringstream out;
  const auto near = [](double a, double b) {
    return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(b));
  };
  if (got.hit != expected.hit) {
    out << (got.hit ? "a hit where the rules see none" : "no hit where the rules see one");
  } else if (got.hit && (got.column != expected.column || got.row != expected.row ||
                         got.leaf != expected.leaf)) {
    out << "cell " << got.column << ',' << got.row << " in leaf " << got.leaf << " for cell "
        << expected.column << ',' << expected.row << " in leaf " << expected.leaf;
  } else if (got.hit &&
             (!near(got.point.x, expected.point.x) || !near(got.point.y, expected.point.y) ||
              !near(got.point.z, expected.point.z) || (flat && got.point.y != 0))) {
    out.precision(17);
    out << "point " << got.point.x << ',' << got.point.y << ',' << got.point.z << " for "
        << expected.point.x << ',' << expected.point.y << ',' << expected.point.z;
  }
  return out.str();
}

TEST_P(PickAgainstEveryTriangle, FindsTheNearestHitFirstInTheIndexList) {
  const PickCase& c = GetParam();
  const TestTree tree(c.width, c.height, c.overLand);
  const Camera camera = ResolveCamera(tree.view, c.camera);
  const LandPick got = PickLand(tree.view, camera);
  const LandPick expected = PickByEveryTriangle(tree.view, camera);
  EXPECT_EQ(got.hit, c.hits);
  EXPECT_EQ(Disagreement(got, expected, !c.overLand), "");
}

// clang-format off
const PickCase kPicks[] = {
    // Straight down onto a point that six triangles and four leaves share.
    {"OntoASharedVertex", 16, 16, false, At({8, 5, 8}), true},
    {"OntoACellsDiagonal", 16, 16, false, Looking({0, 10, 4}, {1.5, 0, 2.5}), true},
    {"AlongAnEdgeBetweenLeaves", 16, 16, false, Looking({4, 3, -2}, {4, 0, 9}), true},
    // In the plane of flat land: parallel to every triangle.
    {"GrazingFlatLand", 16, 16, false, Looking({-3, 0, 5}, {20, 0, 7}), false},
    {"AcrossTheLand", 64, 64, true, Looking({0, 330, 0}, {64, 0, 64}), true},
    {"LowOverTheLand", 64, 64, true, Looking({2, 90, 30}, {62, 0, 34}), true},
    {"PassingOverTheLand", 64, 64, true, Looking({2, 90, 30}, {62, 80, 2}), false},
    {"FromBelowTheLand", 64, 64, true, Looking({30, -50, 30}, {33, 10, 35}), true},
    {"InsideTheLandLookingOut", 64, 64, true, Looking({32, 50, 32}, {32, 400, 33}), true},
    {"AwayFromTheGrid", 32, 32, false, Looking({-5, 10, -5}, {-20, 0, -20}), false},
    {"NearTheGridsEdge", 32, 32, false, Looking({30, 1, 16}, {60, -20, 16}), true},
    {"JustPastTheGridsEdge", 32, 32, false, Looking({31, 1, 16}, {60, -20, 16}), false},
    {"OneRowHasNoLand", 64, 0, false, At({10, 5, 0}), false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rays, PickAgainstEveryTriangle, ::testing::ValuesIn(kPicks),
                         [](const auto& param) { return std::string(param.param.name); });

// Rays aimed where a test that is not watertight lets them through and where
// the rule for hits as near decides: at every vertex of the grid (its corners
// and border, the leaves' and nodes' edges among them), at the middle of every
// edge across, down and along each cell's diagonal, and just beyond the
// border (1e-7 out, far beyond the margin), from each of the cameras.
struct MeshRays {
  const char* name;
  std::uint32_t width;
  TestMap map;  // none: flat
  double scale;
  std::vector<Vec3> cameras;
};

void PrintTo(const MeshRays& c, std::ostream* os) { *os << c.name; }

// A pit: 17 x 17 samples at 0 but -100 in columns 0 to 2.
TestMap PitMap() {
  TestMap map{17, 17, std::vector<float>(17 * 17, 0.0f)};
  for (std::uint32_t row = 0; row < 17; ++row) {
    for (std::uint32_t column = 0; column < 3; ++column) map.samples[row * 17 + column] = -100;
  }
  return map;
}

class PickAtTheMesh : public ::testing::TestWithParam<MeshRays> {};

TEST_P(PickAtTheMesh, AgreesWithEveryTriangleInExactArithmeticOnRaysAtVerticesAndEdges) {
  const MeshRays& c = GetParam();
  const TestTree tree(c.width, c.width, c.map, c.scale);
  const GridSize size = tree.view.size;
  const auto height = [&](std::uint32_t column, std::uint32_t row) {
    return static_cast<double>(tree.view.vertices[VertexIndex(size.cols, row, column)].y);
  };
  std::vector<Vec3> targets;
  for (std::uint32_t row = 0; row < size.rows; ++row) {
    for (std::uint32_t column = 0; column < size.cols; ++column) {
      const double x = column, z = row, y = height(column, row);
      targets.push_back({x, y, z});
      if (column + 1 < size.cols)
        targets.push_back({x + 0.5, (y + height(column + 1, row)) / 2, z});
      if (row + 1 < size.rows) targets.push_back({x, (y + height(column, row + 1)) / 2, z + 0.5});
      if (column + 1 < size.cols && row + 1 < size.rows) {
        targets.push_back(
            {x + 0.5, (height(column + 1, row) + height(column, row + 1)) / 2, z + 0.5});
      }
      const double outX = column == 0 ? -1e-7 : column + 1 == size.cols ? 1e-7 : 0;
      const double outZ = row == 0 ? -1e-7 : row + 1 == size.rows ? 1e-7 : 0;
      if (outX != 0 || outZ != 0) targets.push_back({x + outX, y, z + outZ});
    }
  }
  std::uint64_t rays = 0, hits = 0;
  std::vector<std::string> disagreements;
  for (const Vec3& position : c.cameras) {
    for (const Vec3& target : targets) {
      if (target.x == position.x && target.y == position.y && target.z == position.z) continue;
      CameraRequest request;
      request.position = position;
      request.lookAtGiven = true;
      request.lookAt = target;
      const Camera camera = ResolveCamera(tree.view, request);
      const LandPick got = PickLand(tree.view, camera);
      const std::string differs =
          Disagreement(got, PickByEveryTriangle(tree.view, camera), c.map.samples.empty());
      ++rays;
      hits += got.hit ? 1 : 0;
      if (!differs.empty()) {
        std::ostringstream ray;
        ray << position.x << ',' << position.y << ',' << position.z << " to " << target.x << ','
            << target.y << ',' << target.z << ": " << differs;
        disagreements.push_back(ray.str());
      }
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(disagreements.size(), 10); ++i) {
    shown += disagreements[i] + "\n";
  }
  EXPECT_EQ(disagreements.size(), 0u) << "of " << rays << " rays, the first:\n" << shown;
  EXPECT_GT(hits, rays / 2) << "most rays end on the land";
}

// clang-format off
const MeshRays kMeshRays[] = {
    {"FlatSixteen", 16, {}, 1,
     // The report's rays of flat land, one from below, one low and one far off.
     {{0, 5, 12}, {13, 10, 5}, {24, 12, 19}, {2, 17, 24}, {-5, 15.932494950412174, 7},
      {8, -6, 3}, {8, 0.25, -3}, {-40, 30, 50}}},
    {"FlatEightFromTheFarCorner", 8, {}, 1, {{20, 5, 20}, {4, 9, -1}}},
    {"ConeSixteen", 16, ConeMap(9, 9), 0.1, {{0, 30, 0}, {8, -5, 8}, {30, 4, 8}, {8, 12, 17}}},
    {"PitSixteen", 16, PitMap(), 1,
     {{0, 5, 12}, {8, 20, 8}, {20, -130, 4}, {1, -50, 8}, {-3, 1, 8}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Grids, PickAtTheMesh, ::testing::ValuesIn(kMeshRays),
                         [](const auto& param) { return std::string(param.param.name); });

// A spike of 1 at vertex 4,2 of flat land, on the edge between leaves 3
// (columns 4 to 7) and 2 (columns 0 to 3), grazed by a level ray westwards
// 1e-9 under its top: the ray enters the spike in leaf 3 at x = 4 + 1e-9 and
// leaves it in leaf 2 at 4 - 1e-9, 2e-9 farther, within 1e-9 of t = 6: as
// near, and leaf 2's cell 3,1 comes first in the index list. Leaf 2's box is
// entered after the first hit, so that a walk stopping at the nearest hit's t
// never opens it.
TEST(PickLand, OpensALeafEnteredWithinTheReachOfTies) {
  TestMap spike{17, 17, std::vector<float>(17 * 17, 0.0f)};
  spike.samples[2 * 17 + 4] = 1;
  const TestTree tree(16, 16, spike, 1);
  const double level = 1 - 1e-9;
  const Camera camera = ResolveCamera(tree.view, Looking({10, level, 2}, {0, level, 2}));
  const LandPick got = PickLand(tree.view, camera);
  EXPECT_EQ(Disagreement(got, PickByEveryTriangle(tree.view, camera), false), "");
  EXPECT_TRUE(got.hit);
  EXPECT_EQ(got.column, 3u);
  EXPECT_EQ(got.row, 1u);
  EXPECT_EQ(got.leaf, 2u);
}

TEST(LevelRanges, DoubleFromTheLeavesUpToTheViewDistanceWithMorphsInside) {
  const std::vector<LevelRange> ranges = LevelRanges(700, 3);  // 15 parts of 700
  ASSERT_EQ(ranges.size(), 4u);
  const double expected[4] = {700, 700 * 7 / 15.0, 700 * 3 / 15.0, 700 / 15.0};
  double finerStart = 0;
  for (int level = 3; level >= 0; --level) {
    const LevelRange& range = ranges[level];
    EXPECT_DOUBLE_EQ(range.range, expected[level]) << "level " << level;
    EXPECT_EQ(range.morphEnd, range.range);
    EXPECT_DOUBLE_EQ(range.morphStart, finerStart + (range.range - finerStart) * 0.66);
    EXPECT_LT(finerStart, range.morphStart);
    EXPECT_LT(range.morphStart, range.morphEnd);
    finerStart = range.morphStart;
  }
}

TEST(ResolveCamera, DefaultsToTheRootsCentreAndItsFarthestCorner) {
  const TestTree tree(32, 16, true);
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

// The view's side edges, for a camera looking north over the land, one looking
// down at a slant towards the south-east, and one looking straight down (whose
// right is east): each edge half the horizontal field of view from forward,
// in the plane of forward and right, the left edge on the left.
TEST(ViewSideEdges, LieHalfTheHorizontalFieldOfViewEitherSideOfForward) {
  const TestTree tree(32, 32, false);
  struct Case {
    Vec3 position;
    bool lookAtGiven;
    Vec3 lookAt;
    Vec3 right;  // the camera's right, as the selection's side planes take it
  };
  const Case cases[] = {
      {{16, 5, 40}, true, {16, 5, 0}, {1, 0, 0}},
      {{0, 30, 0}, true, {20, 0, 20}, {-1 / std::sqrt(2.0), 0, 1 / std::sqrt(2.0)}},
      {{16, 50, 16}, false, {}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    CameraRequest request = At(c.position);
    request.lookAtGiven = c.lookAtGiven;
    request.lookAt = c.lookAt;
    const Camera camera = ResolveCamera(tree.view, request);
    const ViewEdges edges = ViewSideEdges(camera);
    const auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const double half = camera.horizontalFov * std::acos(-1.0) / 360;
    for (const Vec3& edge : {edges.left, edges.right}) {
      EXPECT_NEAR(dot(edge, edge), 1, 1e-12);
      EXPECT_NEAR(dot(edge, camera.forward), std::cos(half), 1e-12);
    }
    EXPECT_NEAR(dot(edges.left, c.right), -std::sin(half), 1e-12);
    EXPECT_NEAR(dot(edges.right, c.right), std::sin(half), 1e-12);
  }
}

}  // namespace
