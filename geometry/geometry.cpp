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
  // underflow or overflow come out other than unscaled. It is taken in two
  // halves, as the power for a subnormal component (up to 2^1074) is beyond
  // a double.
  const double largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  assert(largest > 0 && std::isfinite(largest));
  const int power = -std::ilogb(largest);
  const Vec3 scaled =
      Scale(Scale(a, std::scalbn(1.0, power / 2)), std::scalbn(1.0, power - power / 2));
  const Vec3 unit = Scale(scaled, 1 / std::sqrt(Dot(scaled, scaled)));
  assert(IsFinite(unit));
  return unit;
}
