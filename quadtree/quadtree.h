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

// Node count bounds, indexed by node id like nodeStore: taken by
// AllocateHeightBounds for a tree over a heightmap (null otherwise), filled by
// ComputeHeightBounds, released with the tree by ReleaseNodeStore.
extern HeightBounds* nodeHeightBounds;

// Takes nodeStore for `nodeCount` records, uninitialised. Returns false, with
// nothing held, when the block cannot be had.
bool AllocateNodeStore(std::uint32_t nodeCount);

// Takes nodeHeightBounds for `nodeCount` nodes, uninitialised. Returns false,
// with nothing more held, when the block cannot be had.
bool AllocateHeightBounds(std::uint32_t nodeCount);

// Fills nodeHeightBounds for every node of the built tree of `nodeCount` nodes
// over a grid `cols` points wide: each leaf from its points, every other node
// from its four children, in time proportional to the grid's points plus the nodes.
// Needs the tree built over vertexArray and nodeHeightBounds taken for it.
void ComputeHeightBounds(std::uint32_t nodeCount, std::uint32_t cols);

// Frees nodeStore and nodeHeightBounds and clears the pointers (either may not
// have been taken), and sets nextNodeId back to 0 for a next tree.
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
