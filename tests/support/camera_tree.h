#pragma once

#include <cstdint>
#include <vector>

#include "geometry/geometry.h"
#include "lod/camera.h"
#include "quadtree/quadtree.h"
#include "support/heightmap_files.h"

// The trees and cameras that the selection's and the pick's tests look over.

// The tree of a grid `width` x `height` cells, flat or over a cone of heights
// 0 to 100 peaking at its middle (or over `map` times `scale`), with its
// bounds; released when it goes. One at a time.
struct TreeWithBounds {
  TreeWithBounds(std::uint32_t width, std::uint32_t height, bool overLand);
  TreeWithBounds(std::uint32_t width, std::uint32_t height, TestMap map, double scale);
  ~TreeWithBounds();
  TreeWithBounds(const TreeWithBounds&) = delete;
  TreeWithBounds& operator=(const TreeWithBounds&) = delete;
  std::uint32_t nodeCount;
  std::vector<HeightBounds> bounds;
  TreeView view;
};

// A camera at `position`, the rest by default.
CameraRequest At(Vec3 position);

// A camera at `position` looking at `lookAt`, with the vertical field of view
// `fov`, and the view distance `distance` (by default where 0).
CameraRequest Looking(Vec3 position, Vec3 lookAt, double distance = 0, double fov = 60);
