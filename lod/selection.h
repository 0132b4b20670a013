#pragma once

#include <cstdint>
#include <vector>

#include "lod/camera.h"
#include "quadtree/quadtree.h"

// Level of detail for a camera, the way a terrain engine chooses each frame
// which nodes of a complete quadtree with height bounds to draw: coarse far
// away and fine close by, nothing outside the view. Every level has a range,
// doubling from the finest level up to the view distance at the root; a node
// is drawn whole, or only some of its quarters, where its children are out of
// their range, and each level morphs into the next over the last 34% of the
// span from the finer level's morph start to its own range, so that
// neighbours a level apart join without seams.
//
// A node's box (node_box.h) spans its corners in x and z and its height bounds
// in y (0 to 0 over a flat grid). Every decision is computed in double from
// the stored floats, without fused multiply-adds.

// A level's range and morph range: nodes of the level are drawn up to `range`
// from the camera, morphing into the next coarser level from `morphStart` to
// `morphEnd` (= range).
struct LevelRange {
  double range;
  double morphStart;
  double morphEnd;
};

// The ranges of levels 0 (the root) to `deepest` (the leaves) for the view
// distance `viewDistance`: range(l) = D (2^(d-l+1) - 1) / (2^(d+1) - 1), so
// that the root's is D and each level adds twice what the finer one added;
// the morph from the leaves up starts at p + (range - p) 0.66, p being the
// finer level's start (0 below the leaves).
std::vector<LevelRange> LevelRanges(double viewDistance, int deepest);

// A node the selection draws: whole (quarters 15) or the quarters of it whose
// bits are set (bit k for child k), at its level.
struct SelectedNode {
  std::uint32_t id;
  std::uint8_t quarters;
  std::uint8_t level;
};

// What the camera selects.
struct Selection {
  std::vector<SelectedNode> nodes;  // in the order the walk selects them
  std::vector<LevelRange> ranges;   // by level, the root's first
  std::uint64_t visited = 0;        // nodes reached, culled and out of range ones included
  std::uint64_t culled = 0;         // nodes found wholly outside a side of the view
  bool rootCulled = false;          // nothing selected: the whole grid is out of view
  bool rootOutOfRange = false;      // nothing selected: the whole grid is beyond its range
  bool seam = false;                // a selected node reaches beyond the coarser level's morph
  std::uint32_t seamId = 0;         // the lowest such node's id, when seam
};

// The distance from `camera` to the nearest point of node `id`'s box (0 inside
// it), as the selection measures it.
double NodeDistance(const TreeView& tree, const Camera& camera, std::uint32_t id);

// Selects the nodes of `tree` to draw for `camera`, top-down from the root,
// each node tested once at most. Needs a tree of a supported grid.
Selection SelectNodes(const TreeView& tree, const Camera& camera);

// The triangles the selection draws: over a grid that a mesh is defined on
// (drawn_mesh.h, MeshTakesGrid), the drawn mesh's own, fans included
// (CountDrawnTriangles); over another, each node as its own patch of 4 x 4
// cells at its stride (fewer rows where the node has fewer than 4 rows of
// them), two a cell, counted in its drawn quarters; none over a grid of one row.
std::uint64_t SelectedTriangles(const TreeView& tree, const Selection& selection);

// The number of a selection's drawn quarters.
std::uint64_t SelectedQuarters(const Selection& selection);
