#pragma once

#include "grid/grid.h"
#include "heightmap/heightmap.h"

// Where a map read meets the grid laid over it: neither module knows the other.

// The heights of `map` as BuildGridOver reads them: its width, height and
// samples, lent without a copy. Valid while the map holds its samples.
inline HeightSamples LendMapSamples(const Heightmap& map) {
  return HeightSamples{map.width, map.height, map.samples};
}
