#pragma once

#include <cstdint>
#include <iosfwd>

#include "grid/grid.h"
#include "heightmap/heightmap.h"

// How a heightmap fits the grid typed for it: its shape, its enlargement, and
// the height scale of true proportions.

// Says on `err`, a line each, when the map's shape (the ratio of its sample
// steps, (columns - 1) / (rows - 1)) and the grid's (width / height) differ by
// more than 1%: how much the map is stretched along which axis, and which
// height for the grid's width fits it best; and when the grid has more than 4
// points per sample along an axis (the map enlarged, no detail added). Says
// nothing for a grid of height 0. Needs a supported grid size and a map of at
// least 2 x 2 samples.
void SayMapFit(std::ostream& err, const GridSize& size, std::uint32_t mapWidth,
               std::uint32_t mapHeight);

// The height scale under which one unit of height is one grid cell on the
// ground, heights taken as metres: (grid width) / ((map columns - 1) * g), g
// one sample's step along x in metres (SpacingInMetres). Needs a supported
// grid size and a map whose spacing is known.
double TrueHeightScale(const GridSize& size, std::uint32_t mapWidth, const GroundSpacing& spacing);
