#include "quadtree/quadtree.h"

#include <cassert>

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

void BuildQuadNode(const NodeCorners& corners, std::int32_t parentId, std::uint32_t id) {
  const std::uint32_t c0 = corners.index[0];
  const std::uint32_t c1 = corners.index[1];
  const std::uint32_t c2 = corners.index[2];
  const std::uint32_t c3 = corners.index[3];
  assert(vertexArray[c0].z == vertexArray[c1].z && vertexArray[c2].z == vertexArray[c3].z);

  // Width in cells from the corners' x; a node 4 cells wide is a leaf.
  const auto width = static_cast<std::uint32_t>(
      static_cast<std::int64_t>(vertexArray[c1].x - vertexArray[c0].x));
  assert(width >= 4 && (width & (width - 1)) == 0);
  const bool isLeaf = width == 4;

  QuadNode& node = nodeStore[id];
  node.id = id;
  node.parentId = parentId;
  node.corners[0] = vertexArray[c0];
  node.corners[1] = vertexArray[c1];
  node.corners[2] = vertexArray[c2];
  node.corners[3] = vertexArray[c3];
  node.hasChildren = isLeaf ? 0 : 1;
  if (isLeaf) {
    return;
  }

  // Half the width along a row, half the height in vertex indices (a whole
  // number of rows), and half the width along the far row.
  const std::uint32_t dx = (c1 - c0) >> 1;
  const std::uint32_t dz = (c2 - c0) >> 1;
  const std::uint32_t hx = (c3 - c2) >> 1;
  const std::uint32_t centre = c0 + dz + dx;
  const NodeCorners quarters[4] = {
      {{c0, c0 + dx, c0 + dz, centre}},
      {{c0 + dx, c1, centre, c0 + dz + (c1 - c0)}},
      {{c0 + dz, centre, c2, c2 + hx}},
      {{centre, c0 + dz + width, c2 + hx, c3}},
  };
  // Each child's whole subtree is built before the next child takes its id.
  for (int i = 0; i < 4; ++i) {
    ++nextNodeId;
    node.children[i] = static_cast<std::int32_t>(nextNodeId);
    BuildQuadNode(quarters[i], static_cast<std::int32_t>(id), nextNodeId);
  }
}
