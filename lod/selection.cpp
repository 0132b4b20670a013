#include "lod/selection.h"

#include <cmath>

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

std::vector<LevelRange> LevelRanges(double viewDistance, int deepest) {
  std::vector<LevelRange> ranges(static_cast<std::size_t>(deepest) + 1);
  // Level l spans 2^(d - l + 1) - 1 of the 2^(d + 1) - 1 parts of the view distance.
  const double parts = std::ldexp(1.0, deepest + 1) - 1;
  double finerStart = 0;
  for (int level = deepest; level >= 0; --level) {
    LevelRange& range = ranges[static_cast<std::size_t>(level)];
    range.range = viewDistance * (std::ldexp(1.0, deepest - level + 1) - 1) / parts;
    range.morphEnd = range.range;
    range.morphStart = finerStart + (range.morphEnd - finerStart) * kMorphStartRatio;
    finerStart = range.morphStart;
  }
  return ranges;
}

Selection SelectNodes(const TreeView& tree, const Camera& camera) {
  Selection selection;
  const int deepest = static_cast<int>(TreeDepth(tree.size));
  selection.ranges = LevelRanges(camera.viewDistance, deepest);
  Walk walk{tree, camera, ViewFrustum(camera), &selection};
  const Visit root = VisitNode(&walk, 0, 0, false);
  selection.rootCulled = root == Visit::kCulled;
  selection.rootOutOfRange = root == Visit::kOutOfRange;
  // Where a selected node reaches beyond the morph start of the level above
  // it, the level above may be drawn next to it unmorphed: a seam.
  for (const SelectedNode& chosen : selection.nodes) {
    if (chosen.level == 0) continue;
    const double reach = DistanceToFarthestCorner(camera.position, NodeBox(tree, chosen.id));
    if (reach > selection.ranges[chosen.level - 1u].morphStart &&
        (!selection.seam || chosen.id < selection.seamId)) {
      selection.seam = true;
      selection.seamId = chosen.id;
    }
  }
  return selection;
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
