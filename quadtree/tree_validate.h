#pragma once

#include <cstdint>
#include <string>

#include "quadtree/quadtree.h"

// The quadtree's own check of a finished tree, for the tests and the fuzzer:
// what every tree that BuildTree makes over a supported grid must satisfy.

// Checks the finished `tree` against its grid: every id from 0 to
// tree.nodeCount - 1 reached once from the root, each record's id its index,
// parents and children agreeing, the root spanning the grid and the four
// children tiling their parent's rectangle, every corner a copy of the grid's
// vertex at its rectangle's corner, every leaf kLeafWidth cells wide, and
// `lastId`, the last id the build gave out (nextNodeId once BuildTree is
// done), at nodeCount - 1. Corners are checked to be grid points (x and z
// whole numbers within the grid) before anything is read through them, so any
// damage is found, never a crash. With tree.bounds, also every node's bounds:
// none NaN, a leaf's the lowest and highest y of its grid points (edges and
// corners included), any other node's the union of its four children's.
// Returns an empty string for a valid tree, else the first fault. Needs
// tree.nodeCount >= 1.
std::string ValidateTree(const TreeView& tree, std::uint32_t lastId);
