#pragma once

#include <cstddef>
#include <cstdint>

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
// of a supported size; tree.bounds is not read.
void ComputeHeightBounds(const TreeView& tree, HeightBounds* bounds);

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
