#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "quadtree/quadtree.h"

// The camera a level of detail is chosen for, and the frame of its view: its
// right and the four side planes that bound what it sees.
// Coordinates are the grid's (geometry.h); every direction is computed in
// double from the stored floats, without fused multiply-adds.

// The camera the user asks for; what is not given is worked out from the tree.
struct CameraRequest {
  Vec3 position{0, 0, 0};
  bool lookAtGiven = false;
  Vec3 lookAt{0, 0, 0};     // differs from position when given
  double verticalFov = 60;  // degrees, more than 0 and less than 180
  std::uint32_t viewportWidth = 1920, viewportHeight = 1080;  // pixels, 1 to 65535
  bool viewDistanceGiven = false;
  double viewDistance = 0;  // greater than 0 when given
  double cellPixels = 8;    // the pixels a drawn cell spans at its level's range: (0, 1000]
};

// The camera as the selection and the pick take it.
struct Camera {
  Vec3 position;
  Vec3 lookAt;           // the position itself for a camera standing on the default point
  Vec3 forward;          // the unit direction it looks in: to the look-at point, else straight down
  double verticalFov;    // degrees
  double horizontalFov;  // degrees: tan(h/2) = (width / height) tan(v/2)
  std::uint32_t viewportWidth, viewportHeight;
  double viewDistance;
  double cellPixels;
};

// The camera of `request` over `tree`: the look-at point by default the root's
// centre in x and z at its lowest height (a camera standing on that very point
// looks straight down), the view distance by default the distance from the
// camera to the farthest corner of the root's box. Needs a request checked as
// CameraRequest's fields say.
Camera ResolveCamera(const TreeView& tree, const CameraRequest& request);

// The distance at which a grid cell, square to the line of sight, spans the
// camera's cellPixels pixels on its screen: K / cellPixels, with
// K = viewportHeight / (2 tan(v / 2)), v the vertical field of view, as a
// length L at distance t spans L K / t pixels.
double CellRange(const Camera& camera);

// Whether `camera` looks straight up or down (up where forward.y > 0): its
// forward direction has no x and no z, so that its right is taken against
// north (-z) instead of up.
bool LooksVertically(const Camera& camera);

// The four planes that bound the view, through the camera (the apex): its two
// sides, then its bottom and top, each by a normal pointing into the view (not
// unit long). A point p is on a plane's inner side where
// Dot(normal, p - apex) >= 0.
struct Frustum {
  Vec3 apex;
  Vec3 normals[4];
};
Frustum ViewFrustum(const Camera& camera);
