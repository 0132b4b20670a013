#pragma once

#include "geometry/geometry.h"

// A ray against boxes and triangles, each test written once. A ray meets a
// triangle on either face where the point at which it meets the triangle's
// plane has barycentric coordinates of at least -kEdgeMargin L (edges and
// vertices included, and rays that rounding puts just beside them), L being
// the largest coordinate of the triangle's corners taken from the ray's
// origin; a ray parallel to a triangle misses it. The test is watertight: no
// ray passes between two triangles that share an edge.

// A direction is rounded to about 2^-53 of itself and the triangle test's
// arithmetic to a few times 2^-53 L; a margin of 2^-40 L (about 1e-12 of the
// distance) lies far above both, so that a ray aimed at a vertex or an edge
// meets every triangle there.
constexpr double kEdgeMargin = 0x1p-40;

// The ray as the triangle test takes it (after Woop, Benthin and Wald): its
// origin and direction, the axis k of the direction's largest component, the
// other two, and the shear that makes it run along k at speed 1 in t.
struct Ray {
  double from[3];
  double along[3];
  int k, kx, ky;
  double shearX, shearY, shearZ;
};

// The ray from `origin` along `direction`. Needs a unit `direction`.
Ray MakeRay(const Vec3& origin, const Vec3& direction);

// Whether `ray` enters `box` (faces included) widened on every side by what
// may lie outside it of the triangles in it and still be met (the margin, and
// the rounding of this test and of the triangle's), for triangles of a grid's
// cells: 1 across in x and z, no taller than the box. False when it misses
// that or that lies wholly behind the ray; else sets `*entry` to the t at
// which it enters (0 when it starts inside).
bool EnterBox(const Ray& ray, const Box3& box, double* entry);

// Where a ray meets a triangle: its t and the barycentric coordinates of its
// point, by corner (those the margin lets below 0 included).
struct TriangleHit {
  double t;
  double weights[3];
};

// Whether `ray` meets the triangle of corners `a`, `b` and `c` at a t >= 0, by
// the rules above; sets `*hit` when it does. Every corner is moved by the same
// arithmetic whatever triangle it belongs to.
bool MeetTriangle(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, TriangleHit* hit);
