#include "quadtree/quadtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "quadtree/tree_size.h"
#include "quadtree/tree_validate.h"
#include "support/tree_check.h"

namespace {

struct CountCase {
  std::uint32_t leaves;
  // Leaves plus the levels above them, root included: 16 leaves give 16 + 4 + 1 = 21.
  std::uint32_t nodes;
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to name the case in its output
// instead of dumping the struct's bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.leaves << " leaves"; }

class CountTreeNodesTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTreeNodesTest, SumsEveryLevelUpToTheRoot) {
  EXPECT_EQ(CountTreeNodes(GetParam().leaves, 4), GetParam().nodes);
}

// The largest count, 4194304, is that of the widest grid: 8192 / 4 = 2048 leaves a side, squared.
// For 5 leaves the level above holds 5 / 4 = 1 node, so the sum is 6.
INSTANTIATE_TEST_SUITE_P(Levels, CountTreeNodesTest,
                         ::testing::Values(CountCase{4, 5}, CountCase{16, 21}, CountCase{64, 85},
                                           CountCase{256, 341}, CountCase{1024, 1365},
                                           CountCase{4194304, 5592405},
                                           // Remainders are dropped at each level.
                                           CountCase{5, 6}, CountCase{20, 26}));

struct TreeCase {
  std::uint32_t width;
  std::uint32_t height;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class TreeTest : public ::testing::TestWithParam<TreeCase> {
 protected:
  void TearDown() override { ReleaseTestTree(); }
};

TEST_P(TreeTest, NodesTileTheGridDownToLeavesFourCellsWide) {
  const std::uint32_t nodeCount = BuildTestTree(GetParam().width, GetParam().height);
  const GridSize size = WholeGridSize(GetParam().width, GetParam().height);
  EXPECT_EQ(ValidateTree(BuiltTree(nodeCount, size, nullptr), nextNodeId), "");
}

TEST_P(TreeTest, LeavesKeepTheirChildWordsAndNoNodeTouchesItsReservedWords) {
  const std::uint32_t nodeCount = BuildTestTree(GetParam().width, GetParam().height);
  std::uint32_t fill;
  // Setting every byte alike gives 0xA5A5A5A5 in either byte order. Words the build never writes
  // are expected to hold this pattern still, so it has to match what the store was filled with
  // beforehand.
  std::memset(&fill, 0xA5, sizeof fill);
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    const QuadNode& node = nodeStore[id];
    for (std::uint32_t word : node.reserved) {
      ASSERT_EQ(word, fill) << "node " << id;
    }
    // A leaf's child words are never set, so code that walks the tree must look at hasChildren
    // before it follows children.
    if (node.hasChildren == 0) {
      for (std::int32_t child : node.children) {
        // Compared as unsigned because the pattern has its top bit set and would be negative as a
        // signed child id.
        ASSERT_EQ(static_cast<std::uint32_t>(child), fill) << "leaf " << id;
      }
    }
  }
}

// A node's level against the parents walked up to the root; the tree's depth
// against the deepest of them; a level's patch against its nodes' own
// rectangles: kLeafWidth strides across, and as many down as they have, at most
// kLeafWidth.
TEST_P(TreeTest, LevelsDepthAndPatchesAgreeWithTheNodesThemselves) {
  const std::uint32_t nodeCount = BuildTestTree(GetParam().width, GetParam().height);
  const GridSize size = WholeGridSize(GetParam().width, GetParam().height);
  std::uint32_t deepest = 0;
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    const QuadNode& node = nodeStore[id];
    std::uint32_t walked = 0;
    for (std::uint32_t up = id; up != 0; up = static_cast<std::uint32_t>(nodeStore[up].parentId)) {
      ++walked;
    }
    ASSERT_EQ(NodeLevel(size, node), walked) << "node " << id;
    deepest = std::max(deepest, walked);
    const NodePatch patch = PatchOf(size, walked);
    const float width = node.corners[1].x - node.corners[0].x;
    const float height = node.corners[2].z - node.corners[0].z;
    ASSERT_EQ(static_cast<float>(patch.stride * patch.across), width) << "node " << id;
    ASSERT_EQ(patch.down, std::min(static_cast<std::uint32_t>(height) / patch.stride, kLeafWidth))
        << "node " << id;
  }
  EXPECT_EQ(TreeDepth(size), deepest);
}

// Width alone decides the number of leaves, so 8 x 0 has four just as 8 x 8 has. The heights cover
// a flat grid, leaves a single row high (8 x 2 and 16 x 4), and grids both lower and taller than
// they are wide.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TreeTest,
    ::testing::Values(TreeCase{8, 8}, TreeCase{8, 0}, TreeCase{8, 2}, TreeCase{8, 16},
                      TreeCase{16, 16}, TreeCase{16, 8}, TreeCase{16, 4}, TreeCase{32, 32},
                      TreeCase{64, 48}, TreeCase{128, 0}, TreeCase{256, 256}, TreeCase{512, 1024}),
    [](const auto& param) {
      return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
    });

struct CornerCase {
  std::uint32_t width, height, id;
  float x0, z0, x3, z3;  // corner 0 and corner 3 of node `id`
};

void PrintTo(const CornerCase& c, std::ostream* os) {
  *os << "node " << c.id << " of " << c.width << " x " << c.height;
}

class KnownNodesTest : public ::testing::TestWithParam<CornerCase> {
 protected:
  void TearDown() override { ReleaseTestTree(); }
};

// Corners 0 and 3 lie diagonally opposite, so together they fix the rectangle. Exact float
// comparison holds here because the expected coordinates are small whole numbers.
TEST_P(KnownNodesTest, NodeSpansItsRectangle) {
  const CornerCase& c = GetParam();
  BuildTestTree(c.width, c.height);
  // Refers into nodeStore itself, so the tree may be released only after the checks, as TearDown
  // does.
  const QuadNode& node = nodeStore[c.id];
  EXPECT_EQ(node.corners[0].x, c.x0);
  EXPECT_EQ(node.corners[0].z, c.z0);
  EXPECT_EQ(node.corners[3].x, c.x3);
  EXPECT_EQ(node.corners[3].z, c.z3);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, KnownNodesTest,
    ::testing::Values(
        // 8 x 8: children 1 to 4 are the quarters, corners (0, 4, 36, 40) ... (40, 44, 76, 80).
        CornerCase{8, 8, 1, 0, 0, 4, 4}, CornerCase{8, 8, 2, 4, 0, 8, 4},
        CornerCase{8, 8, 3, 0, 4, 4, 8}, CornerCase{8, 8, 4, 4, 4, 8, 8},
        // 16 x 16: node 1 is (0, 8, 136, 144), node 6 is (8, 16, 144, 152).
        CornerCase{16, 16, 1, 0, 0, 8, 8}, CornerCase{16, 16, 6, 8, 0, 16, 8},
        CornerCase{16, 16, 16, 8, 8, 16, 16},
        // 16 x 8: node 1 is (0, 8, 68, 76).
        CornerCase{16, 8, 1, 0, 0, 8, 4}));

// Node 1 and its four leaves take ids 1 to 5 before the root's second quarter is numbered, so the
// quarters start at 1, 6, 11 and 16, five apart.
TEST(TreeIds, ChildrenOfTheRootAreNumberedDepthFirst) {
  BuildTestTree(16, 16);
  const QuadNode& root = nodeStore[0];
  EXPECT_EQ(root.hasChildren, 1);
  EXPECT_EQ(root.children[0], 1);
  EXPECT_EQ(root.children[1], 6);
  EXPECT_EQ(root.children[2], 11);
  EXPECT_EQ(root.children[3], 16);
  EXPECT_EQ(nodeStore[1].children[0], 2);
  EXPECT_EQ(nodeStore[1].children[3], 5);
  // Holds the last id given out, not the number of nodes: 21 nodes end at id 20.
  EXPECT_EQ(nextNodeId, 20u);
  ReleaseTestTree();
}

TEST(MaxHeight, KeepsBothArraysBelowFourGibibytes) {
  EXPECT_EQ(MaxHeight(8192), 20480u);
  EXPECT_EQ(MaxHeight(8), 22369620u);
  for (std::uint32_t width = 8; width <= kMaxWidth; width *= 2) {
    // Rows of grid points, one more than rows of cells. The 64-bit 1 widens the sum, and with it
    // the products below, which could otherwise wrap around at the very limit they test.
    const std::uint64_t rows = MaxHeight(width) + std::uint64_t{1};
    // 12 bytes for each grid point, then 24 for each cell. At width 8 the cells decide: 22369620 *
    // 8 * 24 = 4294967040, just 256 bytes below the limit.
    EXPECT_LT(rows * (width + 1) * 12, std::uint64_t{1} << 32) << width;
    EXPECT_LT((rows - 1) * width * 24, std::uint64_t{1} << 32) << width;
    // A tree has width / 4 leaves along each side, so the height must divide by that for every
    // leaf to get whole rows.
    EXPECT_EQ(MaxHeight(width) % (width / 4), 0u) << width;
    // The next multiple no longer fits.
    const std::uint64_t beyond = rows + width / 4;
    // One array over the limit is enough. At width 8192 the next height is 22528, and 22528 * 8192
    // * 24 = 4429185024 passes 4294967296.
    EXPECT_TRUE(beyond * (width + 1) * 12 >= (std::uint64_t{1} << 32) ||
                (beyond - 1) * width * 24 >= (std::uint64_t{1} << 32))
        << width;
  }
}

// The tree's own check must see each kind of fault that a broken build could
// leave, without crashing on any: each case damages one word of a valid
// 16 x 16 tree (21 nodes) over a flat grid, with its height bounds and the
// last id its build gave out, which the check is handed.
struct Damage {
  const char* name;
  void (*apply)(HeightBounds* bounds, std::uint32_t* lastId);
  const char* fault;  // a piece of what ValidateTree says
};

// Grid point (column, row) of the 17 x 17 points.
Vertex& Point(std::uint32_t column, std::uint32_t row) {
  // VertexIndex takes the row before the column, the reverse of this function's own order.
  return vertexArray[VertexIndex(17, row, column)];
}

const Damage kDamages[] = {
    {"WrongOwnId", [](HeightBounds*, std::uint32_t*) { nodeStore[3].id = 4; },
     "record 3 holds id 4"},
    {"LeafMarkedSubdivided", [](HeightBounds*, std::uint32_t*) { nodeStore[2].hasChildren = 1; },
     "node 2 has hasChildren 1"},
    {"ChildrenSwapped",
     [](HeightBounds*, std::uint32_t*) {
       std::swap(nodeStore[1].children[1], nodeStore[1].children[2]);
     },
     "is not quarter 1 of its parent 1"},
    {"WrongParent", [](HeightBounds*, std::uint32_t*) { nodeStore[6].parentId = 1; },
     "node 6 is not quarter 1 of its parent 0"},
    {"CornerNotOnTheGrid", [](HeightBounds*, std::uint32_t*) { nodeStore[5].corners[1].y = 1.0f; },
     "node 5 corner 1"},
    {"LastIdOffByOne", [](HeightBounds*, std::uint32_t* lastId) { *lastId = 19; },
     "the last id given out is 19, expected 20"},
    {"NodeReachedTwice", [](HeightBounds*, std::uint32_t*) { nodeStore[0].children[3] = 1; },
     "node 0 child 3 has id 1"},
    // Corners that are no grid point: checked before any is converted or looked up.
    {"NanCorner", [](HeightBounds*, std::uint32_t*) { nodeStore[0].corners[0].z = NAN; },
     "node 0 corner 0 lies off the grid"},
    {"CornerFarOffTheGrid", [](HeightBounds*, std::uint32_t*) { nodeStore[0].corners[0].x = 1e9f; },
     "node 0 corner 0 lies off"},
    {"CornerBeyondEveryInteger",
     [](HeightBounds*, std::uint32_t*) { nodeStore[0].corners[3].x = 1e30f; },
     "node 0 corner 3 lies off the grid (x 1e+30, z 16)"},
    {"CornerBetweenGridLines",
     [](HeightBounds*, std::uint32_t*) { nodeStore[0].corners[1].x = 15.5f; },
     "node 0 corner 1 lies"},
    {"CornerBeforeTheGrid", [](HeightBounds*, std::uint32_t*) { nodeStore[0].corners[2].z = -16; },
     "node 0 corner 2 lies off"},
    {"ChildsCornerNan", [](HeightBounds*, std::uint32_t*) { nodeStore[7].corners[0].z = NAN; },
     "node 7 corner 0 lies off"},
    {"RootShort",
     [](HeightBounds*, std::uint32_t*) {
       std::memcpy(nodeStore[0].corners, nodeStore[1].corners, sizeof(Vertex[4]));
     },
     "the root spans columns 0 to 8 and rows 0 to 8, not the whole grid"},
    // Height bounds that are not the points' or the children's.
    {"NanBound", [](HeightBounds* bounds, std::uint32_t*) { bounds[9].lowest = NAN; },
     "node 9 has a NaN height bound"},
    {"WrongLeafBound", [](HeightBounds* bounds, std::uint32_t*) { bounds[2].highest = 1; },
     "node 2 has heights 0 to 1, but its grid points span 0 to 0"},
    {"WrongParentBound", [](HeightBounds* bounds, std::uint32_t*) { bounds[1].lowest = -1; },
     "node 1 has heights -1 to 0, but its four children span 0 to 0"},
    {"WrongRootBound", [](HeightBounds* bounds, std::uint32_t*) { bounds[0].highest = 1; },
     "node 0 has heights 0 to 1"},
    // A point of the grid raised under bounds made before: one inside a leaf,
    // one on the edge between leaves 2 and 3, found by 3, checked first.
    {"InnerPointMissed", [](HeightBounds*, std::uint32_t*) { Point(1, 2).y = 5; },
     "node 2 has heights 0 to 0, but its grid points span 0 to 5"},
    {"EdgePointMissed", [](HeightBounds*, std::uint32_t*) { Point(4, 2).y = -5; },
     "node 3 has heights 0 to 0, but its grid"},
};

class ValidateTreeTest : public ::testing::TestWithParam<Damage> {
 protected:
  void TearDown() override {
    ReleaseHeightBounds(bounds_);
    ReleaseTestTree();
  }
  // Stays null until the test allocates, so TearDown passes null on if the test ends before that.
  HeightBounds* bounds_ = nullptr;
};

TEST_P(ValidateTreeTest, FindsTheDamage) {
  const GridSize size = WholeGridSize(16, 16);
  const std::uint32_t nodeCount = BuildTestTree(size);
  bounds_ = AllocateHeightBounds(nodeCount);
  ASSERT_NE(bounds_, nullptr);
  ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds_);
  const TreeView tree = BuiltTree(nodeCount, size, bounds_);
  std::uint32_t lastId = nextNodeId;
  ASSERT_EQ(ValidateTree(tree, lastId), "");
  GetParam().apply(bounds_, &lastId);
  const std::string fault = ValidateTree(tree, lastId);
  EXPECT_NE(fault.find(GetParam().fault), std::string::npos) << fault;
}

// The check reads the tree it is handed and the last id it is told, never the
// build's counter: a valid tree passes with the counter cleared, and a wrong
// id is found with the counter right.
TEST(ValidateTree, ReadsTheLastIdItIsHandedNotTheCounter) {
  const GridSize size = WholeGridSize(16, 16);
  const std::uint32_t nodeCount = BuildTestTree(size);
  const TreeView tree = BuiltTree(nodeCount, size, nullptr);
  ASSERT_EQ(nextNodeId, nodeCount - 1);
  EXPECT_NE(ValidateTree(tree, nodeCount), "");
  nextNodeId = 0;
  EXPECT_EQ(ValidateTree(tree, nodeCount - 1), "");
  ReleaseTestTree();
}

INSTANTIATE_TEST_SUITE_P(Damages, ValidateTreeTest, ::testing::ValuesIn(kDamages),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
