#include "quadtree/quadtree.h"

#include <cassert>
#include <cstdlib>

#include "memory/large_block.h"

QuadNode* nodeStore = nullptr;
HeightBounds* nodeHeightBounds = nullptr;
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

bool AllocateHeightBounds(std::uint32_t nodeCount) {
  nodeHeightBounds =
      static_cast<HeightBounds*>(AllocateBlock(std::size_t{nodeCount} * sizeof(HeightBounds)));
  return nodeHeightBounds != nullptr;
}

namespace {

// The bounds of a leaf: over its rows from corner 0's to corner 2's, and in each
// over its columns from corner 0's to corner 1's.
HeightBounds LeafBounds(const QuadNode& leaf, std::uint32_t cols) {
  const auto firstColumn = static_cast<std::uint32_t>(leaf.corners[0].x);
  const auto lastColumn = static_cast<std::uint32_t>(leaf.corners[1].x);
  const auto firstRow = static_cast<std::uint32_t>(leaf.corners[0].z);
  const auto lastRow = static_cast<std::uint32_t>(leaf.corners[2].z);
  HeightBounds bounds{leaf.corners[0].y, leaf.corners[0].y};
  for (std::uint32_t row = firstRow; row <= lastRow; ++row) {
    const Vertex* point = vertexArray + VertexIndex(cols, row, firstColumn);
    for (std::uint32_t column = firstColumn; column <= lastColumn; ++column, ++point) {
      bounds.lowest = point->y < bounds.lowest ? point->y : bounds.lowest;
      bounds.highest = point->y > bounds.highest ? point->y : bounds.highest;
    }
  }
  return bounds;
}

}  // namespace

void ComputeHeightBounds(std::uint32_t nodeCount, std::uint32_t cols) {
  assert(nodeHeightBounds != nullptr && nextNodeId + 1 == nodeCount);
  // A node's children have higher ids than it (pre-order), so going down from
  // the last id finds every child's bounds ready before its parent's.
  for (std::uint32_t id = nodeCount; id-- > 0;) {
    const QuadNode& node = nodeStore[id];
    if (node.hasChildren == 0) {
      nodeHeightBounds[id] = LeafBounds(node, cols);
      continue;
    }
    HeightBounds bounds = nodeHeightBounds[node.children[0]];
    for (std::uint32_t i = 1; i < kBranching; ++i) {
      const HeightBounds& child = nodeHeightBounds[node.children[i]];
      bounds.lowest = child.lowest < bounds.lowest ? child.lowest : bounds.lowest;
      bounds.highest = child.highest > bounds.highest ? child.highest : bounds.highest;
    }
    nodeHeightBounds[id] = bounds;
  }
}

void ReleaseNodeStore() {
  std::free(nodeStore);
  std::free(nodeHeightBounds);
  nodeStore = nullptr;
  nodeHeightBounds = nullptr;
  nextNodeId = 0;
}
