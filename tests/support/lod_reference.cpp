/*
 * Computes a terrain selection and a ray pick by plain exhaustive loops over a tree's arrays.
 * SelectByTheRules starts from FactsOf, which measures each node's box against the four view sides
 * built by SidesOf, and then makes one pass over the ids in which parents mark their children as
 * reached. PickByEveryTriangle takes a separate path: it follows the camera's forward vector,
 * while the selection derives its direction from lookAt. No state is kept between calls.
 */
#include "support/lod_reference.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Has no offset because each side passes through the camera, so points are tested relative to the
// camera position. The normal is not unit length, which is enough for a sign test but not for
// measuring distance.
struct Plane {
  Vec3 normal;  // inward
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not be zero, since its length is the divisor.
Vec3 Unit(const Vec3& a) {
  const double length = std::sqrt(Dot(a, a));
  return {a.x / length, a.y / length, a.z / length};
}
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

std::vector<Plane> SidesOf(const Camera& camera) {
  const Vec3 towards = Sub(camera.lookAt, camera.position);
  const bool onIt = towards.x == 0 && towards.y == 0 && towards.z == 0;
  // A camera standing on its target has no direction to normalise, so it is taken to look straight
  // down.
  const Vec3 f = onIt ? Vec3{0, -1, 0} : Unit(towards);
  const bool straight =
      camera.lookAt.x == camera.position.x && camera.lookAt.z == camera.position.z;
  // Looking straight up or down makes f parallel to the y axis and their cross product zero, so -z
  // stands in as the up direction.
  const Vec3 r = Unit(CrossOf(f, straight ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
  const Vec3 u = CrossOf(r, f);
  // Dividing by 360 halves the angle and turns degrees into radians: a field of 90 gives tan(pi /
  // 4) = 1.
  const double th = std::tan(camera.horizontalFov * kPi / 360);
  const double tv = std::tan(camera.verticalFov * kPi / 360);
  const auto side = [&](const Vec3& along, double t, double sign) {
    // With t = 1 and sign = -1 the normal is f - r. The point f + r on the view's edge gives 0,
    // and f + 2r gives -1, which is outside.
    return Plane{{f.x * t + sign * along.x, f.y * t + sign * along.y, f.z * t + sign * along.z}};
  };
  return {side(r, th, -1), side(r, th, 1), side(u, tv, -1), side(u, tv, 1)};
}

}  // namespace

std::vector<NodeFacts> FactsOf(const TreeView& tree, const Camera& camera) {
  std::vector<NodeFacts> facts(tree.nodeCount);
  const std::vector<Plane> sides = SidesOf(camera);
  const double width = tree.size.cols - 1;
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    // Without bounds the land is taken as flat at height 0.
    const double lowY = tree.bounds ? tree.bounds[id].lowest : 0;
    const double highY = tree.bounds ? tree.bounds[id].highest : 0;
    const double x[2] = {node.corners[0].x, node.corners[3].x};
    const double y[2] = {lowY, highY};
    const double z[2] = {node.corners[0].z, node.corners[3].z};
    NodeFacts& fact = facts[id];
    // Each level halves the width: of 8 cells, a node 2 wide gives log2(4) = 2. Rounding gives a
    // whole level when the split is uneven, so 5 / 3 still gives 1.
    fact.level = static_cast<int>(std::lround(std::log2(width / (x[1] - x[0]))));
    fact.culled = false;
    for (const Plane& side : sides) {
      bool allOutside = true;
      for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number choose x, y and z: corner 5 is x[1], y[0], z[1].
        const Vec3 p{x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]};
        // A corner exactly on a side counts as inside, so a box that only touches the view is
        // kept.
        allOutside = allOutside && Dot(side.normal, Sub(p, camera.position)) < 0;
      }
      fact.culled = fact.culled || allOutside;
    }
    // A camera inside the box clamps to its own position and gets distance 0. The clamp needs
    // corner 0 to hold the low x and z and corner 3 the high ones.
    const Vec3 nearest{std::clamp(camera.position.x, x[0], x[1]),
                       std::clamp(camera.position.y, y[0], y[1]),
                       std::clamp(camera.position.z, z[0], z[1])};
    const Vec3 gap = Sub(nearest, camera.position);
    fact.distance = std::sqrt(Dot(gap, gap));
    fact.reach = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 away =
          Sub(Vec3{x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]}, camera.position);
      fact.reach = std::max(fact.reach, std::sqrt(Dot(away, away)));
    }
  }
  return facts;
}

Expected SelectByTheRules(const TreeView& tree, const Camera& camera) {
  const std::vector<NodeFacts> facts = FactsOf(tree, camera);
  int deepest = 0;
  for (const NodeFacts& fact : facts) deepest = std::max(deepest, fact.level);
  const std::vector<LevelRange> ranges = LevelRanges(camera.viewDistance, deepest);
  std::vector<bool> reached(tree.nodeCount, false);
  // The root is node 0, so the tree must have at least one node.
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
    // The leaf test comes first, so a leaf does not look up a range for a level below its own.
    if (node.hasChildren == 0 || fact.distance > ranges[fact.level + 1].range) {
      expected.quarters[id] = 15;
      continue;
    }
    int quarters = 0;
    for (int k = 0; k < 4; ++k) {
      const auto child = static_cast<std::uint32_t>(node.children[k]);
      // Marked even when the child is culled or out of range, because such a child still counts as
      // visited when the pass gets to it.
      reached[child] = true;
      const NodeFacts& c = facts[child];
      // Bit k stands for child k: if only children 0 and 2 are out of range, the parent draws 1 +
      // 4 = 5.
      if (!c.culled && c.distance > ranges[c.level].range) quarters |= 1 << k;
    }
    // An opened node with no quarters to draw gets no entry, so the map holds only nodes that draw
    // something.
    if (quarters != 0) expected.quarters[id] = quarters;
  }
  for (const auto& [id, quarters] : expected.quarters) {
    const NodeFacts& fact = facts[id];
    // The root is skipped because it has no coarser level to compare with.
    if (fact.level > 0 && fact.reach > ranges[fact.level - 1].morphStart) {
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
  const Vec3& o = camera.position;
  const Vec3& d = camera.forward;
  double nearest = INFINITY;
  std::uint64_t first = 0;
  for (std::uint64_t triangle = 0; triangle < triangles; ++triangle) {
    const std::uint32_t* corner = tree.indices + 3 * triangle;
    const auto point = [&](int i) {
      const Vertex& v = tree.vertices[corner[i]];
      return Vec3{v.x, v.y, v.z};
    };
    // Moller and Trumbore: the ray meets the plane at t, at barycentric (u, v).
    const Vec3 a = point(0);
    const Vec3 e1 = Sub(point(1), a), e2 = Sub(point(2), a);
    const Vec3 p = CrossOf(d, e2);
    const double det = Dot(e1, p);
    // The ray runs parallel to the triangle's plane, or the triangle has no area; dividing by det
    // would give no usable hit.
    if (det == 0) continue;
    const Vec3 s = Sub(o, a);
    const double u = Dot(s, p) / det;
    const Vec3 q = CrossOf(s, e1);
    const double v = Dot(d, q) / det;
    const double t = Dot(e2, q) / det;
    // Edges count as hits, so a ray along a shared edge meets both triangles. The strict
    // comparison on t then keeps the earlier one.
    if (u >= 0 && u <= 1 && v >= 0 && u + v <= 1 && t >= 0 && t < nearest) {
      nearest = t;
      first = triangle;
    }
  }
  if (nearest == INFINITY) return pick;
  pick.hit = true;
  pick.point = Vec3{o.x + d.x * nearest, o.y + d.y * nearest, o.z + d.z * nearest};
  // The index list holds two triangles per cell, row by row. With 9 columns, triangle 35 is in
  // cell 17, which is column 1 of row 2.
  const std::uint64_t cell = first / 2;
  pick.column = static_cast<std::uint32_t>(cell % (tree.size.cols - 1));
  pick.row = static_cast<std::uint32_t>(cell / (tree.size.cols - 1));
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    // Low edges are included and high edges are not, so a cell at column 4 belongs to a leaf
    // spanning 4 to 8 and not to one spanning 0 to 4.
    if (node.hasChildren == 0 && node.corners[0].x <= pick.column &&
        pick.column < node.corners[3].x && node.corners[0].z <= pick.row &&
        pick.row < node.corners[3].z) {
      pick.leaf = id;
    }
  }
  return pick;
}
