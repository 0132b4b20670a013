#include "lod/selection.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geometry/geometry.h"
#include "lod/drawn_mesh.h"
#include "lod/node_box.h"
#include "quadtree/tree_size.h"

namespace {

// Each level morphs into the coarser one over the last part of its range:
// from 66% of the way from the finer level's morph start to its own range.
constexpr double kMorphStartRatio = 0.66;

enum class Visit { kCulled, kOutOfRange, kInRange };

struct Walk {
  const TreeView& tree;
  const Camera& camera;
  Frustum frustum;
  Selection* selection;
};

void Select(Walk* walk, std::uint32_t id, int level, std::uint8_t quarters) {
  walk->selection->nodes.push_back(SelectedNode{id, quarters, static_cast<std::uint8_t>(level)});
}

// Tests node `id` at `level` and selects what of its subtree is drawn. A node
// whose parent lies wholly inside the view is inside too.
Visit VisitNode(Walk* walk, std::uint32_t id, int level, bool parentInside) {
  Selection& selection = *walk->selection;
  ++selection.visited;
  const Box3 box = NodeBox(walk->tree, id);
  bool inside = parentInside;
  if (!parentInside) {
    inside = true;
    for (const Vec3& normal : walk->frustum.normals) {
      const BoxReach reach = ReachAlong(box, walk->frustum.apex, normal);
      if (reach.most < 0) {
        ++selection.culled;
        return Visit::kCulled;
      }
      inside = inside && reach.least >= 0;
    }
  }
  const double distance = DistanceToNearestPoint(walk->camera.position, box);
  if (distance > selection.ranges[level].range) return Visit::kOutOfRange;
  const QuadNode& node = walk->tree.nodes[id];
  if (node.hasChildren == 0 || distance > selection.ranges[level + 1].range) {
    Select(walk, id, level, 15);
    return Visit::kInRange;
  }
  std::uint8_t quarters = 0;
  for (std::uint32_t k = 0; k < kBranching; ++k) {
    const auto child = static_cast<std::uint32_t>(node.children[k]);
    if (VisitNode(walk, child, level + 1, inside) == Visit::kOutOfRange) {
      quarters = static_cast<std::uint8_t>(quarters | 1u << k);
    }
  }
  if (quarters != 0) Select(walk, id, level, quarters);
  return Visit::kInRange;
}

// The triangles of one drawn quarter: a node's patch (PatchOf) of two
// triangles a cell, shared equally by its four quarters; every level's patch
// has as many cells.
std::uint64_t CountTrianglesPerQuarter(const TreeView& tree) {
  const NodePatch patch = PatchOf(tree.size, 0);
  return 2 * std::uint64_t{patch.across} * patch.down / kBranching;
}

}  // namespace

double NodeDistance(const TreeView& tree, const Camera& camera, std::uint32_t id) {
  return DistanceToNearestPoint(camera.position, NodeBox(tree, id));
}

std::vector<LevelRange> LevelRanges(double viewDistance, double cellRange, int deepest) {
  std::vector<LevelRange> ranges(static_cast<std::size_t>(deepest) + 1);
  double finerStart = 0;
  for (int level = deepest; level >= 0; --level) {
    LevelRange& range = ranges[static_cast<std::size_t>(level)];
    // The stride's cells span the cell pixels at s(l) cellRange: exact
    // scaling by a power of two. The root, the coarsest there is, is drawn
    // out to the view distance.
    range.range =
        level == 0 ? viewDistance : std::min(viewDistance, std::ldexp(cellRange, deepest - level));
    range.morphEnd = range.range;
    range.morphStart = finerStart + (range.morphEnd - finerStart) * kMorphStartRatio;
    finerStart = range.morphStart;
  }
  return ranges;
}

Selection SelectNodes(const TreeView& tree, const Camera& camera) {
  Selection selection;
  const int deepest = static_cast<int>(TreeDepth(tree.size));
  selection.ranges = LevelRanges(camera.viewDistance, CellRange(camera), deepest);
  Walk walk{tree, camera, ViewFrustum(camera), &selection};
  const Visit root = VisitNode(&walk, 0, 0, false);
  selection.rootCulled = root == Visit::kCulled;
  selection.rootOutOfRange = root == Visit::kOutOfRange;
  // Where a selected node reaches beyond the morph start of the level above
  // it, the level above may be drawn next to it unmorphed: a seam. A level
  // whose range is no longer than the next finer one's is never drawn (every
  // node of it in range is taken apart), so it seams with nothing.
  for (const SelectedNode& chosen : selection.nodes) {
    if (chosen.level == 0) continue;
    const LevelRange& above = selection.ranges[chosen.level - 1u];
    if (!(above.range > selection.ranges[chosen.level].range)) continue;
    const double reach = DistanceToFarthestCorner(camera.position, NodeBox(tree, chosen.id));
    if (reach > above.morphStart && (!selection.seam || chosen.id < selection.seamId)) {
      selection.seam = true;
      selection.seamId = chosen.id;
    }
  }
  return selection;
}

namespace {

// A node's extent: its box's diagonal.
double Diagonal(const TreeView& tree, std::uint32_t id) {
  const QuadNode& node = tree.nodes[id];
  const double across = static_cast<double>(node.corners[3].x) - node.corners[0].x;
  const double down = static_cast<double>(node.corners[3].z) - node.corners[0].z;
  const double height = tree.bounds != nullptr ? static_cast<double>(tree.bounds[id].highest) -
                                                     static_cast<double>(tree.bounds[id].lowest)
                                               : 0.0;
  // hypot: heights scaled towards a float's limit would overflow a square.
  return std::hypot(std::hypot(across, down), height);
}

// `value` rounded to 3 significant digits, up or down.
double RoundToThreeDigits(double value, bool up) {
  const double step = std::pow(10.0, std::floor(std::log10(value)) - 2);
  return (up ? std::ceil(value / step) : std::floor(value / step)) * step;
}

// A node of level l is drawn within range(l) of the camera, so its farthest
// corner lies within range(l) plus its box's diagonal. It can seam only while
// the level above is drawn, that is while the view distance D passes its
// screen range c(l) = range(l) at D = infinity; then range(l) and the finer
// levels' ranges and morph starts are those at infinity, and the morph start
// above it is p + (min(D, c(l - 1)) - p) 0.66, p being l's own. So the node
// stays clear for every D from p + (c(l) + diagonal - p) / 0.66 on, unless
// that passes c(l - 1): then no view distance keeps it clear. This is the
// shortest D that keeps every node below the root clear, infinite where none
// does, for the camera's screen ranges.
double ClearViewDistance(const TreeView& tree, const Camera& camera) {
  const int deepest = static_cast<int>(TreeDepth(tree.size));
  const std::vector<LevelRange> screen =
      LevelRanges(std::numeric_limits<double>::infinity(), CellRange(camera), deepest);
  double distance = 0;
  for (std::uint32_t id = 1; id < tree.nodeCount; ++id) {
    const std::size_t level = NodeLevel(tree.size, tree.nodes[id]);
    assert(level >= 1 && level < screen.size());
    const double start = screen[level].morphStart;
    const double needed =
        start + (screen[level].range + Diagonal(tree, id) - start) / kMorphStartRatio;
    if (!(needed <= screen[level - 1].range)) return std::numeric_limits<double>::infinity();
    distance = std::max(distance, needed);
  }
  return distance;
}

// The longest cell range (CellRange) below which some node seams whatever
// the view distance: every range but the root's scales with it, so each
// node's margin at D = infinity (ClearViewDistance's) is its cell range times
// the margin at a cell range of 1, less its diagonal.
double LeastClearCellRange(const TreeView& tree) {
  const int deepest = static_cast<int>(TreeDepth(tree.size));
  const std::vector<LevelRange> unit =
      LevelRanges(std::numeric_limits<double>::infinity(), 1, deepest);
  double cellRange = 0;
  for (std::uint32_t id = 1; id < tree.nodeCount; ++id) {
    const std::size_t level = NodeLevel(tree.size, tree.nodes[id]);
    if (level < 2) continue;  // the root's range is the view distance's
    const double start = unit[level].morphStart;
    const double margin =
        start + (unit[level - 1].range - start) * kMorphStartRatio - unit[level].range;
    assert(margin > 0);
    cellRange = std::max(cellRange, Diagonal(tree, id) / margin);
  }
  return cellRange;
}

}  // namespace

SeamAdvice AdviseAgainstSeams(const TreeView& tree, const Camera& camera) {
  SeamAdvice advice{0, ClearViewDistance(tree, camera)};
  if (advice.viewDistance == std::numeric_limits<double>::infinity()) {
    // Fewer pixels a cell lengthen every range: as few as make the screen's
    // ranges clear, with a margin, rounded down to 3 digits.
    const double least = LeastClearCellRange(tree) * (1 + 1e-9);
    Camera finer = camera;
    finer.cellPixels = RoundToThreeDigits(CellRange(camera) * camera.cellPixels / least, false);
    advice.cellPixels = finer.cellPixels;
    advice.viewDistance = ClearViewDistance(tree, finer);
  }
  // A margin far above the rounding of the ranges, then up to 3 digits.
  if (advice.viewDistance < std::numeric_limits<double>::infinity()) {
    advice.viewDistance = RoundToThreeDigits(advice.viewDistance * (1 + 1e-9), true);
  }
  return advice;
}

std::uint64_t SelectedQuarters(const Selection& selection) {
  std::uint64_t quarters = 0;
  for (const SelectedNode& chosen : selection.nodes) {
    for (std::uint32_t k = 0; k < kBranching; ++k) quarters += (chosen.quarters >> k) & 1u;
  }
  return quarters;
}

std::uint64_t SelectedTriangles(const TreeView& tree, const Selection& selection) {
  if (MeshTakesGrid(tree.size)) return CountDrawnTriangles(tree, selection);
  return SelectedQuarters(selection) * CountTrianglesPerQuarter(tree);
}
