#include "picture/relief/shading.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "picture/plan/legend.h"
#include "picture/plan/tint.h"

namespace {

// The light, from azimuth 315 degrees (the north-west) and 45 degrees above
// the horizon, as a unit vector in the grid's axes: x east, y up, z south
// (rows run from the north). (cos 45 sin 315, sin 45, -cos 45 cos 315),
// written out, so that no platform's sine enters.
constexpr double kLightX = -0.5;
constexpr double kLightY = 0.70710678118654752;
constexpr double kLightZ = -0.5;

// The shade is multiplied into the tint above this floor, so that land
// turned from the light stays tinted: a flat map gets 0.3 + 0.7 x 0.707.
constexpr double kAmbient = 0.3;

// A point of the land under the raster: its height and how much light it takes.
struct LandPoint {
  double height;
  double lit;  // the light's cosine on the land, below 0 where it is turned away
};

// The land at column x and row z (cells, within the grid) on the mesh's
// triangle that holds it, its slopes steepened `exaggeration` times; in a
// grid of one row, on the segment between two points.
LandPoint LandAt(const TreeView& tree, double x, double z, double exaggeration) {
  const GridSize& size = tree.size;
  const auto column = std::min(static_cast<std::uint32_t>(x), size.cols - 2);
  if (size.rows == 1) {
    const double west = tree.vertices[column].y, east = tree.vertices[column + 1].y;
    const double slope = (east - west) * exaggeration;  // the normal is (-slope, 1, 0)
    return {west + (east - west) * (x - column),
            (-slope * kLightX + kLightY) / std::sqrt(1 + slope * slope)};
  }
  const auto row = std::min(static_cast<std::uint32_t>(z), size.rows - 2);
  // The cell's triangles as the index list holds them (grid.h): with a its
  // corner nearest the grid's origin, (a, a + cols, a + 1) over that corner,
  // where x + z past it is at most 1, and (a + cols, a + cols + 1, a + 1) over
  // the far one. Worked out here rather than read, which would add a third
  // array's memory to every pixel's; the list is asserted to agree.
  const bool near = (x - column) + (z - row) <= 1;
  const CellIndices cell = CellIndicesAt(size.cols, VertexIndex(size.cols, row, column));
  const std::uint32_t* triangle = cell.index + (near ? 0 : 3);
  assert(std::equal(triangle, triangle + 3,
                    tree.indices + CellPlace(size.cols, row, column) + (near ? 0 : 3)));
  const Vertex& p = tree.vertices[triangle[0]];
  const Vertex& q = tree.vertices[triangle[1]];
  const Vertex& r = tree.vertices[triangle[2]];
  // The triangle's normal, (q - p) x (r - p), upwards: its x and z grow with
  // the heights, so they take the exaggeration; its y is the cell's area.
  const double ex = static_cast<double>(q.x) - p.x, ey = static_cast<double>(q.y) - p.y,
               ez = static_cast<double>(q.z) - p.z;
  const double fx = static_cast<double>(r.x) - p.x, fy = static_cast<double>(r.y) - p.y,
               fz = static_cast<double>(r.z) - p.z;
  double nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
  if (ny < 0) nx = -nx, ny = -ny, nz = -nz;
  assert(ny > 0);
  const double height = p.y - (nx * (x - p.x) + nz * (z - p.z)) / ny;
  nx *= exaggeration;
  nz *= exaggeration;
  return {height,
          (nx * kLightX + ny * kLightY + nz * kLightZ) / std::sqrt(nx * nx + ny * ny + nz * nz)};
}

}  // namespace

Raster RasterOf(const Layout& layout) {
  const Part& part = layout.part;
  Raster raster;
  raster.across = layout.reliefAcross;
  raster.down = layout.reliefDown;
  raster.cellsAcross = static_cast<double>(part.width) / raster.across;
  raster.cellsDown = static_cast<double>(part.height) / raster.down;
  return raster;
}

// Each pixel at its centre; a pixel whose height lies on the other side of
// sea level from the one before it in its row or above it in its column is
// the shore's.
void ShadeRelief(const Layout& layout, const Raster& raster,
                 const std::function<void(const std::vector<unsigned char>& pixels)>& takeRow) {
  const double exaggeration = ReliefExaggeration(layout);
  const Tint tint = TintFor(layout.wholeHeights);
  std::vector<unsigned char> pixels(std::size_t{3} * raster.across);
  std::vector<bool> underSea(raster.across), rowAboveUnderSea(raster.across);
  for (std::uint32_t row = 0; row < raster.down; ++row) {
    const double z = layout.part.z0 + (row + 0.5) * raster.cellsDown;
    for (std::uint32_t i = 0; i < raster.across; ++i) {
      const double x = layout.part.x0 + (i + 0.5) * raster.cellsAcross;
      const LandPoint land = LandAt(layout.tree, x, z, exaggeration);
      underSea[i] = land.height < 0;
      const bool shore = (i > 0 && underSea[i] != underSea[i - 1]) ||
                         (row > 0 && underSea[i] != rowAboveUnderSea[i]);
      double colour[3];
      TintAt(tint, land.height, colour);
      const double shade = kAmbient + (1 - kAmbient) * std::max(land.lit, 0.0);
      for (int channel = 0; channel < 3; ++channel) {
        pixels[3 * i + channel] = shore ? kShoreColour[channel]
                                        : static_cast<unsigned char>(colour[channel] * shade + 0.5);
      }
    }
    takeRow(pixels);
    rowAboveUnderSea.swap(underSea);
  }
}
