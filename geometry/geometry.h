#pragma once

#include <algorithm>
#include <cmath>

// Points, directions and boxes in the grid's coordinates (x along the columns,
// z along the rows, y the height), in double, and the measures the level of
// detail and the pick take on them. Each is computed from the stored floats
// in double, without fused multiply-adds, so that every platform gets the
// same bits. The measures a walk takes at every node are inline.

constexpr double kPi = 3.14159265358979323846;

// A point or a direction.
struct Vec3 {
  double x, y, z;
};

// A box with faces along the axes: from `low` to `high` on each (low <= high).
struct Box3 {
  Vec3 low, high;
};

// The sum, the difference, `a` times `s`, the dot product and the cross
// product, each component rounded once.
constexpr Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 Subtract(const Vec3& a, const Vec3& b) {
  return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vec3 Scale(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
constexpr double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// tan(degrees / 2) for an angle of more than 0 and less than 180 degrees,
// within a few units in the last place and, unlike std::tan, the same bits on
// every platform: worked out with +, -, * and / alone; exactly 1 at 90.
double TanOfHalfAngle(double degrees);

// Whether every component of `a` is finite.
bool IsFinite(const Vec3& a);

// `a` made unit long, however small or large it is: no square underflows or
// overflows, and a vector whose squares do neither comes out bit for bit as
// a / |a| computed plainly would. Needs a finite `a` other than 0.
Vec3 Normalise(const Vec3& a);

// The distance from `point` to the nearest point of `box` (0 inside it).
inline double DistanceToNearestPoint(const Vec3& point, const Box3& box) {
  const double dx = std::max({box.low.x - point.x, 0.0, point.x - box.high.x});
  const double dy = std::max({box.low.y - point.y, 0.0, point.y - box.high.y});
  const double dz = std::max({box.low.z - point.z, 0.0, point.z - box.high.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The distance from `point` to the corner of `box` farthest from it.
inline double DistanceToFarthestCorner(const Vec3& point, const Box3& box) {
  const double dx = std::max(point.x - box.low.x, box.high.x - point.x);
  const double dy = std::max(point.y - box.low.y, box.high.y - point.y);
  const double dz = std::max(point.z - box.low.z, box.high.z - point.z);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// How far the corners of `box` reach along `normal` from `apex`: the signed
// distances (in units of |normal|) of the corner farthest to the side
// `normal` points to and of the one farthest to the other. Each is the
// largest or the smallest of the eight corners' own, rounding included.
struct BoxReach {
  double most, least;
};
inline BoxReach ReachAlong(const Box3& box, const Vec3& apex, const Vec3& normal) {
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
