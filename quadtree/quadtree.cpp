#include "quadtree/quadtree.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/large_block.h"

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

// The tree over a grid is complete: `depth` levels below the root, 2^depth
// leaves across and down, each kLeafWidth cells wide and `leafRows` rows
// tall. Its ids run in depth-first pre-order, so that a node at level k (the
// root at 0) whose subtree holds subtreeNodes[k] nodes has its child c at
// id + 1 + c * subtreeNodes[k + 1].

// The id of the leaf `across` leaves from the west and `down` from the north:
// at each level the child that holds it (x bit + 2 * z bit, as the quarters
// are numbered), from the root down.
std::uint32_t LeafId(const LeafBoundsGathering& shape, std::uint32_t across, std::uint32_t down) {
  std::uint32_t id = 0;
  for (std::uint32_t level = 1; level <= shape.depth; ++level) {
    const std::uint32_t bit = shape.depth - level;
    const std::uint32_t child = ((across >> bit) & 1) + 2 * ((down >> bit) & 1);
    id += 1 + child * shape.subtreeNodes[level];
  }
  return id;
}

// Node `id` at `level`, `across` nodes of its level from the west and `down`
// from the north: a leaf's bounds are ready; any other node's are its four
// children's, worked out first. (The tree is read by the asserts alone.)
HeightBounds CombineChildren([[maybe_unused]] const TreeView& tree,
                             const LeafBoundsGathering& shape, std::uint32_t id,
                             std::uint32_t level, std::uint32_t across, std::uint32_t down) {
  HeightBounds* const all = shape.bounds;
  if (level == shape.depth) {
    assert(tree.nodes[id].hasChildren == 0 &&
           tree.nodes[id].corners[0].x == static_cast<float>(across * kLeafWidth) &&
           tree.nodes[id].corners[0].z == static_cast<float>(down * shape.leafRows));
    return all[id];
  }
  HeightBounds bounds = CombineChildren(tree, shape, id + 1, level + 1, 2 * across, 2 * down);
  for (std::uint32_t child = 1; child < kBranching; ++child) {
    Widen(&bounds, CombineChildren(tree, shape, id + 1 + child * shape.subtreeNodes[level + 1],
                                   level + 1, 2 * across + (child & 1), 2 * down + (child >> 1)));
  }
  assert(tree.nodes[id].hasChildren == 1 &&
         tree.nodes[id].children[1] ==
             static_cast<std::int32_t>(id + 1 + shape.subtreeNodes[level + 1]));
  all[id] = bounds;
  return bounds;
}

// The columns' lowest and highest start again from one row of heights.
void StartColumns(LeafBoundsGathering* gathering, const float* heights) {
  const std::size_t bytes = gathering->size.cols * sizeof(float);
  std::memcpy(gathering->columnLowest.data(), heights, bytes);
  std::memcpy(gathering->columnHighest.data(), heights, bytes);
}

// Writes the bounds of the band's leaves, each from the kLeafWidth + 1 columns
// it spans (the edges shared with its neighbours included).
void WriteBand(LeafBoundsGathering* gathering) {
  const float* lowest = gathering->columnLowest.data();
  const float* highest = gathering->columnHighest.data();
  const std::uint32_t leavesAcross = std::uint32_t{1} << gathering->depth;
  // Each level adds its x bit's and its z bit's share apart: the leaf's id is
  // that of its band's west leaf plus how far its column's leaf in the first
  // band lies from the first band's west leaf.
  const std::uint32_t bandOffset =
      LeafId(*gathering, 0, gathering->band) - gathering->leafIdAcross[0];
  for (std::uint32_t across = 0; across < leavesAcross; ++across) {
    const std::uint32_t west = across * kLeafWidth;
    HeightBounds leaf{lowest[west], highest[west]};
    for (std::uint32_t x = 1; x <= kLeafWidth; ++x) {
      leaf.lowest = lowest[west + x] < leaf.lowest ? lowest[west + x] : leaf.lowest;
      leaf.highest = highest[west + x] > leaf.highest ? highest[west + x] : leaf.highest;
    }
    const std::uint32_t id = gathering->leafIdAcross[across] + bandOffset;
    assert(id == LeafId(*gathering, across, gathering->band));
    gathering->bounds[id] = leaf;
  }
}

}  // namespace

void StartLeafBounds(const GridSize& size, HeightBounds* bounds, LeafBoundsGathering* gathering) {
  gathering->size = size;
  gathering->bounds = bounds;
  gathering->depth = 0;
  const std::uint32_t leavesAcross = (size.cols - 1) / kLeafWidth;
  while ((std::uint32_t{1} << gathering->depth) < leavesAcross) ++gathering->depth;
  assert((std::uint32_t{1} << gathering->depth) == leavesAcross && gathering->depth < 32);
  gathering->leafRows = (size.rows - 1) / leavesAcross;
  gathering->subtreeNodes[gathering->depth] = 1;
  for (std::uint32_t level = gathering->depth; level-- > 0;) {
    gathering->subtreeNodes[level] = 1 + kBranching * gathering->subtreeNodes[level + 1];
  }
  gathering->band = 0;
  gathering->leafIdAcross.resize(leavesAcross);
  for (std::uint32_t across = 0; across < leavesAcross; ++across) {
    gathering->leafIdAcross[across] = LeafId(*gathering, across, 0);
  }
  gathering->columnLowest.assign(size.cols, 0);
  gathering->columnHighest.assign(size.cols, 0);
}

void GatherLeafBounds(LeafBoundsGathering* gathering, std::uint32_t row, const float* heights) {
  const std::uint32_t leavesDown = std::uint32_t{1} << gathering->depth;
  const std::uint32_t leafRows = gathering->leafRows;
  assert(gathering->band < leavesDown && row >= gathering->band * leafRows &&
         row <= (gathering->band + 1) * leafRows);
  if (row == 0) {
    StartColumns(gathering, heights);
  } else {
    float* const lowest = gathering->columnLowest.data();
    float* const highest = gathering->columnHighest.data();
    for (std::uint32_t column = 0; column < gathering->size.cols; ++column) {
      const float y = heights[column];
      lowest[column] = y < lowest[column] ? y : lowest[column];
      highest[column] = y > highest[column] ? y : highest[column];
    }
  }
  // A band's last row is the next band's first; in a grid of one row, that
  // row is every band's first and last.
  while (gathering->band < leavesDown && row == (gathering->band + 1) * leafRows) {
    WriteBand(gathering);
    ++gathering->band;
    if (gathering->band < leavesDown) StartColumns(gathering, heights);
  }
}

void FinishHeightBounds(const TreeView& tree, const LeafBoundsGathering& gathering) {
  assert(gathering.band == std::uint32_t{1} << gathering.depth && "every row gathered");
  assert(tree.size.cols == gathering.size.cols && tree.size.rows == gathering.size.rows);
  CombineChildren(tree, gathering, 0, 0, 0, 0);
}

void ComputeHeightBounds(const TreeView& tree, HeightBounds* bounds) {
  const GridSize& size = tree.size;
  LeafBoundsGathering gathering;
  StartLeafBounds(size, bounds, &gathering);
  // The grid's rows front to back, each row's heights taken from its points.
  std::vector<float> heights(size.cols);
  for (std::uint32_t row = 0; row < size.rows; ++row) {
    const Vertex* point = tree.vertices + VertexIndex(size.cols, row, 0);
    for (std::uint32_t column = 0; column < size.cols; ++column) heights[column] = point[column].y;
    GatherLeafBounds(&gathering, row, heights.data());
  }
  FinishHeightBounds(tree, gathering);
}

void ReleaseNodeStore() {
  std::free(nodeStore);
  nodeStore = nullptr;
  nextNodeId = 0;
}
