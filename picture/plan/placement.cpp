/*
 * Maps cells to pixels linearly, each axis by its own scale from the placement's origin.
 */
#include "picture/plan/placement.h"

double PixelX(const Placement& place, double x) {
  return place.left + (x - place.x0) * place.across;
}

double PixelY(const Placement& place, double z) { return place.top + (z - place.z0) * place.down; }

// With `down` at 0 every z would map to one line, so the placement's own top and height are used.
Box NodeBox(const Placement& place, const QuadNode& node) {
  const double x = PixelX(place, node.corners[0].x);
  const double y = place.down > 0 ? PixelY(place, node.corners[0].z) : place.top;
  return Box{x, y, PixelX(place, node.corners[1].x) - x,
             place.down > 0 ? PixelY(place, node.corners[2].z) - y : place.height};
}

// Under a part rooted at level 3, drawn level 2 is tree level 5.
int TreeLevel(const Layout& layout, int drawnLevel) { return layout.part.rootLevel + drawnLevel; }
