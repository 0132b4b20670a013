#pragma once

#include <cstdint>
#include <vector>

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
// Coordinates are the grid's: x along the columns, z along the rows, y the
// height. A node's box spans its corners in x and z and its height bounds in y
// (0 to 0 over a flat grid). Every decision is computed in double from the
// stored floats, without fused multiply-adds.

// A point or a direction.
struct Vec3 {
  double x, y, z;
};

// The camera the user asks for; what is not given is worked out from the tree.
struct CameraRequest {
  Vec3 position{0, 0, 0};
  bool lookAtGiven = false;
  Vec3 lookAt{0, 0, 0};     // differs from position when given
  double verticalFov = 60;  // degrees, more than 0 and less than 180
  std::uint32_t viewportWidth = 1920, viewportHeight = 1080;  // pixels, 1 to 65535
  bool viewDistanceGiven = false;
  double viewDistance = 0;  // greater than 0 when given
};

// The camera as the selection takes it.
struct Camera {
  Vec3 position;
  Vec3 lookAt;           // the position itself for a camera standing on the default point
  Vec3 forward;          // the unit direction it looks in: to the look-at point, else straight down
  double verticalFov;    // degrees
  double horizontalFov;  // degrees: tan(h/2) = (width / height) tan(v/2)
  std::uint32_t viewportWidth, viewportHeight;
  double viewDistance;
};

// The camera of `request` over `tree`: the look-at point by default the root's
// centre in x and z at its lowest height (a camera standing on that very point
// looks straight down), the view distance by default the distance from the
// camera to the farthest corner of the root's box.
Camera ResolveCamera(const TreeView& tree, const CameraRequest& request);

// Whether `camera` looks straight up or down (up where forward.y > 0): its
// forward direction has no x and no z, so that its right is taken against
// north (-z) instead of up.
bool LooksVertically(const Camera& camera);

// The directions, unit long, of the view's left and right edges at its
// vertical middle: the lines where its two side planes meet the plane through
// the camera's forward and right directions.
struct ViewEdges {
  Vec3 left, right;
};
ViewEdges ViewSideEdges(const Camera& camera);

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

// The triangles the selection draws: each node as its own patch of 4 x 4
// cells at its stride (fewer rows where the node has fewer than 4 rows of
// them), two a cell, counted in its drawn quarters; none over a grid of one row.
std::uint64_t SelectedTriangles(const TreeView& tree, const Selection& selection);

// The number of a selection's drawn quarters.
std::uint64_t SelectedQuarters(const Selection& selection);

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
// the ray may meet a triangle in are opened (the box widened by the margin
// below), children in the order the ray enters them (ties by child number),
// until no hit as near as the nearest can remain. A hit has t >= 0, on either
// face of a triangle, where the point at which the ray meets the triangle's
// plane has barycentric coordinates of at least -2^-40 L (edges and vertices
// included, and rays that rounding puts just beside them), L being the
// largest coordinate of the triangle's corners taken from the camera; a ray
// parallel to a triangle misses it. The test is watertight: no ray passes
// between two triangles that share an edge. Hits whose t exceeds the nearest
// one's by at most 1e-9 of it are as near, and of those the triangle first in
// the index list wins. The point is that triangle's corners weighted by the
// hit's barycentric coordinates (those below 0 taken as 0), so that it lies
// on the triangle: over flat land its height is 0. A grid of one row has no
// cells, so no land.
LandPick PickLand(const TreeView& tree, const Camera& camera);
