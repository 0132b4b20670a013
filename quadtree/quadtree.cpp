#include "quadtree/quadtree.h"

#include <cassert>
#include <cstdlib>

#include "memory/large_block.h"
#include "quadtree/tree_size.h"

QuadNode* nodeStore = nullptr;
std::uint32_t nextNodeId = 0;

std::uint32_t CountTreeNodes(std::uint32_t leaves, std::uint32_t branching) {
  assert(branching >= 2);
  // Each level holds the previous one's count divided by the branching factor;
  // the loop sums the levels up to, not including, the single root.
  std::uint32_t sum = 0;
  do {
    assert(leaves >= branching && "the chain of quotients must reach exactly 1");
    sum += leaves;
    leaves /= branching;
  } while (leaves != 1);
  return sum + 1;
}

namespace {

// Fills the record of node `id` spanning `corners` and returns the node's width
// in cells; a node kLeafWidth cells wide is a leaf.
inline std::uint32_t WriteNode(const NodeCorners& corners, std::int32_t parentId,
                               std::uint32_t id) {
  const Vertex& v0 = vertexArray[corners.index[0]];
  const Vertex& v1 = vertexArray[corners.index[1]];
  const Vertex& v2 = vertexArray[corners.index[2]];
  const Vertex& v3 = vertexArray[corners.index[3]];
  assert(v0.z == v1.z && v2.z == v3.z);
  // The width from the corners' x, truncated to an integer.
  const auto width = static_cast<std::uint32_t>(static_cast<std::int64_t>(v1.x - v0.x));
  assert(width >= kLeafWidth && (width & (width - 1)) == 0);

  QuadNode& node = nodeStore[id];
  node.hasChildren = width == kLeafWidth ? 0 : 1;
  node.corners[0] = v0;
  node.corners[1] = v1;
  node.corners[2] = v2;
  node.corners[3] = v3;
  node.id = id;
  node.parentId = parentId;
  return width;
}

}  // namespace

void BuildQuadNode(const NodeCorners& corners, std::int32_t parentId, std::uint32_t id) {
  const std::uint32_t width = WriteNode(corners, parentId, id);
  if (width == kLeafWidth) {
    return;
  }

  // Half the width along a row, half the height in vertex indices (a whole
  // number of rows), and half the width along the far row.
  const std::uint32_t c0 = corners.index[0];
  const std::uint32_t c1 = corners.index[1];
  const std::uint32_t c2 = corners.index[2];
  const std::uint32_t c3 = corners.index[3];
  const std::uint32_t dx = (c1 - c0) >> 1;
  const std::uint32_t dz = (c2 - c0) >> 1;
  const std::uint32_t hx = (c3 - c2) >> 1;
  const std::uint32_t centre = c0 + dz + dx;
  const NodeCorners quarters[kBranching] = {
      {{c0, c0 + dx, c0 + dz, centre}},
      {{c0 + dx, c1, centre, c0 + dz + (c1 - c0)}},
      {{c0 + dz, centre, c2, c2 + hx}},
      {{centre, c0 + dz + width, c2 + hx, c3}},
  };
  // Each child's whole subtree is built before the next child takes its id.
  // Quarters of a node twice the leaf width are leaves, written here without a call.
  const bool quartersAreLeaves = width == 2 * kLeafWidth;
  std::int32_t* children = nodeStore[id].children;
  for (std::uint32_t i = 0; i < kBranching; ++i) {
    ++nextNodeId;
    children[i] = static_cast<std::int32_t>(nextNodeId);
    if (quartersAreLeaves) {
      WriteNode(quarters[i], static_cast<std::int32_t>(id), nextNodeId);
    } else {
      BuildQuadNode(quarters[i], static_cast<std::int32_t>(id), nextNodeId);
    }
  }
}

void BuildTree(const NodeCorners& rootCorners) {
  assert(nextNodeId == 0 && "a tree's ids start at 0: release the last one first");
  BuildQuadNode(rootCorners, 0, 0);
}

bool AllocateNodeStore(std::uint32_t nodeCount) {
  nodeStore = static_cast<QuadNode*>(AllocateBlock(std::size_t{nodeCount} * sizeof(QuadNode)));
  return nodeStore != nullptr;
}

TreeView BuiltTree(std::uint32_t nodeCount, const GridSize& size, const HeightBounds* bounds) {
  assert(nodeStore != nullptr && vertexArray != nullptr);
  return TreeView{nodeStore, nodeCount, bounds, vertexArray, indexList, size};
}

HeightBounds* AllocateHeightBounds(std::uint32_t nodeCount) {
  return static_cast<HeightBounds*>(AllocateBlock(std::size_t{nodeCount} * sizeof(HeightBounds)));
}

void ReleaseHeightBounds(HeightBounds* bounds) { std::free(bounds); }

namespace {

void Widen(HeightBounds* bounds, const HeightBounds& other) {
  bounds->lowest = other.lowest < bounds->lowest ? other.lowest : bounds->lowest;
  bounds->highest = other.highest > bounds->highest ? other.highest : bounds->highest;
}

// The most leaves across a tree: the widest grid's, kMaxWidth / kLeafWidth.
constexpr std::uint32_t kMaxLeavesAcross = kMaxWidth / kLeafWidth;

// The tree over a grid is complete: `depth` levels below the root, 2^depth
// leaves across and down, each kLeafWidth cells wide and `leafRows` rows
// tall. Its ids run in depth-first pre-order, so that a node at level k (the
// root at 0) whose subtree holds subtreeNodes[k] nodes has its child c at
// id + 1 + c * subtreeNodes[k + 1].
struct TreeShape {
  std::uint32_t depth;
  std::uint32_t leafRows;
  std::uint32_t subtreeNodes[32];  // 1 at the leaves' level, 1 + 4 * the next one above
};

TreeShape ShapeOf(const GridSize& size) {
  TreeShape shape{};
  const std::uint32_t leavesAcross = (size.cols - 1) / kLeafWidth;
  while ((std::uint32_t{1} << shape.depth) < leavesAcross) ++shape.depth;
  shape.leafRows = (size.rows - 1) / leavesAcross;
  shape.subtreeNodes[shape.depth] = 1;
  for (std::uint32_t level = shape.depth; level-- > 0;) {
    shape.subtreeNodes[level] = 1 + kBranching * shape.subtreeNodes[level + 1];
  }
  return shape;
}

// The id of the leaf `across` leaves from the west and `down` from the north:
// at each level the child that holds it (x bit + 2 * z bit, as the quarters
// are numbered), from the root down.
std::uint32_t LeafId(const TreeShape& shape, std::uint32_t across, std::uint32_t down) {
  std::uint32_t id = 0;
  for (std::uint32_t level = 1; level <= shape.depth; ++level) {
    const std::uint32_t bit = shape.depth - level;
    const std::uint32_t child = ((across >> bit) & 1) + 2 * ((down >> bit) & 1);
    id += 1 + child * shape.subtreeNodes[level];
  }
  return id;
}

// Node `id` at `level`: a leaf's bounds are ready; any other node's are its
// four children's, worked out first.
// (The tree is read by the assert alone.)
HeightBounds CombineChildren([[maybe_unused]] const TreeView& tree, const TreeShape& shape,
                             std::uint32_t id, std::uint32_t level, HeightBounds* all) {
  if (level == shape.depth) return all[id];
  HeightBounds bounds = CombineChildren(tree, shape, id + 1, level + 1, all);
  for (std::uint32_t child = 1; child < kBranching; ++child) {
    Widen(&bounds, CombineChildren(tree, shape, id + 1 + child * shape.subtreeNodes[level + 1],
                                   level + 1, all));
  }
  assert(tree.nodes[id].hasChildren == 1 &&
         tree.nodes[id].children[1] ==
             static_cast<std::int32_t>(id + 1 + shape.subtreeNodes[level + 1]));
  all[id] = bounds;
  return bounds;
}

}  // namespace

void ComputeHeightBounds(const TreeView& tree, HeightBounds* bounds) {
  const GridSize& size = tree.size;
  const TreeShape shape = ShapeOf(size);
  const std::uint32_t leavesAcross = std::uint32_t{1} << shape.depth;
  assert(leavesAcross <= kMaxLeavesAcross);
  // The leaves band by band, a band being one row of leaves: its grid rows
  // read front to back, each leaf taking its kLeafWidth + 1 points of each
  // row (the edges shared with its neighbours included).
  HeightBounds band[kMaxLeavesAcross];
  for (std::uint32_t down = 0; down < leavesAcross; ++down) {
    const std::uint32_t firstRow = down * shape.leafRows;
    for (std::uint32_t across = 0; across < leavesAcross; ++across) {
      const float y = tree.vertices[VertexIndex(size.cols, firstRow, across * kLeafWidth)].y;
      band[across] = HeightBounds{y, y};
    }
    for (std::uint32_t row = firstRow; row <= firstRow + shape.leafRows; ++row) {
      const Vertex* point = tree.vertices + VertexIndex(size.cols, row, 0);
      for (std::uint32_t across = 0; across < leavesAcross; ++across) {
        HeightBounds& leaf = band[across];
        for (std::uint32_t x = 0; x <= kLeafWidth; ++x) {
          const float y = point[across * kLeafWidth + x].y;
          leaf.lowest = y < leaf.lowest ? y : leaf.lowest;
          leaf.highest = y > leaf.highest ? y : leaf.highest;
        }
      }
    }
    for (std::uint32_t across = 0; across < leavesAcross; ++across) {
      const std::uint32_t id = LeafId(shape, across, down);
      assert(tree.nodes[id].hasChildren == 0 &&
             tree.nodes[id].corners[0].x == static_cast<float>(across * kLeafWidth) &&
             tree.nodes[id].corners[0].z == static_cast<float>(firstRow));
      bounds[id] = band[across];
    }
  }
  CombineChildren(tree, shape, 0, 0, bounds);
}

void ReleaseNodeStore() {
  std::free(nodeStore);
  nodeStore = nullptr;
  nextNodeId = 0;
}
