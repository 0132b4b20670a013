// The map laid over the grid, and every node's height bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "grid/grid.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "quadtree/tree_validate.h"
#include "support/heightmap_files.h"
#include "support/tree_check.h"

namespace {

struct GridOverMap : ::testing::Test {
  void TearDown() override { ReleaseGrid(); }
  float Height(std::uint32_t cols, std::uint32_t column, std::uint32_t row) {
    return vertexArray[VertexIndex(cols, row, column)].y;
  }
};

TEST_F(GridOverMap, ARampIsFollowedExactlyBetweenItsSamples) {
  // 5 x 3 samples over 9 x 5 points: every second point falls on a sample,
  // the others halfway, where a ramp's height is the mean of its neighbours.
  TestMap map{5, 3, {}};
  for (std::uint32_t j = 0; j < 3; ++j) {
    for (std::uint32_t i = 0; i < 5; ++i) map.samples.push_back(10.0f * i + 100.0f * j);
  }
  ASSERT_EQ(BuildGridOverMap(9, 5, AsHeightmap(map), 1.0), 0u);
  for (std::uint32_t row = 0; row < 5; ++row) {
    for (std::uint32_t column = 0; column < 9; ++column) {
      EXPECT_EQ(Height(9, column, row), 5.0f * column + 50.0f * row) << column << ", " << row;
      EXPECT_EQ(vertexArray[VertexIndex(9, row, column)].x, static_cast<float>(column));
      EXPECT_EQ(vertexArray[VertexIndex(9, row, column)].z, static_cast<float>(row));
    }
  }
}

TEST_F(GridOverMap, ASpikeFallsOffAsTheProductOfTwoTents) {
  // 3 x 3 samples, 800 in the middle, over 9 x 9 points: a point a quarter of
  // a sample away in each direction gets 800 * 0.75 * 0.75.
  TestMap map{3, 3, {0, 0, 0, 0, 800, 0, 0, 0, 0}};
  ASSERT_EQ(BuildGridOverMap(9, 9, AsHeightmap(map), 0.5), 0u);
  const float tent[9] = {0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f, 0};
  for (std::uint32_t row = 0; row < 9; ++row) {
    for (std::uint32_t column = 0; column < 9; ++column) {
      EXPECT_EQ(Height(9, column, row), 400 * tent[column] * tent[row]) << column << ", " << row;
    }
  }
}

// Maps whose heights come out as -0 before they are stored: every height of 0
// must be +0, as on a flat grid, so that nothing writes "-0".
struct NegativeZeroCase {
  const char* what;
  std::vector<float> samples;  // 2 x 2 or 5 x 5 (each point on its own sample), over 5 x 5 points
  double scale;
};

void PrintTo(const NegativeZeroCase& c, std::ostream* os) { *os << c.what; }

class NegativeZeroHeights : public ::testing::TestWithParam<NegativeZeroCase> {};

TEST_P(NegativeZeroHeights, AreStoredAsZero) {
  NegativeZeroCase c = GetParam();
  const auto side = static_cast<std::uint32_t>(std::lround(std::sqrt(c.samples.size())));
  TestMap map{side, side, c.samples};
  ASSERT_EQ(BuildGridOverMap(5, 5, AsHeightmap(map), c.scale), 0u);
  for (std::uint32_t i = 0; i < 25; ++i) {
    const float y = vertexArray[i].y;
    EXPECT_FALSE(y == 0 && std::signbit(y)) << "vertex " << i;
  }
  ReleaseGrid();
}

constexpr float kLeast = std::numeric_limits<float>::denorm_min();
INSTANTIATE_TEST_SUITE_P(
    Maps, NegativeZeroHeights,
    ::testing::Values(
        NegativeZeroCase{"samples of -0", {-0.0f, -0.0f, -0.0f, -0.0f}, 1.0},
        NegativeZeroCase{
            "tiny negative samples scaled below a float", {-1e-30f, -1e-30f, 0, 0}, 1e-30},
        // Halfway between the least float below 0 and 0: -0 once rounded to a float.
        NegativeZeroCase{"the least negative float interpolated", {-kLeast, -kLeast, 0, 0}, 1.0},
        NegativeZeroCase{"samples of -0 on the points", std::vector<float>(25, -0.0f), 1.0},
        NegativeZeroCase{"samples of -0 on the points, scaled", std::vector<float>(25, -0.0f), 0.5},
        NegativeZeroCase{"tiny negative samples on the points", std::vector<float>(25, -1e-30f),
                         1e-30}));

TEST_F(GridOverMap, AGridOfOneRowSamplesTheMapsMiddleRow) {
  TestMap map{2, 3, {0, 0, 6, 8, 0, 0}};
  ASSERT_EQ(BuildGridOverMap(3, 1, AsHeightmap(map), 1.0), 0u);
  EXPECT_EQ(Height(3, 0, 0), 6);
  EXPECT_EQ(Height(3, 1, 0), 7);
  EXPECT_EQ(Height(3, 2, 0), 8);
}

TEST_F(GridOverMap, TheIndexListIsThePlainGridsOne) {
  TestMap map = ConeMap(7, 7);
  ASSERT_EQ(BuildGrid(17, 9), 0u);
  const std::vector<std::uint32_t> plain(indexList, indexList + IndexListBytes(17, 9) / 4);
  ReleaseGrid();
  ASSERT_EQ(BuildGridOverMap(17, 9, AsHeightmap(map), 1.0), 0u);
  EXPECT_EQ(std::vector<std::uint32_t>(indexList, indexList + plain.size()), plain);
}

// Trees over maps: every node's bounds against a brute force over its points.
struct BoundsCase {
  std::uint32_t width, height;  // the grid in cells
  TestMap map;
};

void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.width << " x " << c.height << " over " << c.map.width << " x " << c.map.height;
}

// Both ways of working out the bounds: read off the grid once it is built
// (ComputeHeightBounds), or the leaves' gathered from each row's heights as the
// grid is laid and the rest once the tree is built (as the run does).
enum class BoundsWay { kOffTheGrid, kAsTheGridIsLaid };

void PrintTo(const std::tuple<BoundsCase, BoundsWay>& c, std::ostream* os) {
  PrintTo(std::get<0>(c), os);
  *os << (std::get<1>(c) == BoundsWay::kOffTheGrid ? ", read off the grid"
                                                   : ", gathered as the grid is laid");
}

class NodeBounds : public ::testing::TestWithParam<std::tuple<BoundsCase, BoundsWay>> {};

TEST_P(NodeBounds, AreTheLowestAndHighestOfEveryPointOfTheNode) {
  BoundsCase c = std::get<0>(GetParam());
  const BoundsWay way = std::get<1>(GetParam());
  const GridSize size = WholeGridSize(c.width, c.height);
  const std::uint32_t nodeCount = TreeNodeCount(size);
  HeightBounds* const bounds = AllocateHeightBounds(nodeCount);
  ASSERT_NE(bounds, nullptr);
  LeafBoundsGathering gathering;
  StartLeafBounds(size, bounds, &gathering);
  // Every row handed over once, in order.
  struct Seen {
    LeafBoundsGathering* gathering;
    std::uint32_t rows;
  } seen{&gathering, 0};
  const RowHeightsReader reader{[](void* context, std::uint32_t row, const float* heights) {
                                  auto* rowsSeen = static_cast<Seen*>(context);
                                  EXPECT_EQ(row, rowsSeen->rows++);
                                  GatherLeafBounds(rowsSeen->gathering, row, heights);
                                },
                                &seen};
  ASSERT_EQ(BuildGridOverMap(size.cols, size.rows, AsHeightmap(c.map), 1.0,
                             way == BoundsWay::kAsTheGridIsLaid ? &reader : nullptr),
            0u);
  ASSERT_TRUE(AllocateNodeStore(nodeCount));
  BuildTree(RootCorners(size));
  if (way == BoundsWay::kAsTheGridIsLaid) {
    EXPECT_EQ(seen.rows, size.rows);
    FinishHeightBounds(BuiltTree(nodeCount, size, nullptr), gathering);
  } else {
    ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds);
  }
  ASSERT_EQ(ValidateTree(BuiltTree(nodeCount, size, bounds), nextNodeId), "");
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    const QuadNode& node = nodeStore[id];
    float lowest = INFINITY, highest = -INFINITY;
    for (auto row = static_cast<std::uint32_t>(node.corners[0].z); row <= node.corners[2].z;
         ++row) {
      for (auto column = static_cast<std::uint32_t>(node.corners[0].x); column <= node.corners[1].x;
           ++column) {
        const float y = vertexArray[VertexIndex(size.cols, row, column)].y;
        lowest = std::fmin(lowest, y);
        highest = std::fmax(highest, y);
      }
    }
    EXPECT_EQ(bounds[id].lowest, lowest) << "node " << id;
    EXPECT_EQ(bounds[id].highest, highest) << "node " << id;
  }
  ReleaseHeightBounds(bounds);
  ReleaseNodeStore();
  ReleaseGrid();
}

// The spike lands on a single point, on an edge shared by nodes, or between points.
// Each grid point on a sample of its own (a map of the grid's points), or on
// every other one, or between samples.
INSTANTIATE_TEST_SUITE_P(
    Trees, NodeBounds,
    ::testing::Combine(::testing::Values(BoundsCase{8, 8, SpikeMap(9, 9)},
                                         BoundsCase{16, 16, SpikeMap(9, 9)},
                                         BoundsCase{32, 16, SpikeMap(23, 11)},
                                         BoundsCase{64, 64, WithHole(ConeMap(30, 41))},
                                         BoundsCase{32, 0, RampMap(5, 5)},
                                         BoundsCase{128, 32, WithHole(SpikeMap(100, 7))},
                                         BoundsCase{64, 32, ConeMap(65, 33)},
                                         BoundsCase{32, 32, WithHole(SpikeMap(65, 65))},
                                         BoundsCase{16, 0, RampMap(17, 3)}),
                       ::testing::Values(BoundsWay::kOffTheGrid, BoundsWay::kAsTheGridIsLaid)));

}  // namespace
