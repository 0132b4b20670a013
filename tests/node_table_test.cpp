// The node table as it is written: the tree row by row, a camera's columns,
// numbers shortest.
#include "export/node_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "quadtree/tree_size.h"
#include "support/tree_check.h"

namespace {

// The node table of the 8 x 8 tree, whole: the root and its four leaves.
TEST(NodeTable, IsTheTreeRowByRowInIdOrder) {
  const GridSize size = WholeGridSize(8, 8);
  const std::uint32_t nodeCount = BuildTestTree(size);
  std::ostringstream table;
  WriteNodeTable(table, BuiltTree(nodeCount, size, nullptr), nullptr);
  ReleaseTestTree();
  EXPECT_EQ(table.str(),
            "id,parent,level,x0,z0,x1,z1,lowest,highest\n"
            "0,-1,0,0,0,8,8,0,0\n"
            "1,0,1,0,0,4,4,0,0\n"
            "2,0,1,4,0,8,4,0,0\n"
            "3,0,1,0,4,4,8,0,0\n"
            "4,0,1,4,4,8,8,0,0\n");
}

// With a camera: every node's distance, its drawn quarters (the selection's,
// 0 for the others) and its level's ranges, numbers shortest, -0 as 0.
TEST(NodeTable, GivesEachNodesDistanceQuartersAndRangesForACamera) {
  const GridSize size = WholeGridSize(16, 16);
  const std::uint32_t nodeCount = BuildTestTree(size);
  const TreeView tree = BuiltTree(nodeCount, size, nullptr);
  CameraRequest request;
  request.position = Vec3{-0.0, 2, 3};
  request.lookAtGiven = true;
  request.lookAt = Vec3{16, 0, 16};
  const CameraOutcome outcome = ComputeCameraOutcome(tree, request);
  const Camera& camera = outcome.camera;
  const Selection& selection = outcome.selection;
  std::ostringstream table;
  WriteNodeTable(table, tree, &outcome);
  std::vector<int> quarters(nodeCount, 0);
  for (const SelectedNode& node : selection.nodes) quarters[node.id] = node.quarters;
  std::istringstream rows(table.str());
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row,
            "id,parent,level,x0,z0,x1,z1,lowest,highest,distance,quarters,lod_range,morph_start,"
            "morph_end");
  int levels[21] = {0};
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    ASSERT_TRUE(std::getline(rows, row)) << "row " << id;
    std::vector<std::string> cells;
    std::istringstream fields(row);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 14u) << row;
    EXPECT_EQ(cells[0], std::to_string(id));
    if (id != 0) levels[id] = levels[std::stoi(cells[1])] + 1;
    EXPECT_EQ(cells[2], std::to_string(levels[id]));
    EXPECT_EQ(std::stod(cells[9]), NodeDistance(tree, camera, id)) << row;
    EXPECT_EQ(cells[10], std::to_string(quarters[id])) << row;
    const LevelRange& range = selection.ranges[levels[id]];
    EXPECT_EQ(std::stod(cells[11]), range.range);
    EXPECT_EQ(std::stod(cells[12]), range.morphStart);
    EXPECT_EQ(std::stod(cells[13]), range.morphEnd);
    EXPECT_EQ(row.find("-0,"), std::string::npos) << row;
  }
  EXPECT_FALSE(std::getline(rows, row));
  ReleaseTestTree();
}

// The table writes whole floats below 100000 as integers, the quick way: the
// shortest form to_chars gives them is that integer, and from 100000 on it is
// not always (1e+05).
TEST(NodeTable, WholeFloatsBelowOneHundredThousandAreTheirIntegersShortest) {
  char asFloat[32];
  char asInteger[32];
  for (int whole = -99999; whole <= 99999; ++whole) {
    const char* end = std::to_chars(asFloat, asFloat + 32, static_cast<float>(whole)).ptr;
    const char* integerEnd = std::to_chars(asInteger, asInteger + 32, whole).ptr;
    ASSERT_EQ(std::string(asFloat, static_cast<std::size_t>(end - asFloat)),
              std::string(asInteger, static_cast<std::size_t>(integerEnd - asInteger)))
        << whole;
  }
  const char* end = std::to_chars(asFloat, asFloat + 32, 100000.0f).ptr;
  EXPECT_EQ(std::string(asFloat, static_cast<std::size_t>(end - asFloat)), "1e+05");
}

}  // namespace
