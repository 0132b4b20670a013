// The land the camera looks at, found through the tree, against every
// triangle of the index list in exact arithmetic: rays onto vertices, edges
// and diagonals, grazing, from below, inside the land and past the grid's edge.
#include "pick/pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "lod/camera.h"
#include "support/camera_tree.h"
#include "support/heightmap_files.h"
#include "support/lod_reference.h"

namespace {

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
  const TreeWithBounds tree(c.width, c.height, c.overLand);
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
  const TreeWithBounds tree(c.width, c.width, c.map, c.scale);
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

// Listed one by one: MinGW's g++ warns that a braced list of them may leave
// their vectors uninitialised.
std::vector<MeshRays> MeshRayCases() {
  std::vector<MeshRays> cases;
  // The report's rays of flat land, one from below, one low and one far off.
  cases.push_back({"FlatSixteen",
                   16,
                   TestMap{},
                   1,
                   {{0, 5, 12},
                    {13, 10, 5},
                    {24, 12, 19},
                    {2, 17, 24},
                    {-5, 15.932494950412174, 7},
                    {8, -6, 3},
                    {8, 0.25, -3},
                    {-40, 30, 50}}});
  cases.push_back({"FlatEightFromTheFarCorner", 8, TestMap{}, 1, {{20, 5, 20}, {4, 9, -1}}});
  cases.push_back(
      {"ConeSixteen", 16, ConeMap(9, 9), 0.1, {{0, 30, 0}, {8, -5, 8}, {30, 4, 8}, {8, 12, 17}}});
  cases.push_back({"PitSixteen",
                   16,
                   PitMap(),
                   1,
                   {{0, 5, 12}, {8, 20, 8}, {20, -130, 4}, {1, -50, 8}, {-3, 1, 8}}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Grids, PickAtTheMesh, ::testing::ValuesIn(MeshRayCases()),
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
  const TreeWithBounds tree(16, 16, spike, 1);
  const double level = 1 - 1e-9;
  const Camera camera = ResolveCamera(tree.view, Looking({10, level, 2}, {0, level, 2}));
  const LandPick got = PickLand(tree.view, camera);
  EXPECT_EQ(Disagreement(got, PickByEveryTriangle(tree.view, camera), false), "");
  EXPECT_TRUE(got.hit);
  EXPECT_EQ(got.column, 3u);
  EXPECT_EQ(got.row, 1u);
  EXPECT_EQ(got.leaf, 2u);
}

}  // namespace
