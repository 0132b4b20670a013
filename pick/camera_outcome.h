#pragma once

#include "lod/camera.h"
#include "lod/selection.h"
#include "pick/pick.h"
#include "quadtree/quadtree.h"

// What a camera comes to over a tree, worked out once by the run and read by
// everything that shows it: the report, the picture and the node table.
struct CameraOutcome {
  Camera camera;        // the camera as asked for, resolved over the tree
  Selection selection;  // the nodes it selects
  LandPick pick;        // the land it looks at
  // With selection.seam, what keeps every camera with its screen clear of
  // seams over the tree (AdviseAgainstSeams); 0 and 0 without a seam.
  SeamAdvice seamAdvice;
};

// Resolves `request` over `tree` (ResolveCamera), selects its nodes
// (SelectNodes) and picks the land it looks at (PickLand), each once; with a
// seam, finds the seam-free view distance in one pass over the nodes. Needs
// a tree of a supported grid, with its bounds over a map.
CameraOutcome ComputeCameraOutcome(const TreeView& tree, const CameraRequest& request);
