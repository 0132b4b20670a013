#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "grid/grid.h"

// The quadtree over the grid: every node lives in nodeStore, indexed by its id;
// ids are handed out in depth-first pre-order, the root being 0. A tree's life:
// count its nodes (TreeNodeCount), AllocateNodeStore, BuildTree, and
// ReleaseNodeStore at the end, which readies the next tree (a run builds one;
// tests and benchmarks build many). Only this module changes nodeStore and
// nextNodeId.

// A subdivided node has this many children, its four quarters.
constexpr std::uint32_t kBranching = 4;

// A node this many cells wide is a leaf; every wider node is subdivided.
constexpr std::uint32_t kLeafWidth = 4;

// One node, 51 32-bit words. Only hasChildren, corners, id, parentId and (for
// subdivided nodes) children are ever written; reserved is never touched.
struct QuadNode {
  std::int32_t hasChildren;           // 1 when subdivided, 0 for a leaf
  Vertex corners[4];                  // copies of the four corner vertices
  std::int32_t children[kBranching];  // children's ids, written only when hasChildren is 1
  std::uint32_t reserved[32];
  std::uint32_t id;       // equal to the node's index in nodeStore
  std::int32_t parentId;  // 0 for the root
};
static_assert(sizeof(QuadNode) == 204, "the reported tree size counts 204 bytes a node");
static_assert(
    offsetof(QuadNode, corners) == 1 * 4 && offsetof(QuadNode, children) == 13 * 4 &&
        offsetof(QuadNode, reserved) == 17 * 4 && offsetof(QuadNode, id) == 49 * 4 &&
        offsetof(QuadNode, parentId) == 50 * 4,
    "a node is 51 words: hasChildren, 12 of corners, 4 children, 32 reserved, id, parentId");

// Four vertex indices spanning a node's rectangle of grid points, in the order
// lowest x & lowest z, highest x & lowest z, lowest x & highest z, highest x & highest z.
struct NodeCorners {
  std::uint32_t index[4];
};

// Node count * 204 bytes, uninitialised: taken by AllocateNodeStore, released
// by ReleaseNodeStore.
extern QuadNode* nodeStore;

// The highest id handed out so far; 0 when the program starts, advanced only
// by the build and set back to 0 only by ReleaseNodeStore.
extern std::uint32_t nextNodeId;

// The lowest and highest height (y) over every grid point of a node's
// rectangle, its corners and edges included.
struct HeightBounds {
  float lowest;
  float highest;
};

// Widens `bounds` to take in `other` too.
inline void Widen(HeightBounds* bounds, const HeightBounds& other) {
  bounds->lowest = other.lowest < bounds->lowest ? other.lowest : bounds->lowest;
  bounds->highest = other.highest > bounds->highest ? other.highest : bounds->highest;
}

// Takes nodeStore for `nodeCount` records, uninitialised. Returns false, with
// nothing held, when the block cannot be had.
bool AllocateNodeStore(std::uint32_t nodeCount);

// A finished tree and the grid under it, as the functions built on them take
// them (its bounds, its picture, its queries): passed, never reached for in
// the program-wide arrays, which stay at the run's edge.
struct TreeView {
  const QuadNode* nodes;  // `nodeCount` records indexed by id, the root first
  std::uint32_t nodeCount;
  const HeightBounds* bounds;    // `nodeCount` bounds indexed by id; null over a flat grid
  const Vertex* vertices;        // the grid's size.cols * size.rows points, row by row
  const std::uint32_t* indices;  // its mesh, 6 per cell (none, and maybe null, for one row)
  GridSize size;
};

// The view of the tree built in nodeStore over the grid in vertexArray and
// indexList, of `size` and with `nodeCount` nodes, with `bounds` or null.
TreeView BuiltTree(std::uint32_t nodeCount, const GridSize& size, const HeightBounds* bounds);

// Takes a block for `nodeCount` nodes' bounds, uninitialised, to be freed with
// ReleaseHeightBounds. Returns null when it cannot be had.
HeightBounds* AllocateHeightBounds(std::uint32_t nodeCount);

// Fills `bounds` (tree.nodeCount of them, indexed by id) for every node of
// `tree`: each leaf from its grid points, read band by band in the grid's
// order, every other node from its four children, in time proportional to the
// grid's points plus the nodes. Needs a tree that BuildTree built over a grid
// of a supported size; tree.bounds is not read. Throws std::bad_alloc when the
// little memory it takes (three heights a grid column, an id a leaf across)
// cannot be had.
void ComputeHeightBounds(const TreeView& tree, HeightBounds* bounds);

// The leaves' bounds of the tree over a grid, gathered from the grid's rows of
// heights as they are laid, before the tree is built, so that no pass over the
// points is needed for them: StartLeafBounds, then GatherLeafBounds with every
// row in order from row 0, then FinishHeightBounds once the tree is built. The
// same leaves' bounds as ComputeHeightBounds gives. Its fields are the
// gathering's own, for these functions only.
struct LeafBoundsGathering {
  GridSize size;
  HeightBounds* bounds;                     // indexed by id
  std::uint32_t depth;                      // levels below the root
  std::uint32_t leafRows;                   // rows of cells a leaf spans
  std::uint32_t subtreeNodes[32];           // nodes under a node of each level, itself included
  std::uint32_t band;                       // the row of leaves being gathered, from the north
  std::vector<std::uint32_t> leafIdAcross;  // the id of each leaf of the first band
  std::vector<float> columnLowest;          // each grid column's lowest and highest over
  std::vector<float> columnHighest;         // the band's rows so far
};

// Readies `gathering` for the leaves of the tree over a grid of `size` (a
// supported size), into `bounds` (the tree's node count of them, indexed by id).
// Throws std::bad_alloc when its two heights a grid column and an id a leaf
// across cannot be had.
void StartLeafBounds(const GridSize& size, HeightBounds* bounds, LeafBoundsGathering* gathering);

// Takes grid row `row`'s heights (size.cols of them, its points' y from the
// west): rows are to come one by one from row 0, each once; a leaf's bounds are
// written when its last row has come.
void GatherLeafBounds(LeafBoundsGathering* gathering, std::uint32_t row, const float* heights);

// Fills every node's bounds but the leaves' from its four children's, once the
// leaves have theirs (every row gathered): `tree` is the one BuildTree built
// over the gathering's grid, tree.bounds is not read.
void FinishHeightBounds(const TreeView& tree, const LeafBoundsGathering& gathering);

// Frees what AllocateHeightBounds took; null is ignored.
void ReleaseHeightBounds(HeightBounds* bounds);

// Frees nodeStore and clears the pointer (it may not have been taken), and
// sets nextNodeId back to 0 for a next tree.
void ReleaseNodeStore();

// Returns the number of nodes of a complete tree with `leaves` leaves and the
// given branching factor: leaves + leaves/b + ... + 1. Needs branching >= 2 and a
// leaf count whose chain of quotients reaches exactly 1 (for b = 4: in [4^m, 2*4^m), m >= 1).
std::uint32_t CountTreeNodes(std::uint32_t leaves, std::uint32_t branching);

// Fills nodeStore[id] for the rectangle `corners` and, unless it is kLeafWidth cells wide,
// subdivides it into four quarters, taking their ids from nextNodeId. Needs
// vertexArray built, a rectangle whose width is kLeafWidth * 2^k cells and whose height
// halves onto grid rows as often, and room in nodeStore for the whole subtree.
void BuildQuadNode(const NodeCorners& corners, std::int32_t parentId, std::uint32_t id);

// Builds the whole tree from the root spanning `rootCorners`, with id 0 and
// parent id 0. Needs nextNodeId at 0 (no tree built since the last release) and
// the room that BuildQuadNode needs.
void BuildTree(const NodeCorners& rootCorners);
