#include "picture/shading.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "picture/tint.h"

namespace {

// The light, from azimuth 315 degrees (the north-west) and 45 degrees above
// the horizon, as a unit vector (east, north, up): (cos 45 sin 315,
// cos 45 cos 315, sin 45). Written out, so that no platform's sine enters.
constexpr double kLightEast = -0.5;
constexpr double kLightNorth = 0.5;
constexpr double kLightUp = 0.70710678118654752;

// The shade is multiplied into the tint above this floor, so that land
// turned from the light stays tinted: a flat map gets 0.3 + 0.7 x 0.707.
constexpr double kAmbient = 0.3;

// The raster has a pixel for every kPicturePixelsPerPixel of the picture's
// at most, and one per cell at most: 500 x 500 for a large grid, whose
// 750 KB of samples encode to well under 1.5 MB even where no two
// neighbours are alike.
constexpr double kPicturePixelsPerPixel = 2;

// The grid's height at column x and row z (cells, within the grid), by
// bilinear interpolation of the four points around it.
double HeightAt(const TreeView& tree, double x, double z) {
  const GridSize& size = tree.size;
  assert(x >= 0 && x <= size.cols - 1 && z >= 0 && z <= (size.rows > 1 ? size.rows - 1 : 0));
  const auto column = std::min(static_cast<std::uint32_t>(x), size.cols - 2);
  const auto row = std::min(static_cast<std::uint32_t>(z), size.rows > 1 ? size.rows - 2 : 0);
  const double across = x - column;
  const double down = size.rows > 1 ? z - row : 0;
  const auto y = [&](std::uint32_t r, std::uint32_t c) {
    return static_cast<double>(tree.vertices[VertexIndex(size.cols, r, c)].y);
  };
  const double top = y(row, column) + (y(row, column + 1) - y(row, column)) * across;
  if (size.rows == 1) return top;
  const double bottom = y(row + 1, column) + (y(row + 1, column + 1) - y(row + 1, column)) * across;
  return top + (bottom - top) * down;
}

// The heights at the centres of the raster's row `row`, clamped to its rows.
void SampleRow(const Layout& layout, const Raster& raster, std::int64_t row,
               std::vector<double>* heights) {
  const std::int64_t clamped = std::clamp<std::int64_t>(row, 0, raster.down - 1);
  const double z =
      layout.part.height == 0 ? 0 : layout.part.z0 + (clamped + 0.5) * raster.cellsDown;
  for (std::uint32_t i = 0; i < raster.across; ++i) {
    (*heights)[i] = HeightAt(layout.tree, layout.part.x0 + (i + 0.5) * raster.cellsAcross, z);
  }
}

}  // namespace

Raster RasterOf(const Layout& layout) {
  const Part& part = layout.part;
  Raster raster;
  raster.across =
      std::min(part.width, static_cast<std::uint32_t>(layout.place.width / kPicturePixelsPerPixel));
  raster.down = part.height == 0
                    ? 1
                    : std::min(part.height, static_cast<std::uint32_t>(layout.place.height /
                                                                       kPicturePixelsPerPixel));
  raster.cellsAcross = static_cast<double>(part.width) / raster.across;
  raster.cellsDown = part.height == 0 ? 1 : static_cast<double>(part.height) / raster.down;
  return raster;
}

// Each row shaded by Horn's method (the 3 x 3 gradient that the standard GIS
// tools use by default) over the rows above and below, edges repeated, and
// tinted by height.
void ShadeRelief(const Layout& layout, const Raster& raster,
                 const std::function<void(const std::vector<unsigned char>& pixels)>& takeRow) {
  const double exaggeration = ReliefExaggeration(layout);
  const Tint tint = TintFor(layout.heights);
  std::vector<double> above(raster.across), here(raster.across), below(raster.across);
  std::vector<unsigned char> pixels(std::size_t{3} * raster.across);
  SampleRow(layout, raster, -1, &above);
  SampleRow(layout, raster, 0, &here);
  for (std::uint32_t row = 0; row < raster.down; ++row) {
    SampleRow(layout, raster, row + 1, &below);
    for (std::uint32_t i = 0; i < raster.across; ++i) {
      const std::uint32_t west = i == 0 ? 0 : i - 1;
      const std::uint32_t east = i + 1 == raster.across ? i : i + 1;
      // Horn: a b c / d e f / g h i, the north row first.
      const double a = above[west], b = above[i], c = above[east];
      const double d = here[west], f = here[east];
      const double g = below[west], h = below[i], k = below[east];
      const double toEast = ((c + 2 * f + k) - (a + 2 * d + g)) / (8 * raster.cellsAcross);
      const double toSouth = ((g + 2 * h + k) - (a + 2 * b + c)) / (8 * raster.cellsDown);
      const double p = toEast * exaggeration;
      const double q = -toSouth * exaggeration;  // towards the north
      // The surface's normal (-p, -q, 1), normalised, against the light.
      const double lit =
          (-p * kLightEast - q * kLightNorth + kLightUp) / std::sqrt(1 + p * p + q * q);
      const double shade = kAmbient + (1 - kAmbient) * std::max(lit, 0.0);
      double colour[3];
      TintAt(tint, here[i], colour);
      for (int channel = 0; channel < 3; ++channel) {
        pixels[3 * i + channel] = static_cast<unsigned char>(colour[channel] * shade + 0.5);
      }
    }
    takeRow(pixels);
    above.swap(here);
    here.swap(below);
  }
}
