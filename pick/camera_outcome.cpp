#include "pick/camera_outcome.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quadtree/tree_size.h"

namespace {

// A view distance from which on no selected node can reach beyond the morph
// start of the level above it, whatever the camera. A node drawn at level l
// lies within l's range r(l) of the camera, so its farthest corner lies within
// r(l) plus its box's diagonal; every range and morph start is the view
// distance D times its value for D = 1, while the boxes do not change, so
// D >= diagonal / (morphStart(l - 1) - r(l)) at D = 1, for every node below
// the root, keeps them all clear. One pass over the nodes; the bound is
// rounded up to 3 significant digits, so that it reads short and still holds.
double FindSeamFreeViewDistance(const TreeView& tree, int deepest) {
  const std::vector<LevelRange> unit = LevelRanges(1, deepest);
  double distance = 0;
  for (std::uint32_t id = 1; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    const double across = static_cast<double>(node.corners[3].x) - node.corners[0].x;
    const double down = static_cast<double>(node.corners[3].z) - node.corners[0].z;
    const double height = tree.bounds != nullptr ? static_cast<double>(tree.bounds[id].highest) -
                                                       static_cast<double>(tree.bounds[id].lowest)
                                                 : 0.0;
    const std::size_t level = NodeLevel(tree.size, node);
    assert(level >= 1 && level < unit.size());
    const double gap = unit[level - 1].morphStart - unit[level].range;
    assert(gap > 0);
    // hypot: heights scaled towards a float's limit would overflow a square.
    distance = std::max(distance, std::hypot(std::hypot(across, down), height) / gap);
  }
  // A margin far above the rounding of the ranges, then up to 3 digits.
  distance *= 1 + 1e-9;
  const double step = std::pow(10.0, std::floor(std::log10(distance)) - 2);
  return std::ceil(distance / step) * step;
}

}  // namespace

CameraOutcome ComputeCameraOutcome(const TreeView& tree, const CameraRequest& request) {
  CameraOutcome outcome{ResolveCamera(tree, request), Selection{}, LandPick{}, 0};
  outcome.selection = SelectNodes(tree, outcome.camera);
  outcome.pick = PickLand(tree, outcome.camera);
  if (outcome.selection.seam) {
    // A seam needs a level below the root, and cannot arise from the bound on.
    const int deepest = static_cast<int>(outcome.selection.ranges.size()) - 1;
    outcome.seamFreeViewDistance = FindSeamFreeViewDistance(tree, deepest);
    assert(outcome.camera.viewDistance < outcome.seamFreeViewDistance);
  }
  return outcome;
}
