#pragma once

#include "picture/plan/layout.h"
#include "quadtree/quadtree.h"

// Cells to pixels: where a point, a node and a drawn level lie in the
// picture. Private to the picture's files.

// The picture's point for an x and a z in cells: a vertex's, or any other
// (the camera may lie far beyond the grid).
double PixelX(const Placement& place, double x);
double PixelY(const Placement& place, double z);

// A node's rectangle in the picture; a grid of one row fills the band.
Box NodeBox(const Placement& place, const QuadNode& node);

// A drawn level's place in the whole tree, which names it and gives its colour and weight.
int TreeLevel(const Layout& layout, int drawnLevel);
