#pragma once

#include <cstdint>
#include <string>

#include "grid/grid.h"
#include "quadtree/quadtree.h"

// Builds the grid, the node store and the whole tree for a supported size the
// way a run does, its words filled beforehand with a pattern that shows any
// left unwritten. Starts the ids afresh, as a new process would. Returns the
// node count.
std::uint32_t BuildTestTree(const GridSize& size);

// The same for a whole-number width x height grid.
std::uint32_t BuildTestTree(std::uint32_t width, std::uint32_t height);

// Frees what BuildTestTree took.
void ReleaseTestTree();

// Checks the finished tree in nodeStore against the grid in vertexArray (cols
// vertices per row): every id from 0 to nodeCount - 1 reached once from the root,
// each record's id its index, parents and children agreeing, the four children
// tiling their parent's rectangle, every leaf 4 cells wide and nextNodeId at
// nodeCount - 1. Returns an empty string for a valid tree, else the first fault.
std::string ValidateTree(std::uint32_t nodeCount, std::uint32_t cols);
