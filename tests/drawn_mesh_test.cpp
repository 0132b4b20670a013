// The drawn mesh where a coarse quarter's edge segment is split by finer
// vertices that do not include its midpoint: the stitching and the fan take
// the points that are there, from an ordered look-up along the grid line, not
// by halving the segment.
#include "lod/drawn_mesh.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "lod/selection.h"
#include "support/camera_tree.h"

namespace {

// Over 32 x 32 cells (levels 0 to 3), the root draws its quarters 0, 2 and 3
// at stride 8; of its quarter 1 only leaf 26 (x 16..20, z 4..8) draws its
// quarter 2 (x 16..18, z 6..8, stride 1); the rest is a hole. The root's
// segment of column 16 from row 0 to row 8 meets the leaf's vertices at rows
// 6, 7 and 8, not at its midpoint, row 4:
//
//     row 0  *  (16,0)            root quarter 0 | hole
//            |
//     row 4  |  (no vertex)
//            |
//     row 6  +--+--+              leaf quarter: 2 x 2 cells of 1
//     row 7  +--+--+
//     row 8  *--+--+
TEST(DrawnMesh, ACoarseSegmentSplitAwayFromItsMiddleIsFannedAndStitchedAtItsVertices) {
  const TreeWithBounds tree(32, 32, true);
  ASSERT_EQ(tree.view.nodes[26].corners[0].x, 16);
  ASSERT_EQ(tree.view.nodes[26].corners[0].z, 4);
  ASSERT_EQ(tree.view.nodes[26].corners[3].x, 20);
  Selection selection;
  selection.nodes = {SelectedNode{0, 0b1101, 0}, SelectedNode{26, 0b0100, 3}};
  // Ranges far beyond the camera's distances: nothing morphs.
  selection.ranges = LevelRanges(1e6, 1e5, 3);
  const Camera camera = ResolveCamera(tree.view, At(Vec3{0, 50, 0}));
  // 3 root quarters of 8 triangles, the leaf's quarter 8, and a triangle more
  // for each of rows 6 and 7 on the root's segment.
  EXPECT_EQ(CountDrawnTriangles(tree.view, selection), 34u);
  const DrawnMesh mesh = BuildDrawnMesh(tree.view, camera, selection);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> at;
  for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) {
    at[{mesh.vertices[v].column, mesh.vertices[v].row}] = v;
  }
  EXPECT_EQ(at.count({16, 4}), 0u);
  const auto grid = [&](std::uint32_t column, std::uint32_t row) {
    return static_cast<double>(tree.view.vertices[row * 33 + column].y);
  };
  const double top = grid(16, 0), bottom = grid(16, 8);
  ASSERT_NE(top, bottom);
  EXPECT_EQ(mesh.vertices[at.at({16, 6})].height, top + (bottom - top) * (6.0 / 8));
  EXPECT_EQ(mesh.vertices[at.at({16, 7})].height, top + (bottom - top) * (7.0 / 8));
  EXPECT_EQ(mesh.vertices[at.at({17, 7})].height, grid(17, 7));
  // Edges along column 16: the leaf's two are shared with the root's fan;
  // from row 6 up the root's edge is the hole's border; the whole segment,
  // which would be a T-junction, is no edge.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  std::size_t triangles = 0;
  for (const DrawnLevel& level : mesh.levels) {
    triangles += level.indices.size() / 3;
    for (std::size_t t = 0; t < level.indices.size(); t += 3) {
      for (int i = 0; i < 3; ++i) {
        const std::uint32_t a = level.indices[t + i], b = level.indices[t + (i + 1) % 3];
        ++uses[{std::min(a, b), std::max(a, b)}];
      }
    }
  }
  EXPECT_EQ(triangles, 34u);
  const auto edge = [&](std::uint32_t rowA, std::uint32_t rowB) {
    const std::uint32_t a = at.at({16, rowA}), b = at.at({16, rowB});
    const auto found = uses.find({std::min(a, b), std::max(a, b)});
    return found == uses.end() ? 0 : found->second;
  };
  EXPECT_EQ(edge(8, 7), 2);
  EXPECT_EQ(edge(7, 6), 2);
  EXPECT_EQ(edge(6, 0), 1);
  EXPECT_EQ(edge(8, 0), 0);
}

// The triangles alone are the whole mesh's: the same grid points in the same
// order and the same triangles by level, for this fixture and for cameras'
// own selections over a map, fans and holes included.
TEST(DrawnMesh, TheTrianglesAloneAreTheWholeMeshs) {
  const TreeWithBounds tree(64, 64, true);
  std::vector<std::pair<Camera, Selection>> cases;
  for (const Vec3& position : {Vec3{3, 4, 3}, Vec3{60, 2, 10}, Vec3{32, 20, 32}}) {
    CameraRequest request = At(position);
    request.lookAtGiven = true;
    request.lookAt = Vec3{40, 0, 40};
    request.cellPixels = 60;
    const Camera camera = ResolveCamera(tree.view, request);
    cases.emplace_back(camera, SelectNodes(tree.view, camera));
  }
  for (const auto& [camera, selection] : cases) {
    const DrawnMesh whole = BuildDrawnMesh(tree.view, camera, selection);
    const DrawnMesh alone = BuildDrawnTriangles(tree.view, selection);
    ASSERT_FALSE(whole.levels.empty());
    ASSERT_EQ(alone.vertices.size(), whole.vertices.size());
    for (std::size_t v = 0; v < whole.vertices.size(); ++v) {
      EXPECT_EQ(alone.vertices[v].column, whole.vertices[v].column);
      EXPECT_EQ(alone.vertices[v].row, whole.vertices[v].row);
    }
    ASSERT_EQ(alone.levels.size(), whole.levels.size());
    for (std::size_t l = 0; l < whole.levels.size(); ++l) {
      EXPECT_EQ(alone.levels[l].level, whole.levels[l].level);
      EXPECT_EQ(alone.levels[l].indices, whole.levels[l].indices);
    }
    EXPECT_TRUE(alone.normals.empty());
  }
}

}  // namespace
