#pragma once

#include <cstdint>
#include <vector>

#include "lod/camera.h"
#include "quadtree/quadtree.h"

// Level of detail for a camera, the way a terrain engine chooses each frame
// which nodes of a complete quadtree with height bounds to draw: coarse far
// away and fine close by, nothing outside the view. A node of level l is
// drawn as its own patch at stride s(l) = 2^(d - l) grid cells (d the leaves'
// level), and its level's range is where a cell of that patch, square to the
// line of sight, spans the camera's cellPixels pixels on the screen, never
// beyond the view distance (the root's is the view distance); a node is drawn whole, or only some
// of its quarters, where its children are out of their range, and each level morphs into the next
// over the last 34% of the span from the finer level's morph start to its own range, so that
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
// distance `viewDistance` and a camera's CellRange `cellRange`:
// range(l) = min(D, 2^(d-l) cellRange), so that each level's is twice the
// finer one's up to the view distance, and the root's D: beyond the finer
// levels' ranges the root's quarters cover the land out to the view
// distance. The morph from the leaves up starts at
// p + (range - p) 0.66, p being the finer level's start (0 below the leaves).
// An infinite view distance gives the ranges from the screen alone.
std::vector<LevelRange> LevelRanges(double viewDistance, double cellRange, int deepest);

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
  // A selected node reaches beyond the morph start of the coarser level, and
  // that level is drawn somewhere (its range is longer than the node's own).
  bool seam = false;
  std::uint32_t seamId = 0;  // the lowest such node's id, when seam
};

// The distance from `camera` to the nearest point of node `id`'s box (0 inside
// it), as the selection measures it.
double NodeDistance(const TreeView& tree, const Camera& camera, std::uint32_t id);

// Selects the nodes of `tree` to draw for `camera`, top-down from the root,
// each node tested once at most. Needs a tree of a supported grid.
Selection SelectNodes(const TreeView& tree, const Camera& camera);

// What keeps every camera over a tree clear of seams: the cell pixels
// (--cell-pixels) at most, 0 where the camera's own will do, and the view
// distance at least, each rounded to 3 significant digits, the first down
// and the second up.
struct SeamAdvice {
  double cellPixels;
  double viewDistance;  // infinite where none would do
};

// The advice for cameras with `camera`'s screen (its field of view and
// viewport, and its cell pixels unless they are too many for any view
// distance to keep every node clear). One or two passes over the nodes.
// Needs a tree of a supported grid below a single leaf.
SeamAdvice AdviseAgainstSeams(const TreeView& tree, const Camera& camera);

// The triangles the selection draws: over a grid that a mesh is defined on
// (drawn_mesh.h, MeshTakesGrid), the drawn mesh's own, fans included
// (CountDrawnTriangles); over another, each node as its own patch of 4 x 4
// cells at its stride (fewer rows where the node has fewer than 4 rows of
// them), two a cell, counted in its drawn quarters; none over a grid of one row.
std::uint64_t SelectedTriangles(const TreeView& tree, const Selection& selection);

// The number of a selection's drawn quarters.
std::uint64_t SelectedQuarters(const Selection& selection);
