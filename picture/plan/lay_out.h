#pragma once

#include <cstdint>

#include "picture/plan/layout.h"
#include "picture/tree_picture.h"
#include "quadtree/quadtree.h"

// The picture's plan made whole: LayOut works out every record of layout.h
// from the tree, in the order each needs the others. Private to the picture's
// files.

// Lays out the picture of the subtree of node `rootId` (below tree.nodeCount)
// of `tree`, over the land when `heightmap` is not null, its relief's raster
// halved `reliefHalvings` times (0 or more). Needs the whole tree built, and
// with a heightmap its bounds.
// With `camera`, its selection is planned too (PlanSelection).
Layout LayOut(const TreeView& tree, std::uint32_t rootId, const PictureHeightmap* heightmap,
              int reliefHalvings = 0, const CameraOutcome* camera = nullptr);
