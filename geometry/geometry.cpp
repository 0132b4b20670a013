#include "geometry/geometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>

bool IsFinite(const Vec3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

Vec3 Normalise(const Vec3& a) {
  // First scaled by a power of two that brings the largest component to
  // [1, 2). The scaling is exact (but for a component that it takes below
  // the smallest normal double), so that only vectors whose squares would
  // underflow or overflow come out other than unscaled.
  const double largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  assert(largest >= 0x1p-1023 && std::isfinite(largest));
  const Vec3 scaled = Scale(a, std::scalbn(1.0, -std::ilogb(largest)));
  const Vec3 unit = Scale(scaled, 1 / std::sqrt(Dot(scaled, scaled)));
  assert(IsFinite(unit));
  return unit;
}

double DistanceToNearestPoint(const Vec3& point, const Box3& box) {
  const double dx = std::max({box.low.x - point.x, 0.0, point.x - box.high.x});
  const double dy = std::max({box.low.y - point.y, 0.0, point.y - box.high.y});
  const double dz = std::max({box.low.z - point.z, 0.0, point.z - box.high.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double DistanceToFarthestCorner(const Vec3& point, const Box3& box) {
  const double dx = std::max(point.x - box.low.x, box.high.x - point.x);
  const double dy = std::max(point.y - box.low.y, box.high.y - point.y);
  const double dz = std::max(point.z - box.low.z, box.high.z - point.z);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

BoxReach ReachAlong(const Box3& box, const Vec3& apex, const Vec3& normal) {
  // Each term of the dot product grows with its corner's coordinate, rounding
  // included, so that the sums of the larger and of the smaller terms are the
  // largest and the smallest of the eight corners' own.
  const Vec3 low = Subtract(box.low, apex);
  const Vec3 high = Subtract(box.high, apex);
  const double x0 = normal.x * low.x, x1 = normal.x * high.x;
  const double y0 = normal.y * low.y, y1 = normal.y * high.y;
  const double z0 = normal.z * low.z, z1 = normal.z * high.z;
  return BoxReach{std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1),
                  std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1)};
}
