#pragma once

#include <cassert>
#include <cstdint>

#include "geometry/geometry.h"
#include "quadtree/quadtree.h"

// The box of node `id` of `tree`: its corners in x and z, its height bounds in
// y (0 to 0 over a tree without bounds, a flat grid's). Needs id < nodeCount.
inline Box3 NodeBox(const TreeView& tree, std::uint32_t id) {
  assert(id < tree.nodeCount);
  const QuadNode& node = tree.nodes[id];
  const HeightBounds heights = tree.bounds != nullptr ? tree.bounds[id] : HeightBounds{0, 0};
  return Box3{Vec3{node.corners[0].x, heights.lowest, node.corners[0].z},
              Vec3{node.corners[3].x, heights.highest, node.corners[3].z}};
}
