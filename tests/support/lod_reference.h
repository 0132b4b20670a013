#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "lod/camera.h"
#include "lod/selection.h"
#include "pick/pick.h"

// The level of detail's rules applied to every node one by one, without the
// walk: the slow answer that the tests compare the walk with, and that the
// benchmark times it against.

// What each node of a tree is for a camera.
struct NodeFacts {
  int level;
  bool culled;      // all eight corners of its box lie outside one side of the view
  double distance;  // to the box's point nearest the camera
  double reach;     // to its corner farthest from it
};

// Every node's facts.
std::vector<NodeFacts> FactsOf(const TreeView& tree, const Camera& camera);

// The levels' ranges, the root's first, for the leaves' level `deepest`: a
// level's range where a cell of its stride spans the camera's cell pixels
// on its screen, at most the view distance, the root's the view distance;
// each morph starting 66% of the
// way from the finer level's start to its range.
std::vector<LevelRange> RangesByTheRules(const Camera& camera, int deepest);

// What the rules select.
struct Expected {
  std::map<std::uint32_t, int> quarters;  // by id
  std::uint64_t visited = 0, culled = 0;
  std::int64_t seamId = -1;  // the lowest selected node reaching beyond the coarser morph start
  bool rootCulled = false, rootOutOfRange = false;
};

// The rules: a node is reached when it is the root or its parent is opened; a
// reached node that is culled or out of its level's range draws nothing; a
// leaf, or a node beyond the next level's range, draws itself whole; any other
// is opened and draws the quarters whose children are reached, not culled and
// out of range.
Expected SelectByTheRules(const TreeView& tree, const Camera& camera);

// The land the camera looks at, from every triangle of the index list in
// turn, by the pick's rules in exact arithmetic on the camera's position and
// direction and the corners' floats: the nearest hit, the first in the list of
// those as near, its point from its exact barycentric coordinates (rounded
// only at the end); and the leaf whose rectangle holds its cell, found among
// every node.
LandPick PickByEveryTriangle(const TreeView& tree, const Camera& camera);
