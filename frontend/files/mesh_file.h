#pragma once

#include "frontend/files/saved_file.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"

// The mesh's file, saved whole at the end as every saved file is (see
// saved_file.h): what the camera selects as glTF 2.0 binary.

// What writes the drawn mesh (lod/drawn_mesh.h) of the camera's `outcome`
// over `tree` as a .glb (export/gltf.h) for SaveFile to save: x the column,
// y the height, z the row, in grid units, or in metres when `metresPerCell`
// is not null (the node's uniform scale, metres a grid cell); a primitive a
// drawn level, the coarsest first, in the level's colour (picture/level_fill.h)
// with extras {"level", "stride", "range"}; texture coordinates column /
// width and row / height. A mesh whose file would reach kGlbByteLimit is
// refused in words of its own. Needs MeshTakesGrid(tree.size), and `tree`,
// `outcome` and `metresPerCell` to outlive what it returns.
WriteContent MeshContent(const TreeView& tree, const CameraOutcome& outcome,
                         const double* metresPerCell);
