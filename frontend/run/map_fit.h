#pragma once

#include <cstdint>
#include <iosfwd>

#include "grid/grid.h"
#include "heightmap/heightmap.h"

// How a heightmap fits the grid typed for it: its shape, its enlargement, and
// the height scale of true proportions.

// Says on `err`, a line each, when the map's shape and the grid's (width /
// height) differ by more than 1%: the factor the map is stretched by along
// which axis, and which height for the grid's width fits it best; and when
// the grid has more than 4 points per sample along an axis (the map enlarged,
// no detail added). The map's shape is that of its land on the ground,
// ((columns - 1) x alongX) / ((rows - 1) x alongZ), where `ground` (null when
// unknown) gives its samples' steps, else that of its sample steps, (columns -
// 1) / (rows - 1). Says nothing for a grid of height 0. Needs a supported grid
// size and a map of at least 2 x 2 samples.
void SayMapFit(std::ostream& err, const GridSize& size, std::uint32_t mapWidth,
               std::uint32_t mapHeight, const GroundSteps* ground);

// A grid cell's size on the ground, in metres, the map laid over the grid.
struct GroundCell {
  double alongX;  // (map columns - 1) x steps.alongX / grid width
  double alongZ;  // (map rows - 1) x steps.alongZ / grid height; alongX for a grid of height 0
  // The side that heights are measured against: alongX where the two are
  // within 1% of each other (the longer at most 1.01 times the shorter), else
  // their mean.
  double side;
};

// The cell of a grid of `size` over a map of `mapWidth` x `mapHeight` samples
// `steps` apart. Needs a supported grid size and a map of at least 2 x 2 samples.
GroundCell GroundCellOf(const GridSize& size, std::uint32_t mapWidth, std::uint32_t mapHeight,
                        const GroundSteps& steps);

// The height scale under which one unit of height is one grid cell on the
// ground, heights taken as metres: 1 / cell.side.
double TrueHeightScale(const GroundCell& cell);

// Says on `err` the line of the scale of true proportions: the scale, and the
// cell's side on the ground; for a stretched cell, that the side is the mean
// of its two, each, and the factor it is longer by one way.
void SayTrueHeightScale(std::ostream& err, const GroundCell& cell);
