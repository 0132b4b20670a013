#include "lod/camera.h"

#include <cassert>
#include <cmath>

#include "lod/node_box.h"

namespace {

// tan(h / 2) for the camera's horizontal field of view h: the viewport's
// aspect times tan(v / 2), v the vertical one.
double TanOfHalfHorizontal(const Camera& camera) {
  const double aspect = static_cast<double>(camera.viewportWidth) / camera.viewportHeight;
  return aspect * TanOfHalfAngle(camera.verticalFov);
}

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
  camera.viewportWidth = request.viewportWidth;
  camera.viewportHeight = request.viewportHeight;
  camera.horizontalFov = 360 / kPi * std::atan(TanOfHalfHorizontal(camera));
  camera.cellPixels = request.cellPixels;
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

Frustum ViewFrustum(const Camera& camera) {
  const Vec3& forward = camera.forward;
  const Vec3 right = FindRight(camera);
  const Vec3 up = Cross(right, forward);
  const Vec3 across = Scale(forward, TanOfHalfHorizontal(camera));
  const Vec3 down = Scale(forward, TanOfHalfAngle(camera.verticalFov));
  const Frustum frustum{
      camera.position,
      {Subtract(across, right), Add(across, right), Subtract(down, up), Add(down, up)}};
  for ([[maybe_unused]] const Vec3& normal : frustum.normals) assert(IsFinite(normal));
  return frustum;
}

double CellRange(const Camera& camera) {
  // A length L at distance t spans L K / t pixels, K the viewport's height
  // over 2 tan(v / 2).
  const double pixelsPerUnit = camera.viewportHeight / (2 * TanOfHalfAngle(camera.verticalFov));
  return pixelsPerUnit / camera.cellPixels;
}
