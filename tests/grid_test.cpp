#include "grid/grid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "quadtree/tree_size.h"

namespace {

struct GridFixture : ::testing::Test {
  void TearDown() override { ReleaseGrid(); }
  std::vector<std::uint32_t> Indices(std::uint32_t cols, std::uint32_t rows) {
    return {indexList, indexList + IndexListBytes(cols, rows) / sizeof(std::uint32_t)};
  }
};

TEST_F(GridFixture, TwoByTwoCellsGiveTwoTrianglesPerCellRowByRow) {
  //  0---1---2      each cell a:  a-------a+1
  //  |  /|  /|                    |     /  |
  //  3---4---5                    |  /     |
  //  |  /|  /|                    a+cols--a+cols+1
  //  6---7---8
  ASSERT_EQ(BuildGrid(3, 3), 0u);
  const std::vector<std::uint32_t> expected = {
      0, 3, 1, 3, 4, 1,  //
      1, 4, 2, 4, 5, 2,  //
      3, 6, 4, 6, 7, 4,  //
      4, 7, 5, 7, 8, 5,  //
  };
  EXPECT_EQ(Indices(3, 3), expected);
}

TEST_F(GridFixture, EveryVertexHoldsItsColumnRowAndZeroHeight) {
  const std::uint32_t cols = 17, rows = 9;
  ASSERT_EQ(BuildGrid(cols, rows), 0u);
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < cols; ++column) {
      const Vertex& v = vertexArray[row * cols + column];
      std::uint32_t heightBits = 1;
      std::memcpy(&heightBits, &v.y, sizeof heightBits);
      ASSERT_EQ(v.x, static_cast<float>(column));
      ASSERT_EQ(v.z, static_cast<float>(row));
      ASSERT_EQ(heightBits, 0u) << "height must be all bits zero";
    }
  }
  // The second row's first cell starts at vertex 17.
  const std::vector<std::uint32_t> indices = Indices(cols, rows);
  const std::vector<std::uint32_t> secondRow(indices.begin() + 6 * 16, indices.begin() + 6 * 17);
  EXPECT_EQ(secondRow, (std::vector<std::uint32_t>{17, 34, 18, 34, 35, 18}));
}

TEST_F(GridFixture, EightByEightCellsEndAtTheLastCell) {
  ASSERT_EQ(BuildGrid(9, 9), 0u);
  const std::vector<std::uint32_t> indices = Indices(9, 9);
  ASSERT_EQ(indices.size(), 384u);
  EXPECT_EQ(std::vector<std::uint32_t>(indices.end() - 6, indices.end()),
            (std::vector<std::uint32_t>{70, 79, 71, 79, 80, 71}));
  EXPECT_EQ(vertexArray[80].x, 8.0f);
  EXPECT_EQ(vertexArray[80].z, 8.0f);
}

TEST_F(GridFixture, OneRowHasVerticesButNoCells) {
  ASSERT_EQ(BuildGrid(9, 1), 0u);
  EXPECT_EQ(IndexListBytes(9, 1), 0u);
  EXPECT_EQ(vertexArray[8].x, 8.0f);
  EXPECT_EQ(vertexArray[8].z, 0.0f);
}

TEST(GridSizes, ByteCountsAreTwelvePerVertexAndTwentyFourPerCell) {
  EXPECT_EQ(VertexArrayBytes(9, 9), 81u * 12);
  EXPECT_EQ(IndexListBytes(9, 9), 64u * 24);
  // The largest grid: beyond 32 bits in the intermediate products, exact here.
  EXPECT_EQ(VertexArrayBytes(8193, 8193), 805502988u);
  EXPECT_EQ(IndexListBytes(8193, 8193), 1610612736u);
}

// A vertex's z is its row's number as a float, exact below 2^24 rows: every
// supported grid stays below that but those of width 8, whose rows beyond it
// get the nearest float (the grid's comment says so).
TEST(GridSizes, OnlyTheNarrowestGridsHaveRowsBeyondAFloatsWholeNumbers) {
  constexpr std::uint32_t kExactRows = std::uint32_t{1} << 24;
  for (std::uint32_t width = 8; width <= kMaxWidth; width *= 2) {
    EXPECT_EQ(MaxHeight(width) + 1 > kExactRows, width == 8) << "width " << width;
  }
  EXPECT_EQ(MaxRows(9), 22369622u);
}

}  // namespace
