#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "lod/camera.h"
#include "quadtree/quadtree.h"

// The land the camera looks at: where the ray from the camera along its
// forward direction first meets the mesh's own triangles.
struct LandPick {
  bool hit = false;          // false: the ray meets no land within the grid
  Vec3 point{0, 0, 0};       // where it meets it
  std::uint32_t leaf = 0;    // the leaf whose cell holds the point
  std::uint32_t column = 0;  // the cell: its lowest corner's column and row
  std::uint32_t row = 0;
};

// Finds the land the camera looks at through the tree: only nodes whose box
// the ray may meet a triangle in are opened (EnterBox), children in the order
// the ray enters them (ties by child number), until no hit as near as the
// nearest can remain. A hit is the ray meeting a triangle by MeetTriangle's
// rules (geometry/ray.h: t >= 0, either face, edges and the margin included,
// watertight). Hits whose t exceeds the nearest one's by at most 1e-9 of it
// are as near, and of those the triangle first in the index list wins. The
// point is that triangle's corners weighted by the hit's barycentric
// coordinates (those below 0 taken as 0), so that it lies on the triangle:
// over flat land its height is 0. A grid of one row has no cells, so no land.
LandPick PickLand(const TreeView& tree, const Camera& camera);
