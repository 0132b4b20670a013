#pragma once

#include <cstdint>
#include <string>

// The quadtree's own check of a finished tree, for the tests and the fuzzer:
// what every tree that BuildTree makes over a supported grid must satisfy.

// Checks the finished tree in nodeStore against the grid in vertexArray (cols
// vertices per row): every id from 0 to nodeCount - 1 reached once from the root,
// each record's id its index, parents and children agreeing, the four children
// tiling their parent's rectangle, every leaf kLeafWidth cells wide and
// nextNodeId at nodeCount - 1. Returns an empty string for a valid tree, else
// the first fault. Needs nodeCount >= 1 records in nodeStore.
std::string ValidateTree(std::uint32_t nodeCount, std::uint32_t cols);
