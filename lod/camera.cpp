#include "lod/camera.h"

#include <cassert>
#include <cmath>

#include "lod/node_box.h"

namespace {

double TanOfHalf(double degrees) { return std::tan(degrees * kPi / 360); }

// The camera's right: forward x up, or forward x north (-z) looking straight
// up or down, where forward x up has no x and no z.
Vec3 FindRight(const Camera& camera) {
  return Normalise(Cross(camera.forward, LooksVertically(camera) ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
}

}  // namespace

Camera ResolveCamera(const TreeView& tree, const CameraRequest& request) {
  const Box3 root = NodeBox(tree, 0);
  Camera camera;
  camera.position = request.position;
  // By default the root's centre at its lowest height; standing on it, the
  // camera looks straight down.
  camera.lookAt = request.lookAtGiven ? request.lookAt
                                      : Vec3{(root.low.x + root.high.x) / 2, root.low.y,
                                             (root.low.z + root.high.z) / 2};
  const Vec3 towards = Subtract(camera.lookAt, camera.position);
  const bool onIt = towards.x == 0 && towards.y == 0 && towards.z == 0;
  assert(!onIt || !request.lookAtGiven);
  camera.forward = onIt ? Vec3{0, -1, 0} : Normalise(towards);
  camera.verticalFov = request.verticalFov;
  const double aspect = static_cast<double>(request.viewportWidth) / request.viewportHeight;
  camera.horizontalFov = 360 / kPi * std::atan(aspect * TanOfHalf(request.verticalFov));
  camera.viewportWidth = request.viewportWidth;
  camera.viewportHeight = request.viewportHeight;
  camera.viewDistance = request.viewDistanceGiven
                            ? request.viewDistance
                            : DistanceToFarthestCorner(request.position, root);
  assert(IsFinite(camera.forward) && std::isfinite(camera.horizontalFov) &&
         std::isfinite(camera.viewDistance) && camera.viewDistance > 0);
  return camera;
}

bool LooksVertically(const Camera& camera) {
  // Forward x up is (-forward.z, 0, forward.x).
  return camera.forward.x == 0 && camera.forward.z == 0;
}

ViewEdges ViewSideEdges(const Camera& camera) {
  // In the side planes, at the view's vertical middle: forward and half the
  // view's width to either side.
  const Vec3 side = Scale(FindRight(camera), TanOfHalf(camera.horizontalFov));
  return ViewEdges{Normalise(Subtract(camera.forward, side)), Normalise(Add(camera.forward, side))};
}

Frustum ViewFrustum(const Camera& camera) {
  const Vec3& forward = camera.forward;
  const Vec3 right = FindRight(camera);
  const Vec3 up = Cross(right, forward);
  const Vec3 across = Scale(forward, TanOfHalf(camera.horizontalFov));
  const Vec3 down = Scale(forward, TanOfHalf(camera.verticalFov));
  const Frustum frustum{
      camera.position,
      {Subtract(across, right), Add(across, right), Subtract(down, up), Add(down, up)}};
  for ([[maybe_unused]] const Vec3& normal : frustum.normals) assert(IsFinite(normal));
  return frustum;
}
