#include "geometry/ray.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace {

// A triangle's corner in the ray's frame: x and y across the ray (where the
// ray itself is 0, 0), z the t at which the ray comes level with it along k;
// `reach` its largest coordinate taken from the ray's origin.
struct Corner {
  double x, y, z;
  double reach;
};

Corner MoveIntoRayFrame(const Ray& ray, const Vec3& vertex) {
  const double p[3] = {vertex.x - ray.from[0], vertex.y - ray.from[1], vertex.z - ray.from[2]};
  return Corner{p[ray.kx] - ray.shearX * p[ray.k], p[ray.ky] - ray.shearY * p[ray.k],
                ray.shearZ * p[ray.k],
                std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])})};
}

// Twice the signed area of the ray's point and the edge from `p` to `q`
// across the ray. The edge from q to p gives its negation bit for bit, so that
// two triangles on an edge never both leave a ray through it out.
double EdgeFunction(const Corner& p, const Corner& q) { return q.x * p.y - q.y * p.x; }

}  // namespace

Ray MakeRay(const Vec3& origin, const Vec3& direction) {
  Ray ray{
      {origin.x, origin.y, origin.z}, {direction.x, direction.y, direction.z}, 0, 1, 2, 0, 0, 0};
  for (int axis = 1; axis < 3; ++axis) {
    if (std::fabs(ray.along[axis]) > std::fabs(ray.along[ray.k])) ray.k = axis;
  }
  ray.kx = (ray.k + 1) % 3;
  ray.ky = (ray.k + 2) % 3;
  // A unit direction's largest component is at least 1 / sqrt(3).
  assert(std::fabs(ray.along[ray.k]) > 0.5);
  ray.shearX = ray.along[ray.kx] / ray.along[ray.k];
  ray.shearY = ray.along[ray.ky] / ray.along[ray.k];
  ray.shearZ = 1 / ray.along[ray.k];
  return ray;
}

bool EnterBox(const Ray& ray, const Box3& box, double* entry) {
  const double low[3] = {box.low.x, box.low.y, box.low.z};
  const double high[3] = {box.high.x, box.high.y, box.high.z};
  double reach = 0;
  for (int axis = 0; axis < 3; ++axis) {
    reach = std::max(
        {reach, std::fabs(low[axis] - ray.from[axis]), std::fabs(high[axis] - ray.from[axis])});
  }
  // A hit's barycentric coordinates are down to -kEdgeMargin L, L <= reach,
  // two of them below 0 at most: it lies outside its triangle by at most
  // 2 kEdgeMargin reach times the triangle's extent along an axis, which is
  // 1 in x and z for the grid's cells and at most the box's height in y.
  // Twice that covers the rounding of both tests.
  const double pad = 4 * kEdgeMargin * reach * std::max(1.0, high[1] - low[1]);
  double near = 0;
  double far = INFINITY;
  for (int axis = 0; axis < 3; ++axis) {
    const double from = ray.from[axis], along = ray.along[axis];
    const double lowest = low[axis] - pad, highest = high[axis] + pad;
    if (along == 0) {
      if (from < lowest || from > highest) return false;
      continue;
    }
    double t0 = (lowest - from) / along;
    double t1 = (highest - from) / along;
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  *entry = near;
  return true;
}

bool MeetTriangle(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, TriangleHit* hit) {
  const Corner ca = MoveIntoRayFrame(ray, a);
  const Corner cb = MoveIntoRayFrame(ray, b);
  const Corner cc = MoveIntoRayFrame(ray, c);
  // The edge functions of the edges facing a, b and c.
  const double u = EdgeFunction(cb, cc), v = EdgeFunction(cc, ca), w = EdgeFunction(ca, cb);
  const double det = u + v + w;
  if (det == 0) return false;  // the ray runs in the triangle's plane
  const double side = det > 0 ? 1 : -1;
  const double margin = kEdgeMargin * std::max({ca.reach, cb.reach, cc.reach}) * std::fabs(det);
  if (!(side * u >= -margin && side * v >= -margin && side * w >= -margin)) return false;
  const double ua = u / det, vb = v / det, wc = w / det;
  const double t = ua * ca.z + vb * cb.z + wc * cc.z;
  if (!(t >= 0)) return false;
  *hit = TriangleHit{t, {ua, vb, wc}};
  return true;
}
