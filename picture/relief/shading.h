#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "picture/plan/layout.h"

// The relief's raster: the mesh's triangles under the part, each pixel shaded
// by the light on the triangle it lies in and tinted by its height. Private to
// the picture's files.

// The raster's pixels across and down, and the cells each covers.
struct Raster {
  std::uint32_t across, down;
  double cellsAcross, cellsDown;
};

// The raster of `layout`'s part: layout.reliefAcross x layout.reliefDown pixels.
Raster RasterOf(const Layout& layout);

// Shades and tints `raster`'s rows, the north's first, handing each in turn to
// `takeRow`: raster.across pixels of red, green and blue, a byte each. The
// tint spans the whole tree's heights; where they cross sea level, the shore
// is a line of kShoreColour. Needs a layout with a heightmap, its heights set.
void ShadeRelief(const Layout& layout, const Raster& raster,
                 const std::function<void(const std::vector<unsigned char>& pixels)>& takeRow);

// The shore's colour in the raster: oleron's deepest blue, dark against
// either half of the tint.
constexpr unsigned char kShoreColour[3] = {26, 38, 89};
