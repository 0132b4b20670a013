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

double TanOfHalfAngle(double degrees) {
  assert(degrees > 0 && degrees < 180);
  // Halved, and reflected about 45 degrees (tan a = 1 / tan(90 - a)), so that
  // the radians x are at most pi / 4 and the series below, to x^21 / 21! and
  // x^20 / 20!, are within a unit in the last place.
  double half = degrees / 2;
  if (half == 45) return 1;  // exact where it can be
  const bool reflected = half > 45;
  if (reflected) half = 90 - half;
  const double x = half * (kPi / 180);
  const double x2 = x * x;
  double sine = 1;
  double cosine = 1;
  for (int n = 20; n >= 2; n -= 2) {
    sine = 1 - x2 / (n * (n + 1)) * sine;
    cosine = 1 - x2 / ((n - 1) * n) * cosine;
  }
  sine *= x;
  return reflected ? cosine / sine : sine / cosine;
}
