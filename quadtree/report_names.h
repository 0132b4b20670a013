#pragma once

#include "quadtree/quadtree.h"

// The names that the tree report gives the root and its four children, in the
// order of the root's children list; the picture labels those nodes with them.
constexpr const char* kRootName = "Root";
constexpr const char* kChildNames[kBranching] = {"Child 0", "Child 1", "Child 2", "Child 3"};
