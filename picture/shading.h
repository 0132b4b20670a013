#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "picture/layout.h"

// The relief's raster: the grid's heights sampled under the part, shaded by
// the light and tinted by height. Private to the picture's files.

// The raster's pixels across and down, and the cells each covers.
struct Raster {
  std::uint32_t across, down;
  double cellsAcross, cellsDown;
};

// The raster of `layout`'s part: a pixel per cell, or fewer where cells are
// smaller than the picture's pixels.
Raster RasterOf(const Layout& layout);

// Shades and tints `raster`'s rows, the north's first, handing each in turn to
// `takeRow`: raster.across pixels of red, green and blue, a byte each. Needs a
// layout with a heightmap, its heights set.
void ShadeRelief(const Layout& layout, const Raster& raster,
                 const std::function<void(const std::vector<unsigned char>& pixels)>& takeRow);
