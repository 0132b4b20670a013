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

// The most lines the drawn mesh writes, each twice (on its casing) and 32
// bytes at most ("M", "L" and four places of 7 characters: cut to the
// part, they lie under 10^4 px): 2 x 32 x 31250 = 2,000,000 bytes, so that with the
// relief's kMostReliefBytes the picture stays under kMostPictureBytes. Past
// it, every level's cell lines are drawn twice as far apart, and again.
constexpr std::size_t kMostMeshLines = 31250;

// Fills plan->mesh, plan->meshBuilt, plan->meshTooLarge and plan->meshThinned for the
// selection of layout.camera over the part. Needs plan->nodesByLevel set and a
// part that is not a band.
void PlanDrawnMesh(const Layout& layout, SelectionPlan* plan);
