#pragma once

#include <cstdint>

#include "grid/grid.h"
#include "quadtree/quadtree.h"

// Builds the grid, the node store and the whole tree for a supported size the
// way a run does, its words filled beforehand with a pattern that shows any
// left unwritten. Needs no tree built since the last ReleaseTestTree (which
// sets nextNodeId back to 0, as a new process has it). Returns the node count.
std::uint32_t BuildTestTree(const GridSize& size);

// The same for a whole-number width x height grid.
std::uint32_t BuildTestTree(std::uint32_t width, std::uint32_t height);

// Frees what BuildTestTree took.
void ReleaseTestTree();
