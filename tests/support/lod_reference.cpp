#include "support/lod_reference.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfTurn = 3.14159265358979323846;

// Has no offset because each side passes through the camera, so points are tested relative to the
// camera position. The normal is not unit length, which is enough for a sign test but not for
// measuring distance.
struct Plane {
  Vec3 normal;  // inward
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double DotOf(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Unit(const Vec3& a) {
  const double length = std::sqrt(DotOf(a, a));
  return {a.x / length, a.y / length, a.z / length};
}
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

std::vector<Plane> SidesOf(const Camera& camera) {
  const Vec3 towards = Sub(camera.lookAt, camera.position);
  const bool onIt = towards.x == 0 && towards.y == 0 && towards.z == 0;
  const Vec3 f = onIt ? Vec3{0, -1, 0} : Unit(towards);
  const bool straight =
      camera.lookAt.x == camera.position.x && camera.lookAt.z == camera.position.z;
  const Vec3 r = Unit(CrossOf(f, straight ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
  const Vec3 u = CrossOf(r, f);
  const double th = std::tan(camera.horizontalFov * kHalfTurn / 360);
  const double tv = std::tan(camera.verticalFov * kHalfTurn / 360);
  const auto side = [&](const Vec3& along, double t, double sign) {
    return Plane{{f.x * t + sign * along.x, f.y * t + sign * along.y, f.z * t + sign * along.z}};
  };
  return {side(r, th, -1), side(r, th, 1), side(u, tv, -1), side(u, tv, 1)};
}

// An exact dyadic number, as every double and float is: (-1 if negative)
// times `words` (a whole number, 32 bits a word, lowest first, no zero word on
// top; none for 0) times 2^exponent. Sums, differences and products of such
// numbers are such numbers again, so that the pick's rules can be applied to
// the rays and corners it is given without any rounding.
struct Exact {
  bool negative = false;
  std::vector<std::uint32_t> words;
  int exponent = 0;
};

using Words = std::vector<std::uint32_t>;

void Trim(Words* words) {
  while (!words->empty() && words->back() == 0) words->pop_back();
}

Exact ExactOf(double value) {
  Exact exact;
  if (value == 0) return exact;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  const auto whole = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  exact.negative = value < 0;
  exact.words = {static_cast<std::uint32_t>(whole), static_cast<std::uint32_t>(whole >> 32)};
  exact.exponent = exponent - 64;
  Trim(&exact.words);
  return exact;
}

// `words` times 2^bits.
Words Shifted(const Words& words, int bits) {
  Words out(static_cast<std::size_t>(bits / 32), 0);
  const int rest = bits % 32;
  std::uint32_t carry = 0;
  for (const std::uint32_t word : words) {
    out.push_back(rest == 0 ? word : word << rest | carry);
    carry = rest == 0 ? 0 : word >> (32 - rest);
  }
  out.push_back(carry);
  Trim(&out);
  return out;
}

int CompareWords(const Words& a, const Words& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Words AddWords(const Words& a, const Words& b) {
  Words out;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    carry += (i < a.size() ? a[i] : 0ull) + (i < b.size() ? b[i] : 0ull);
    out.push_back(static_cast<std::uint32_t>(carry));
    carry >>= 32;
  }
  out.push_back(static_cast<std::uint32_t>(carry));
  Trim(&out);
  return out;
}

// a - b, for a >= b.
Words SubtractWords(const Words& a, const Words& b) {
  Words out;
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t word = static_cast<std::int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = word < 0 ? 1 : 0;
    out.push_back(static_cast<std::uint32_t>(word + (borrow << 32)));
  }
  Trim(&out);
  return out;
}

Exact operator+(const Exact& a, const Exact& b) {
  if (a.words.empty()) return b;
  if (b.words.empty()) return a;
  const int exponent = std::min(a.exponent, b.exponent);
  const Words x = Shifted(a.words, a.exponent - exponent);
  const Words y = Shifted(b.words, b.exponent - exponent);
  Exact sum;
  sum.exponent = exponent;
  if (a.negative == b.negative) {
    sum.words = AddWords(x, y);
    sum.negative = a.negative;
  } else if (CompareWords(x, y) >= 0) {
    sum.words = SubtractWords(x, y);
    sum.negative = a.negative;
  } else {
    sum.words = SubtractWords(y, x);
    sum.negative = b.negative;
  }
  if (sum.words.empty()) sum.negative = false;
  return sum;
}

Exact operator-(Exact a) {
  if (!a.words.empty()) a.negative = !a.negative;
  return a;
}

Exact operator-(const Exact& a, const Exact& b) { return a + -b; }

Exact operator*(const Exact& a, const Exact& b) {
  Exact product;
  if (a.words.empty() || b.words.empty()) return product;
  product.words.assign(a.words.size() + b.words.size(), 0);
  for (std::size_t i = 0; i < a.words.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.words.size(); ++j) {
      carry += std::uint64_t{a.words[i]} * b.words[j] + product.words[i + j];
      product.words[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    product.words[i + b.words.size()] = static_cast<std::uint32_t>(carry);
  }
  Trim(&product.words);
  product.negative = a.negative != b.negative;
  product.exponent = a.exponent + b.exponent;
  return product;
}

int SignOf(const Exact& a) { return a.words.empty() ? 0 : a.negative ? -1 : 1; }
bool operator<(const Exact& a, const Exact& b) { return SignOf(a - b) < 0; }
Exact Abs(Exact a) {
  a.negative = false;
  return a;
}

// a / b, for b other than 0, rounded to a double (to within a few ulps).
double RatioOf(const Exact& a, const Exact& b) {
  const auto leading = [](const Exact& e, int* exponent) {
    // The top 64 bits of the magnitude, and what they are scaled by.
    const std::size_t n = e.words.size();
    std::uint64_t top = e.words[n - 1];
    int used = 1;
    if (n >= 2) {
      top = top << 32 | e.words[n - 2];
      used = 2;
    }
    *exponent = e.exponent + 32 * static_cast<int>(n - static_cast<std::size_t>(used));
    return static_cast<double>(top);
  };
  if (a.words.empty()) return 0;
  int ea = 0, eb = 0;
  const double ta = leading(a, &ea), tb = leading(b, &eb);
  const double ratio = std::ldexp(ta / tb, ea - eb);
  return a.negative != b.negative ? -ratio : ratio;
}

struct ExactVec {
  Exact x, y, z;
};

ExactVec ExactOf(const Vec3& v) { return {ExactOf(v.x), ExactOf(v.y), ExactOf(v.z)}; }
ExactVec operator-(const ExactVec& a, const ExactVec& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Exact DotOf(const ExactVec& a, const ExactVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ExactVec CrossOf(const ExactVec& a, const ExactVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Whether the ray can come anywhere near the triangle of corners `p`: it
// enters the box of the corners widened by 2^-20 of their largest coordinate
// taken from the camera (times the box's height where that is more than 1).
// A hit by the rules lies outside that box unwidened by at most 2^-39 of the
// same, and this test's rounding moves its ends by some 2^-52 of it: no
// triangle that the rules meet is left out. Only for speed over large grids.
bool MayMeet(const Vec3& o, const Vec3& d, const Vec3 (&p)[3]) {
  const double from[3] = {o.x, o.y, o.z}, along[3] = {d.x, d.y, d.z};
  double low[3], high[3], reach = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const auto at = [&](int i) { return axis == 0 ? p[i].x : axis == 1 ? p[i].y : p[i].z; };
    low[axis] = std::min({at(0), at(1), at(2)});
    high[axis] = std::max({at(0), at(1), at(2)});
    reach =
        std::max({reach, std::fabs(low[axis] - from[axis]), std::fabs(high[axis] - from[axis])});
  }
  const double widen = std::ldexp(reach, -20) * std::max(1.0, high[1] - low[1]);
  double enter = 0, leave = INFINITY;
  for (int axis = 0; axis < 3; ++axis) {
    const double a = low[axis] - widen - from[axis], b = high[axis] + widen - from[axis];
    if (along[axis] == 0) {
      if (a > 0 || b < 0) return false;
      continue;
    }
    const double t0 = a / along[axis], t1 = b / along[axis];
    enter = std::max(enter, std::min(t0, t1));
    leave = std::min(leave, std::max(t0, t1));
  }
  return enter <= leave;
}

}  // namespace

std::vector<NodeFacts> FactsOf(const TreeView& tree, const Camera& camera) {
  std::vector<NodeFacts> facts(tree.nodeCount);
  const std::vector<Plane> sides = SidesOf(camera);
  const double width = tree.size.cols - 1;
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    const double lowY = tree.bounds ? tree.bounds[id].lowest : 0;
    const double highY = tree.bounds ? tree.bounds[id].highest : 0;
    const double x[2] = {node.corners[0].x, node.corners[3].x};
    const double y[2] = {lowY, highY};
    const double z[2] = {node.corners[0].z, node.corners[3].z};
    NodeFacts& fact = facts[id];
    fact.level = static_cast<int>(std::lround(std::log2(width / (x[1] - x[0]))));
    fact.culled = false;
    for (const Plane& side : sides) {
      bool allOutside = true;
      for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]};
        allOutside = allOutside && DotOf(side.normal, Sub(p, camera.position)) < 0;
      }
      fact.culled = fact.culled || allOutside;
    }
    const Vec3 nearest{std::clamp(camera.position.x, x[0], x[1]),
                       std::clamp(camera.position.y, y[0], y[1]),
                       std::clamp(camera.position.z, z[0], z[1])};
    const Vec3 gap = Sub(nearest, camera.position);
    fact.distance = std::sqrt(DotOf(gap, gap));
    fact.reach = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 away =
          Sub(Vec3{x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]}, camera.position);
      fact.reach = std::max(fact.reach, std::sqrt(DotOf(away, away)));
    }
  }
  return facts;
}

std::vector<LevelRange> RangesByTheRules(const Camera& camera, int deepest) {
  const double pixelsPerUnit =
      camera.viewportHeight / (2 * std::tan(camera.verticalFov / 2 * 3.14159265358979323846 / 180));
  std::vector<LevelRange> ranges(static_cast<std::size_t>(deepest) + 1);
  double finerStart = 0;
  for (int level = deepest; level >= 0; --level) {
    const double stride = std::pow(2.0, deepest - level);
    LevelRange& range = ranges[static_cast<std::size_t>(level)];
    range.range = level == 0
                      ? camera.viewDistance
                      : std::min(camera.viewDistance, stride * pixelsPerUnit / camera.cellPixels);
    range.morphEnd = range.range;
    range.morphStart = finerStart + (range.range - finerStart) * 0.66;
    finerStart = range.morphStart;
  }
  return ranges;
}

Expected SelectByTheRules(const TreeView& tree, const Camera& camera) {
  const std::vector<NodeFacts> facts = FactsOf(tree, camera);
  int deepest = 0;
  for (const NodeFacts& fact : facts) deepest = std::max(deepest, fact.level);
  const std::vector<LevelRange> ranges = RangesByTheRules(camera, deepest);
  std::vector<bool> reached(tree.nodeCount, false);
  reached[0] = true;
  Expected expected;
  expected.rootCulled = facts[0].culled;
  expected.rootOutOfRange = !facts[0].culled && facts[0].distance > ranges[0].range;
  // Ids run depth first: a parent comes before its children.
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    if (!reached[id]) continue;
    const NodeFacts& fact = facts[id];
    ++expected.visited;
    if (fact.culled) {
      ++expected.culled;
      continue;
    }
    if (fact.distance > ranges[fact.level].range) continue;
    const QuadNode& node = tree.nodes[id];
    if (node.hasChildren == 0 || fact.distance > ranges[fact.level + 1].range) {
      expected.quarters[id] = 15;
      continue;
    }
    int quarters = 0;
    for (int k = 0; k < 4; ++k) {
      const auto child = static_cast<std::uint32_t>(node.children[k]);
      reached[child] = true;
      const NodeFacts& c = facts[child];
      if (!c.culled && c.distance > ranges[c.level].range) quarters |= 1 << k;
    }
    if (quarters != 0) expected.quarters[id] = quarters;
  }
  for (const auto& [id, quarters] : expected.quarters) {
    const NodeFacts& fact = facts[id];
    // Only a coarser level that is ever drawn, its range passing this one's.
    if (fact.level > 0 && ranges[fact.level - 1].range > ranges[fact.level].range &&
        fact.reach > ranges[fact.level - 1].morphStart) {
      expected.seamId = id;
      break;  // the map runs by id
    }
  }
  return expected;
}

LandPick PickByEveryTriangle(const TreeView& tree, const Camera& camera) {
  LandPick pick;
  if (tree.size.rows < 2) return pick;
  const std::uint64_t triangles = 2ull * (tree.size.cols - 1) * (tree.size.rows - 1);
  const ExactVec o = ExactOf(camera.position);
  const ExactVec d = ExactOf(camera.forward);
  const Exact margin = ExactOf(std::ldexp(1.0, -40));
  const Exact tieShare = ExactOf(1e-9);
  // A hit: t = along / across (across > 0), and its corners' weights times across.
  struct Hit {
    std::uint64_t triangle;
    Exact along, across;
    Exact weights[3];
  };
  std::vector<Hit> hits;
  for (std::uint64_t triangle = 0; triangle < triangles; ++triangle) {
    const std::uint32_t* corner = tree.indices + 3 * triangle;
    Vec3 p[3];
    for (int i = 0; i < 3; ++i) {
      const Vertex& v = tree.vertices[corner[i]];
      p[i] = Vec3{v.x, v.y, v.z};
    }
    if (!MayMeet(camera.position, camera.forward, p)) continue;
    const ExactVec a = ExactOf(p[0]) - o, b = ExactOf(p[1]) - o, c = ExactOf(p[2]) - o;
    // Each corner's weight is the volume that the ray spans with the edge
    // facing it, over their sum: the barycentric coordinates of the point at
    // which the ray meets the triangle's plane.
    Exact weights[3] = {DotOf(d, CrossOf(b, c)), DotOf(d, CrossOf(c, a)), DotOf(d, CrossOf(a, b))};
    // Their sum is the ray's speed along the normal (b - a) x (c - a).
    Exact sum = weights[0] + weights[1] + weights[2];
    const int side = SignOf(sum);
    if (side == 0) continue;  // the ray runs in the triangle's plane
    if (side < 0) {
      sum = -sum;
      for (Exact& weight : weights) weight = -weight;
    }
    Exact reach;  // the largest coordinate of a corner taken from the camera
    for (const ExactVec* q : {&a, &b, &c}) {
      for (const Exact* coordinate : {&q->x, &q->y, &q->z}) {
        if (reach < Abs(*coordinate)) reach = Abs(*coordinate);
      }
    }
    const Exact least = -(margin * reach * sum);
    bool within = true;
    for (const Exact& weight : weights) within = within && !(weight < least);
    if (!within) continue;
    // t: the plane's distance from the camera along that normal, over the speed.
    Exact along = DotOf(a, CrossOf(b - a, c - a));
    if (side < 0) along = -along;
    if (SignOf(along) < 0) continue;
    hits.push_back(Hit{triangle, along, sum, {weights[0], weights[1], weights[2]}});
  }
  if (hits.empty()) return pick;
  // The nearest, then the first in the index list of those within 1e-9 of its t.
  const Hit* nearest = &hits[0];
  for (const Hit& hit : hits) {
    if (hit.along * nearest->across < nearest->along * hit.across) nearest = &hit;
  }
  const Exact reachOfTies = nearest->along * (ExactOf(1) + tieShare);
  const Hit* first = nullptr;
  for (const Hit& hit : hits) {
    if (!(reachOfTies * hit.across < hit.along * nearest->across)) {
      first = &hit;
      break;  // the hits run in the index list's order
    }
  }
  // Its corners weighted, the weights below 0 taken as 0.
  const std::uint32_t* corner = tree.indices + 3 * first->triangle;
  Exact total;
  ExactVec point{};
  for (int i = 0; i < 3; ++i) {
    const Exact weight = SignOf(first->weights[i]) > 0 ? first->weights[i] : Exact{};
    const Vertex& v = tree.vertices[corner[i]];
    point.x = point.x + weight * ExactOf(v.x);
    point.y = point.y + weight * ExactOf(v.y);
    point.z = point.z + weight * ExactOf(v.z);
    total = total + weight;
  }
  pick.hit = true;
  pick.point = Vec3{RatioOf(point.x, total), RatioOf(point.y, total), RatioOf(point.z, total)};
  const std::uint64_t cell = first->triangle / 2;
  pick.column = static_cast<std::uint32_t>(cell % (tree.size.cols - 1));
  pick.row = static_cast<std::uint32_t>(cell / (tree.size.cols - 1));
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    if (node.hasChildren == 0 && node.corners[0].x <= pick.column &&
        pick.column < node.corners[3].x && node.corners[0].z <= pick.row &&
        pick.row < node.corners[3].z) {
      pick.leaf = id;
    }
  }
  return pick;
}
