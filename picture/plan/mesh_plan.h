#pragma once

#include "picture/plan/layout.h"

// The drawn mesh of a camera's selection as the picture shows it, seen from
// above: each level's triangles (drawn_mesh.h's, stitched, fans included),
// their edges joined into straight lines, or where its cells would come out
// under kLeastMeshCellPixels, its cell lines every kLeastMeshCellPixels or
// more; and each level's triangles and vertices. Private to the picture's files.

// The least side, in pixels, of a mesh cell whose triangles are drawn.
constexpr double kLeastMeshCellPixels = 3;

// The most drawn quarters whose mesh the picture builds (about 500 bytes a
// quarter: nine vertices with their normals, eight triangles): beyond, only
// the cell lines are drawn and the mesh's numbers are not given.
constexpr std::uint64_t kMostMeshQuarters = std::uint64_t{1} << 18;

// Fills plan->mesh, plan->meshBuilt and plan->meshTooLarge for the
// selection of layout.camera over the part. Needs plan->regions set and a
// part that is not a band.
void PlanDrawnMesh(const Layout& layout, SelectionPlan* plan);
