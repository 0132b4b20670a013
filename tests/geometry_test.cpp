// The geometry's rules on their own: the unit vector that neither underflows
// nor overflows, the box's distances and reach along a normal, a ray's entry
// into a box with its margin, and the watertight ray-triangle test.
#include "geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "geometry/ray.h"

namespace {

// Each vector is a plain one scaled by a power of two, exactly: its unit
// vector is the plain one's, computed as a / |a|. At power 0 the two agree bit
// for bit; far from it, squares of the scaled vector underflow or overflow
// (down to the smallest subnormal double), and Normalise still finds it.
TEST(Normalise, GivesAUnitVectorForAnyScaleAndThePlainQuotientWhereThatIsExact) {
  struct Case {
    Vec3 plain;
    int power;  // the vector normalised is plain x 2^power
  };
  const Case cases[] = {
      {{3, 4, 12}, 0},          {{-0.1, 0.7, 1e-3}, 0}, {{0, -5, 0}, 0},
      {{1, 2, -2}, -665},   // about 1e-200: squares underflow
      {{1, -3, 0.4}, 664},  // about 1e200: squares overflow
      {{1, -0x1p-7, 0}, -1023}, {{1, 1, -1}, 1023},     {{3, 0, -1}, -1072},  // subnormal
      {{1, 0, 0}, -1074},  // the smallest subnormal double
  };
  for (const Case& c : cases) {
    const Vec3 a{std::ldexp(c.plain.x, c.power), std::ldexp(c.plain.y, c.power),
                 std::ldexp(c.plain.z, c.power)};
    ASSERT_EQ(std::ldexp(a.x, -c.power), c.plain.x) << "the case's scaling is exact";
    const Vec3 unit = Normalise(a);
    const Vec3 expected = Scale(c.plain, 1 / std::sqrt(Dot(c.plain, c.plain)));
    if (c.power == 0) {
      EXPECT_EQ(unit.x, expected.x) << c.plain.x;
      EXPECT_EQ(unit.y, expected.y) << c.plain.x;
      EXPECT_EQ(unit.z, expected.z) << c.plain.x;
    } else {
      EXPECT_NEAR(unit.x, expected.x, 1e-15) << c.power;
      EXPECT_NEAR(unit.y, expected.y, 1e-15) << c.power;
      EXPECT_NEAR(unit.z, expected.z, 1e-15) << c.power;
    }
  }
}

TEST(BoxDistances, MeasureToTheNearestPointAndTheFarthestCorner) {
  const Box3 box{{0, -1, 0}, {4, 1, 2}};
  struct Case {
    Vec3 point;
    double nearest, farthest;
  };
  const Case cases[] = {
      {{1, 0, 1}, 0, std::sqrt(9.0 + 1 + 1)},         // inside
      {{4, 1, 2}, 0, std::sqrt(16.0 + 4 + 4)},        // on a corner
      {{-3, 0, 1}, 3, std::sqrt(49.0 + 1 + 1)},       // beside a face
      {{7, 5, -12}, 13, std::sqrt(49.0 + 36 + 196)},  // beyond a corner
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DistanceToNearestPoint(c.point, box), c.nearest) << c.point.x;
    EXPECT_DOUBLE_EQ(DistanceToFarthestCorner(c.point, box), c.farthest) << c.point.x;
  }
}

// Against the eight corners one by one, for normals of every sign.
TEST(ReachAlong, IsTheLargestAndSmallestOfTheEightCorners) {
  const Box3 box{{-1.5, 0.25, 3}, {2, 7, 3.5}};
  const Vec3 apex{0.3, -2, 1};
  const Vec3 normals[] = {{1, 0, 0}, {-0.3, 0.8, -0.52}, {0.1, -1, 0.7}, {0, 0, -2}};
  for (const Vec3& normal : normals) {
    double most = -INFINITY, least = INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p{corner & 1 ? box.high.x : box.low.x, corner & 2 ? box.high.y : box.low.y,
                   corner & 4 ? box.high.z : box.low.z};
      const double along = Dot(normal, Subtract(p, apex));
      most = std::fmax(most, along);
      least = std::fmin(least, along);
    }
    const BoxReach reach = ReachAlong(box, apex, normal);
    EXPECT_NEAR(reach.most, most, 1e-14) << normal.x;
    EXPECT_NEAR(reach.least, least, 1e-14) << normal.x;
  }
}

// A box 1 high from 0,0,0 to 4,1,4, entered from every side, from inside, and
// missed: the margin widens it by far less than 1e-6 of the distance.
TEST(EnterBox, EntersFacesIncludedWithinTheMarginAndNeverBehind) {
  const Box3 box{{0, 0, 0}, {4, 1, 4}};
  struct Case {
    const char* name;
    Vec3 from, towards;
    bool enters;
    double entry;  // when it enters
  };
  const Case cases[] = {
      {"FromAbove", {2, 11, 2}, {2, 0, 2}, true, 10},
      {"FromTheSide", {-3, 0.5, 1}, {0, 0.5, 1}, true, 3},
      {"FromInside", {1, 0.5, 1}, {9, 3, -2}, true, 0},
      {"AlongAFace", {-2, 1, 1}, {0, 1, 1}, true, 2},
      {"AlongAnEdge", {4, 1, -5}, {4, 1, 0}, true, 5},
      {"AwayFromIt", {2, 3, 2}, {2, 9, 2}, false, 0},
      {"Beside", {-2, 1 + 1e-6, 1}, {0, 1 + 1e-6, 1}, false, 0},
      {"PastAnEdge", {-3, 0.5, 1 + 1e-6}, {0, 0.5, 4 + 1e-6}, false, 0},
  };
  for (const Case& c : cases) {
    const Ray ray = MakeRay(c.from, Normalise(Subtract(c.towards, c.from)));
    double entry = -1;
    EXPECT_EQ(EnterBox(ray, box, &entry), c.enters) << c.name;
    if (c.enters) {
      EXPECT_NEAR(entry, c.entry, 1e-9) << c.name;
      EXPECT_LE(entry, c.entry) << c.name << ": the margin lies outside the box";
    }
  }
}

// The triangle p, q, r and the rays that meet it or miss it by the rules:
// either face, t >= 0, the margin 2^-40 L beyond the edges.
TEST(MeetTriangle, MeetsEitherFaceWithinTheMarginAndMissesBeyondIt) {
  const Vec3 p{0, 0, 0}, q{0, 0, 1}, r{1, 0, 0};
  struct Case {
    const char* name;
    Vec3 from, towards;
    bool meets;
    double t;  // when it meets
  };
  const Case cases[] = {
      {"FromAbove", {0.25, 2, 0.25}, {0.25, 0, 0.25}, true, 2},
      {"FromBelow", {0.25, -3, 0.25}, {0.25, 0, 0.25}, true, 3},
      {"OntoAVertex", {0, 5, 0}, {0, 0, 0}, true, 5},
      {"OntoTheLongEdge", {0.5, 1, 0.5}, {0.5, 0, 0.5}, true, 1},
      {"AtASlant", {-2, 3, -1}, {0.2, 0, 0.3}, true, std::sqrt(2.2 * 2.2 + 9 + 1.3 * 1.3)},
      {"WithinTheMargin", {0.5 + 0x1p-45, 1, 0.5}, {0.5 + 0x1p-45, 0, 0.5}, true, 1},
      {"BeyondTheMargin", {0.5 + 1e-9, 1, 0.5}, {0.5 + 1e-9, 0, 0.5}, false, 0},
      {"BehindTheCamera", {0.25, 2, 0.25}, {0.25, 3, 0.25}, false, 0},
      {"InItsPlane", {-1, 0, 0.1}, {2, 0, 0.1}, false, 0},
  };
  for (const Case& c : cases) {
    const Vec3 direction = Normalise(Subtract(c.towards, c.from));
    TriangleHit hit{};
    EXPECT_EQ(MeetTriangle(MakeRay(c.from, direction), p, q, r, &hit), c.meets) << c.name;
    if (!c.meets) continue;
    EXPECT_NEAR(hit.t, c.t, 1e-12) << c.name;
    // The weights put the point where the ray meets the plane.
    const Vec3 weighted =
        Add(Add(Scale(p, hit.weights[0]), Scale(q, hit.weights[1])), Scale(r, hit.weights[2]));
    const Vec3 along = Add(c.from, Scale(direction, hit.t));
    EXPECT_NEAR(hit.weights[0] + hit.weights[1] + hit.weights[2], 1, 1e-15) << c.name;
    EXPECT_NEAR(weighted.x, along.x, 1e-12) << c.name;
    EXPECT_NEAR(weighted.y, along.y, 1e-12) << c.name;
    EXPECT_NEAR(weighted.z, along.z, 1e-12) << c.name;
  }
}

// Two triangles of a tilted cell on their shared diagonal, in the index
// list's corner orders, with corners that are not round numbers: rays from
// cameras on both sides at points along the diagonal and at its ends each
// meet one of the two at least. At the ends, where the other triangles
// around the vertex are not tested, only the margin keeps a ray that
// rounding puts beside the pair on it.
TEST(MeetTriangle, LetsNoRayThroughAnEdgeTwoTrianglesShare) {
  const Vec3 low{10, 0.3f, 20}, right{11, 1.7f, 20}, below{10, -0.9f, 21}, far{11, 2.1f, 21};
  const Vec3 cameras[] = {{3.1, 40.7, -12.3}, {10.6, -7.25, 20.4}, {30, 1, 25}, {9, 0.2, 22}};
  for (const Vec3& camera : cameras) {
    for (int step = 0; step <= 1000; ++step) {
      const double s = step / 1000.0;
      const Vec3 target = Add(Scale(below, s), Scale(right, 1 - s));
      const Ray ray = MakeRay(camera, Normalise(Subtract(target, camera)));
      TriangleHit hit{};
      const bool first = MeetTriangle(ray, low, below, right, &hit);
      const bool second = MeetTriangle(ray, below, far, right, &hit);
      EXPECT_TRUE(first || second) << "camera " << camera.x << " step " << step;
    }
  }
}

}  // namespace

// The half angle's tangent, against the library's over the whole range and
// its ends, where the reflection about 45 degrees and the series meet. Past
// 90 degrees the library is handed the complement (90 - half is exact there),
// as the radians of a half angle near 90 round to a tangent far off.
TEST(TanOfHalfAngle, AgreesWithTheLibrarysTangentToAFewUnitsInTheLastPlace) {
  EXPECT_EQ(TanOfHalfAngle(90), 1);
  const auto library = [](double degrees) {
    const double half = degrees / 2;
    return half <= 45 ? std::tan(half * (kPi / 180)) : 1 / std::tan((90 - half) * (kPi / 180));
  };
  const double angles[] = {1e-9,      0.001, 1,   5,   30,  45,      60,          89.999999,
                           90.000001, 120,   150, 170, 179, 179.999, 179.99999999};
  for (const double degrees : angles) {
    const double expected = library(degrees);
    EXPECT_NEAR(TanOfHalfAngle(degrees), expected, 1e-15 * expected) << degrees << " degrees";
  }
  for (int tenth = 1; tenth < 1800; ++tenth) {
    const double degrees = tenth / 10.0;
    const double expected = library(degrees);
    ASSERT_NEAR(TanOfHalfAngle(degrees), expected, 1e-15 * expected) << degrees << " degrees";
  }
}
