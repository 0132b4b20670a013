#include "quadtree/quadtree.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !TQ_STANDARD_PATHS
#include <emmintrin.h>
#endif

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

// The tree over a grid is complete: `depth` levels below the root, 2^depth
// leaves across and down, each kLeafWidth cells wide and `leafRows` rows
// tall. Its ids run in depth-first pre-order, so that a node at level k (the
// root at 0) whose subtree holds subtreeNodes[k] nodes has its child c at
// id + 1 + c * subtreeNodes[k + 1].

// The id of the leaf `across` leaves from the west and `down` from the north:
// at each level the child that holds it (x bit + 2 * z bit, as the quarters
// are numbered), from the root down.
std::uint32_t FindLeafId(const LeafBoundsGathering& shape, std::uint32_t across,
                         std::uint32_t down) {
  std::uint32_t id = 0;
  for (std::uint32_t level = 1; level <= shape.depth; ++level) {
    const std::uint32_t bit = shape.depth - level;
    const std::uint32_t child = ((across >> bit) & 1) + 2 * ((down >> bit) & 1);
    id += 1 + child * shape.subtreeNodes[level];
  }
  return id;
}

// Node `id` at `level` above the leaves', `across` nodes of its level from the
// west and `down` from the north: its bounds are its four children's, worked
// out first, the leaves' being ready. (The tree is read by the asserts alone.)
// Whether node `id` is the leaf `across` leaves from the west and `down` from
// the north, as the tree was built (for the asserts).
[[maybe_unused]] bool IsLeafAt(const TreeView& tree, const LeafBoundsGathering& shape,
                               std::uint32_t id, std::uint32_t across, std::uint32_t down) {
  const QuadNode& node = tree.nodes[id];
  return node.hasChildren == 0 && node.corners[0].x == static_cast<float>(across * kLeafWidth) &&
         node.corners[0].z == static_cast<float>(down * shape.leafRows);
}

HeightBounds CombineChildren([[maybe_unused]] const TreeView& tree,
                             const LeafBoundsGathering& shape, std::uint32_t id,
                             std::uint32_t level, std::uint32_t across, std::uint32_t down) {
  HeightBounds* const all = shape.bounds;
  assert(level < shape.depth);
  if (level + 1 == shape.depth) {
    // The four children are leaves, the next four ids: read without a call.
    HeightBounds bounds = all[id + 1];
    for (std::uint32_t child = 1; child < kBranching; ++child) Widen(&bounds, all[id + 1 + child]);
    for (std::uint32_t child = 0; child < kBranching; ++child) {
      assert(
          IsLeafAt(tree, shape, id + 1 + child, 2 * across + (child & 1), 2 * down + (child >> 1)));
    }
    assert(tree.nodes[id].hasChildren == 1 &&
           tree.nodes[id].children[3] == static_cast<std::int32_t>(id + kBranching));
    all[id] = bounds;
    return bounds;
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
  static_assert(kLeafWidth == 4, "a leaf's columns are read four and one at a time");
  const float* lowest = gathering->columnLowest.data();
  const float* highest = gathering->columnHighest.data();
  const std::uint32_t leavesAcross = std::uint32_t{1} << gathering->depth;
  // Each level adds its x bit's and its z bit's share apart: the leaf's id is
  // that of its band's west leaf plus how far its column's leaf in the first
  // band lies from the first band's west leaf.
  const std::uint32_t bandOffset =
      FindLeafId(*gathering, 0, gathering->band) - gathering->leafIdAcross[0];
  const std::uint32_t* const ids = gathering->leafIdAcross.data();
  HeightBounds* const bounds = gathering->bounds;
  std::uint32_t across = 0;
#if defined(__SSE2__) && !TQ_STANDARD_PATHS
  // Four leaves at a time: for each, its columns 0-3 against 1-4 (the 8th
  // column, 4, is the next leaf's 0), then the four lanes of the four leaves
  // turned into four vectors of one lane a leaf, whose least (or greatest) is
  // each leaf's. The heights are finite, so the order of the comparisons
  // cannot change the result.
  for (; across + 4 <= leavesAcross; across += 4) {
    const float* const low = lowest + across * kLeafWidth;
    const float* const high = highest + across * kLeafWidth;
    __m128 low0 = _mm_min_ps(_mm_loadu_ps(low), _mm_loadu_ps(low + 1));
    __m128 low1 = _mm_min_ps(_mm_loadu_ps(low + 4), _mm_loadu_ps(low + 5));
    __m128 low2 = _mm_min_ps(_mm_loadu_ps(low + 8), _mm_loadu_ps(low + 9));
    __m128 low3 = _mm_min_ps(_mm_loadu_ps(low + 12), _mm_loadu_ps(low + 13));
    __m128 high0 = _mm_max_ps(_mm_loadu_ps(high), _mm_loadu_ps(high + 1));
    __m128 high1 = _mm_max_ps(_mm_loadu_ps(high + 4), _mm_loadu_ps(high + 5));
    __m128 high2 = _mm_max_ps(_mm_loadu_ps(high + 8), _mm_loadu_ps(high + 9));
    __m128 high3 = _mm_max_ps(_mm_loadu_ps(high + 12), _mm_loadu_ps(high + 13));
    _MM_TRANSPOSE4_PS(low0, low1, low2, low3);
    _MM_TRANSPOSE4_PS(high0, high1, high2, high3);
    const __m128 leafLow = _mm_min_ps(_mm_min_ps(low0, low1), _mm_min_ps(low2, low3));
    const __m128 leafHigh = _mm_max_ps(_mm_max_ps(high0, high1), _mm_max_ps(high2, high3));
    // Lowest and highest side by side: leaves 0 and 1, then 2 and 3.
    const __m128 first = _mm_unpacklo_ps(leafLow, leafHigh);
    const __m128 second = _mm_unpackhi_ps(leafLow, leafHigh);
    _mm_storel_pi(reinterpret_cast<__m64*>(&bounds[ids[across] + bandOffset]), first);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&bounds[ids[across + 1] + bandOffset]), first);
    _mm_storel_pi(reinterpret_cast<__m64*>(&bounds[ids[across + 2] + bandOffset]), second);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&bounds[ids[across + 3] + bandOffset]), second);
  }
#endif
  for (; across < leavesAcross; ++across) {
    const std::uint32_t west = across * kLeafWidth;
    HeightBounds leaf{lowest[west], highest[west]};
    for (std::uint32_t x = 1; x <= kLeafWidth; ++x) {
      leaf.lowest = lowest[west + x] < leaf.lowest ? lowest[west + x] : leaf.lowest;
      leaf.highest = highest[west + x] > leaf.highest ? highest[west + x] : leaf.highest;
    }
    const std::uint32_t id = ids[across] + bandOffset;
    assert(id == FindLeafId(*gathering, across, gathering->band));
    bounds[id] = leaf;
  }
}

}  // namespace

void StartLeafBounds(const GridSize& size, HeightBounds* bounds, LeafBoundsGathering* gathering) {
  gathering->size = size;
  gathering->bounds = bounds;
  gathering->depth = TreeDepth(size);
  const std::uint32_t leavesAcross = (size.cols - 1) / kLeafWidth;
  // The narrowest grid, 8 cells, has two leaves across: the root is never a leaf.
  assert((std::uint32_t{1} << gathering->depth) == leavesAcross && gathering->depth >= 1 &&
         gathering->depth < 32);
  gathering->leafRows = (size.rows - 1) / leavesAcross;
  gathering->subtreeNodes[gathering->depth] = 1;
  for (std::uint32_t level = gathering->depth; level-- > 0;) {
    gathering->subtreeNodes[level] = 1 + kBranching * gathering->subtreeNodes[level + 1];
  }
  gathering->band = 0;
  gathering->leafIdAcross.resize(leavesAcross);
  for (std::uint32_t across = 0; across < leavesAcross; ++across) {
    gathering->leafIdAcross[across] = FindLeafId(*gathering, across, 0);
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
