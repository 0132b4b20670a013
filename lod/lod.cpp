#include "lod/lod.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each level morphs into the coarser one over the last part of its range:
// from 66% of the way from the finer level's morph start to its own range.
constexpr double kMorphStartRatio = 0.66;

Vec3 Minus(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Plus(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Times(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalised(const Vec3& a) { return Times(a, 1 / std::sqrt(Dot(a, a))); }

double TanOfHalf(double degrees) { return std::tan(degrees * kPi / 360); }

// A node's box: its corners in x and z, its heights in y.
struct Box {
  Vec3 low, high;
};

Box BoxOf(const TreeView& tree, std::uint32_t id) {
  const QuadNode& node = tree.nodes[id];
  const HeightBounds heights = tree.bounds != nullptr ? tree.bounds[id] : HeightBounds{0, 0};
  return Box{Vec3{node.corners[0].x, heights.lowest, node.corners[0].z},
             Vec3{node.corners[3].x, heights.highest, node.corners[3].z}};
}

// The levels below the root: a tree over a grid W cells wide halves W down to
// leaves kLeafWidth wide.
int DeepestLevel(const TreeView& tree) {
  int deepest = 0;
  for (std::uint32_t width = tree.size.cols - 1; width > kLeafWidth; width /= 2) ++deepest;
  return deepest;
}

// From `point` to the nearest point of `box` (0 inside it).
double NearestDistance(const Vec3& point, const Box& box) {
  const double dx = std::max({box.low.x - point.x, 0.0, point.x - box.high.x});
  const double dy = std::max({box.low.y - point.y, 0.0, point.y - box.high.y});
  const double dz = std::max({box.low.z - point.z, 0.0, point.z - box.high.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// From `point` to the farthest corner of `box`.
double FarthestDistance(const Vec3& point, const Box& box) {
  const double dx = std::max(point.x - box.low.x, box.high.x - point.x);
  const double dy = std::max(point.y - box.low.y, box.high.y - point.y);
  const double dz = std::max(point.z - box.low.z, box.high.z - point.z);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The four side planes of the view, through the camera, their normals inward.
struct Frustum {
  Vec3 apex;
  Vec3 normals[4];
};

// The camera's right: looking straight up or down, it is taken against north
// (-z) instead of up.
Vec3 RightOf(const Camera& camera) {
  const bool vertical =
      camera.lookAt.x == camera.position.x && camera.lookAt.z == camera.position.z;
  return Normalised(Cross(camera.forward, vertical ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
}

Frustum FrustumOf(const Camera& camera) {
  const Vec3& forward = camera.forward;
  const Vec3 right = RightOf(camera);
  const Vec3 up = Cross(right, forward);
  const Vec3 across = Times(forward, TanOfHalf(camera.horizontalFov));
  const Vec3 down = Times(forward, TanOfHalf(camera.verticalFov));
  return Frustum{camera.position,
                 {Minus(across, right), Plus(across, right), Minus(down, up), Plus(down, up)}};
}

// The signed distances, along `normal` from the apex, of the box's corner
// farthest to the inside and of the one farthest to the outside. Each term of
// the dot product grows with its corner's coordinate, rounding included, so
// that these two are the largest and the smallest of the eight corners' own.
void CornerReach(const Frustum& frustum, const Vec3& normal, const Box& box, double* most,
                 double* least) {
  const Vec3 low = Minus(box.low, frustum.apex);
  const Vec3 high = Minus(box.high, frustum.apex);
  const double x0 = normal.x * low.x, x1 = normal.x * high.x;
  const double y0 = normal.y * low.y, y1 = normal.y * high.y;
  const double z0 = normal.z * low.z, z1 = normal.z * high.z;
  *most = std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1);
  *least = std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1);
}

enum class Visit { kCulled, kOutOfRange, kInRange };

struct Walk {
  const TreeView& tree;
  const Camera& camera;
  Frustum frustum;
  Selection* selection;
};

void Select(Walk* walk, std::uint32_t id, int level, std::uint8_t quarters) {
  walk->selection->nodes.push_back(SelectedNode{id, quarters, static_cast<std::uint8_t>(level)});
}

// Tests node `id` at `level` and selects what of its subtree is drawn. A node
// whose parent lies wholly inside the view is inside too.
Visit VisitNode(Walk* walk, std::uint32_t id, int level, bool parentInside) {
  Selection& selection = *walk->selection;
  ++selection.visited;
  const Box box = BoxOf(walk->tree, id);
  bool inside = parentInside;
  if (!parentInside) {
    inside = true;
    for (const Vec3& normal : walk->frustum.normals) {
      double most = 0, least = 0;
      CornerReach(walk->frustum, normal, box, &most, &least);
      if (most < 0) {
        ++selection.culled;
        return Visit::kCulled;
      }
      inside = inside && least >= 0;
    }
  }
  const double distance = NearestDistance(walk->camera.position, box);
  if (distance > selection.ranges[level].range) return Visit::kOutOfRange;
  const QuadNode& node = walk->tree.nodes[id];
  if (node.hasChildren == 0 || distance > selection.ranges[level + 1].range) {
    Select(walk, id, level, 15);
    return Visit::kInRange;
  }
  std::uint8_t quarters = 0;
  for (std::uint32_t k = 0; k < kBranching; ++k) {
    const auto child = static_cast<std::uint32_t>(node.children[k]);
    if (VisitNode(walk, child, level + 1, inside) == Visit::kOutOfRange) {
      quarters = static_cast<std::uint8_t>(quarters | 1u << k);
    }
  }
  if (quarters != 0) Select(walk, id, level, quarters);
  return Visit::kInRange;
}

// The triangles of one drawn quarter: a node's patch is 4 cells at its stride
// across and as many rows of them as it has, 4 at most; two triangles a cell,
// shared equally by its four quarters.
std::uint64_t TrianglesPerQuarter(const TreeView& tree) {
  const std::uint64_t width = tree.size.cols - 1;
  const std::uint64_t height = tree.size.rows - 1;
  // Every node's height holds (4 x height / width) of its strides.
  const std::uint64_t patchRows = std::min<std::uint64_t>(4, kLeafWidth * height / width);
  return 2 * kLeafWidth * patchRows / kBranching;
}

// Where the ray from `origin` along `direction` enters and leaves `box`, its
// faces included; false when it misses it or the box lies wholly behind it.
bool EntersBox(const Vec3& origin, const Vec3& direction, const Box& box, double* entry) {
  double near = 0;
  double far = INFINITY;
  const double from[3] = {origin.x, origin.y, origin.z};
  const double along[3] = {direction.x, direction.y, direction.z};
  const double low[3] = {box.low.x, box.low.y, box.low.z};
  const double high[3] = {box.high.x, box.high.y, box.high.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (along[axis] == 0) {
      if (from[axis] < low[axis] || from[axis] > high[axis]) return false;
      continue;
    }
    double t0 = (low[axis] - from[axis]) / along[axis];
    double t1 = (high[axis] - from[axis]) / along[axis];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  *entry = near;
  return true;
}

// The nearest hit so far: its ray parameter and its triangle's place in the
// index list, which decides between hits at the same t.
struct Hit {
  double t = INFINITY;
  std::uint64_t place = 0;
  std::uint32_t leaf = 0;
};

// Meets the ray with the triangle of vertices `a`, `b`, `c` (Moller and
// Trumbore's test); a hit nearer than `best`, or as near and first in the
// index list, replaces it.
void MeetTriangle(const TreeView& tree, const Vec3& origin, const Vec3& direction,
                  std::uint64_t place, std::uint32_t leaf, Hit* best) {
  const std::uint32_t* corner = tree.indices + place;
  const auto point = [&](int i) {
    const Vertex& v = tree.vertices[corner[i]];
    return Vec3{v.x, v.y, v.z};
  };
  const Vec3 a = point(0);
  const Vec3 edge1 = Minus(point(1), a);
  const Vec3 edge2 = Minus(point(2), a);
  const Vec3 p = Cross(direction, edge2);
  const double det = Dot(edge1, p);
  if (det == 0) return;  // parallel to the triangle's plane
  const Vec3 s = Minus(origin, a);
  const double u = Dot(s, p) / det;
  if (!(u >= 0 && u <= 1)) return;
  const Vec3 q = Cross(s, edge1);
  const double v = Dot(direction, q) / det;
  if (!(v >= 0 && u + v <= 1)) return;
  const double t = Dot(edge2, q) / det;
  if (t < 0 || t > best->t || (t == best->t && place > best->place)) return;
  *best = Hit{t, place, leaf};
}

void PickInNode(const TreeView& tree, const Vec3& origin, const Vec3& direction, std::uint32_t id,
                Hit* best) {
  const QuadNode& node = tree.nodes[id];
  if (node.hasChildren == 0) {
    // Its cells, row by row, two triangles each, as the index list holds them.
    const auto x0 = static_cast<std::uint32_t>(node.corners[0].x);
    const auto z0 = static_cast<std::uint32_t>(node.corners[0].z);
    const auto z1 = static_cast<std::uint32_t>(node.corners[3].z);
    const std::uint64_t cellsInARow = tree.size.cols - 1;
    for (std::uint32_t row = z0; row < z1; ++row) {
      for (std::uint32_t column = x0; column < x0 + kLeafWidth; ++column) {
        const std::uint64_t place = 6 * (row * cellsInARow + column);
        MeetTriangle(tree, origin, direction, place, id, best);
        MeetTriangle(tree, origin, direction, place + 3, id, best);
      }
    }
    return;
  }
  // The children the ray enters, nearest first, ties by child number.
  struct Entry {
    double t;
    std::uint32_t id;
  };
  Entry entries[kBranching];
  int count = 0;
  for (std::uint32_t k = 0; k < kBranching; ++k) {
    const auto child = static_cast<std::uint32_t>(node.children[k]);
    double entry = 0;
    if (EntersBox(origin, direction, BoxOf(tree, child), &entry)) entries[count++] = {entry, child};
  }
  std::stable_sort(entries, entries + count,
                   [](const Entry& a, const Entry& b) { return a.t < b.t; });
  for (int i = 0; i < count; ++i) {
    if (entries[i].t > best->t) break;  // nothing nearer can remain
    PickInNode(tree, origin, direction, entries[i].id, best);
  }
}

}  // namespace

LandPick PickLand(const TreeView& tree, const Camera& camera) {
  LandPick pick;
  double entry = 0;
  if (tree.size.rows < 2 || !EntersBox(camera.position, camera.forward, BoxOf(tree, 0), &entry)) {
    return pick;
  }
  Hit best;
  PickInNode(tree, camera.position, camera.forward, 0, &best);
  if (best.t == INFINITY) return pick;
  pick.hit = true;
  pick.point = Plus(camera.position, Times(camera.forward, best.t));
  pick.leaf = best.leaf;
  const std::uint64_t cell = best.place / 6;
  const std::uint64_t cellsInARow = tree.size.cols - 1;
  pick.column = static_cast<std::uint32_t>(cell % cellsInARow);
  pick.row = static_cast<std::uint32_t>(cell / cellsInARow);
  return pick;
}

Camera ResolveCamera(const TreeView& tree, const CameraRequest& request) {
  const Box root = BoxOf(tree, 0);
  Camera camera;
  camera.position = request.position;
  // By default the root's centre at its lowest height; standing on it, the
  // camera looks straight down.
  camera.lookAt = request.lookAtGiven ? request.lookAt
                                      : Vec3{(root.low.x + root.high.x) / 2, root.low.y,
                                             (root.low.z + root.high.z) / 2};
  const Vec3 towards = Minus(camera.lookAt, camera.position);
  const bool onIt = towards.x == 0 && towards.y == 0 && towards.z == 0;
  assert(!onIt || !request.lookAtGiven);
  camera.forward = onIt ? Vec3{0, -1, 0} : Normalised(towards);
  camera.verticalFov = request.verticalFov;
  const double aspect = static_cast<double>(request.viewportWidth) / request.viewportHeight;
  camera.horizontalFov = 360 / kPi * std::atan(aspect * TanOfHalf(request.verticalFov));
  camera.viewportWidth = request.viewportWidth;
  camera.viewportHeight = request.viewportHeight;
  camera.viewDistance =
      request.viewDistanceGiven ? request.viewDistance : FarthestDistance(request.position, root);
  return camera;
}

ViewEdges ViewSideEdges(const Camera& camera) {
  // In the side planes, at the view's vertical middle: forward and half the
  // view's width to either side.
  const Vec3 side = Times(RightOf(camera), TanOfHalf(camera.horizontalFov));
  return ViewEdges{Normalised(Minus(camera.forward, side)), Normalised(Plus(camera.forward, side))};
}

double NodeDistance(const TreeView& tree, const Camera& camera, std::uint32_t id) {
  return NearestDistance(camera.position, BoxOf(tree, id));
}

std::vector<LevelRange> LevelRanges(double viewDistance, int deepest) {
  std::vector<LevelRange> ranges(static_cast<std::size_t>(deepest) + 1);
  // Level l spans 2^(d - l + 1) - 1 of the 2^(d + 1) - 1 parts of the view distance.
  const double parts = std::ldexp(1.0, deepest + 1) - 1;
  double finerStart = 0;
  for (int level = deepest; level >= 0; --level) {
    LevelRange& range = ranges[static_cast<std::size_t>(level)];
    range.range = viewDistance * (std::ldexp(1.0, deepest - level + 1) - 1) / parts;
    range.morphEnd = range.range;
    range.morphStart = finerStart + (range.morphEnd - finerStart) * kMorphStartRatio;
    finerStart = range.morphStart;
  }
  return ranges;
}

Selection SelectNodes(const TreeView& tree, const Camera& camera) {
  Selection selection;
  const int deepest = DeepestLevel(tree);
  selection.ranges = LevelRanges(camera.viewDistance, deepest);
  Walk walk{tree, camera, FrustumOf(camera), &selection};
  const Visit root = VisitNode(&walk, 0, 0, false);
  selection.rootCulled = root == Visit::kCulled;
  selection.rootOutOfRange = root == Visit::kOutOfRange;
  // Where a selected node reaches beyond the morph start of the level above
  // it, the level above may be drawn next to it unmorphed: a seam.
  for (const SelectedNode& chosen : selection.nodes) {
    if (chosen.level == 0) continue;
    const double reach = FarthestDistance(camera.position, BoxOf(tree, chosen.id));
    if (reach > selection.ranges[chosen.level - 1u].morphStart &&
        (!selection.seam || chosen.id < selection.seamId)) {
      selection.seam = true;
      selection.seamId = chosen.id;
    }
  }
  return selection;
}

std::uint64_t SelectedQuarters(const Selection& selection) {
  std::uint64_t quarters = 0;
  for (const SelectedNode& chosen : selection.nodes) {
    for (std::uint32_t k = 0; k < kBranching; ++k) quarters += (chosen.quarters >> k) & 1u;
  }
  return quarters;
}

std::uint64_t SelectedTriangles(const TreeView& tree, const Selection& selection) {
  return SelectedQuarters(selection) * TrianglesPerQuarter(tree);
}
