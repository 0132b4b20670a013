#include "lod/lod.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "quadtree/tree_size.h"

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
// (Read by the asserts alone.)
[[maybe_unused]] bool IsFinite(const Vec3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// `a` made unit long. It is first scaled by a power of two that brings its
// largest component to [1, 2), so that no square underflows or overflows
// however small or large it is. The scaling is exact (but for a component
// that it takes below the smallest normal double), so that a vector whose
// squares neither underflow nor overflow comes out bit for bit as it would
// without it. Needs a finite `a` other than 0.
Vec3 Normalised(const Vec3& a) {
  const double largest = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  assert(largest > 0 && std::isfinite(largest));
  const Vec3 scaled = Times(a, std::scalbn(1.0, -std::ilogb(largest)));
  const Vec3 unit = Times(scaled, 1 / std::sqrt(Dot(scaled, scaled)));
  assert(IsFinite(unit));
  return unit;
}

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

// The camera's right: forward x up, or forward x north (-z) looking straight
// up or down, where forward x up has no x and no z.
Vec3 RightOf(const Camera& camera) {
  return Normalised(
      Cross(camera.forward, LooksVertically(camera) ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
}

Frustum FrustumOf(const Camera& camera) {
  const Vec3& forward = camera.forward;
  const Vec3 right = RightOf(camera);
  const Vec3 up = Cross(right, forward);
  const Vec3 across = Times(forward, TanOfHalf(camera.horizontalFov));
  const Vec3 down = Times(forward, TanOfHalf(camera.verticalFov));
  const Frustum frustum{
      camera.position,
      {Minus(across, right), Plus(across, right), Minus(down, up), Plus(down, up)}};
  for ([[maybe_unused]] const Vec3& normal : frustum.normals) assert(IsFinite(normal));
  return frustum;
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

// The triangles of one drawn quarter: a node's patch (PatchOf) of two
// triangles a cell, shared equally by its four quarters; every level's patch
// has as many cells.
std::uint64_t TrianglesPerQuarter(const TreeView& tree) {
  const NodePatch patch = PatchOf(tree.size, 0);
  return 2 * std::uint64_t{patch.across} * patch.down / kBranching;
}

// The pick's two tolerances. Hits whose t differ by at most kTieShare of the
// nearest one's are as near as it. And a ray that passes just outside a
// triangle still meets it: where the point at which it meets the triangle's
// plane has barycentric coordinates down to -kEdgeMargin L, L being the
// largest coordinate of the triangle's corners taken from the camera. The
// camera's direction is rounded to about 2^-53 of itself and the test's
// arithmetic to a few times 2^-53 L; a margin of 2^-40 L (about 1e-12 of the
// distance) lies far above both and below anything the report shows, so
// that a ray aimed at a vertex or an edge meets every triangle there, and the
// rule for hits as near decides between them.
constexpr double kTieShare = 1e-9;
constexpr double kEdgeMargin = 0x1p-40;

// How far a hit as near as one at t may lie: t + kTieShare t.
double TieReach(double t) { return t + kTieShare * t; }

// The ray as the triangle test takes it (after Woop, Benthin and Wald): the
// axis k of its largest component, the other two, and the shear that makes it
// run along k at speed 1 in t.
struct Ray {
  double from[3];
  double along[3];
  int k, kx, ky;
  double shearX, shearY, shearZ;
};

Ray RayOf(const Vec3& origin, const Vec3& direction) {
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

// A triangle's corner in the ray's frame: x and y across the ray (where the
// ray itself is 0, 0), z the t at which the ray comes level with it along k;
// `reach` its largest coordinate taken from the camera. Every corner is moved
// by the same arithmetic whatever triangle it belongs to.
struct Corner {
  double x, y, z;
  double reach;
};

Corner CornerOf(const Ray& ray, const Vertex& vertex) {
  const double p[3] = {vertex.x - ray.from[0], vertex.y - ray.from[1], vertex.z - ray.from[2]};
  return Corner{p[ray.kx] - ray.shearX * p[ray.k], p[ray.ky] - ray.shearY * p[ray.k],
                ray.shearZ * p[ray.k],
                std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])})};
}

// Twice the signed area of the ray's point and the edge from `p` to `q`
// across the ray. The edge from q to p gives its negation bit for bit, so that
// two triangles on an edge never both leave a ray through it out.
double EdgeFunction(const Corner& p, const Corner& q) { return q.x * p.y - q.y * p.x; }

// Where the ray from `ray.from` along `ray.along` enters `box`, faces
// included, widened on every side by what may lie outside the box of the
// triangles in it and still be met (the margin, and the rounding of this test
// and of the triangle's); false when it misses that or it lies wholly behind
// the ray.
bool EntersBox(const Ray& ray, const Box& box, double* entry) {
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
  // 1 in x and z and at most the box's height in y. Twice that covers the
  // rounding of both tests.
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

// A hit: its ray parameter, its triangle's place in the index list and leaf,
// and the barycentric coordinates of its point, by corner in the list's order.
struct Hit {
  double t;
  std::uint64_t place;
  std::uint32_t leaf;
  double weights[3];
};

// The hits as near as the nearest one so far.
struct Hits {
  double nearest = INFINITY;
  std::vector<Hit> tied;
};

// Keeps `hit` if it is as near as the nearest so far or nearer, and then only
// the hits as near as the nearest.
void Record(const Hit& hit, Hits* hits) {
  if (hit.t > TieReach(hits->nearest)) return;
  hits->nearest = std::min(hits->nearest, hit.t);
  hits->tied.push_back(hit);
  const double reach = TieReach(hits->nearest);
  hits->tied.erase(std::remove_if(hits->tied.begin(), hits->tied.end(),
                                  [reach](const Hit& tied) { return tied.t > reach; }),
                   hits->tied.end());
}

// Meets the ray with the triangle at `place` in the index list, on either
// face, edges and the margin included; a ray parallel to its plane misses it.
void MeetTriangle(const TreeView& tree, const Ray& ray, std::uint64_t place, std::uint32_t leaf,
                  Hits* hits) {
  const std::uint32_t* corner = tree.indices + place;
  const Corner a = CornerOf(ray, tree.vertices[corner[0]]);
  const Corner b = CornerOf(ray, tree.vertices[corner[1]]);
  const Corner c = CornerOf(ray, tree.vertices[corner[2]]);
  // The edge functions of the edges facing a, b and c.
  const double u = EdgeFunction(b, c), v = EdgeFunction(c, a), w = EdgeFunction(a, b);
  const double det = u + v + w;
  if (det == 0) return;  // the ray runs in the triangle's plane
  const double side = det > 0 ? 1 : -1;
  const double margin = kEdgeMargin * std::max({a.reach, b.reach, c.reach}) * std::fabs(det);
  if (!(side * u >= -margin && side * v >= -margin && side * w >= -margin)) return;
  const double ua = u / det, vb = v / det, wc = w / det;
  const double t = ua * a.z + vb * b.z + wc * c.z;
  if (!(t >= 0)) return;
  Record(Hit{t, place, leaf, {ua, vb, wc}}, hits);
}

void PickInNode(const TreeView& tree, const Ray& ray, std::uint32_t id, Hits* hits) {
  const QuadNode& node = tree.nodes[id];
  if (node.hasChildren == 0) {
    // Its cells, row by row, two triangles each, as the index list holds them.
    const auto x0 = static_cast<std::uint32_t>(node.corners[0].x);
    const auto z0 = static_cast<std::uint32_t>(node.corners[0].z);
    const auto z1 = static_cast<std::uint32_t>(node.corners[3].z);
    for (std::uint32_t row = z0; row < z1; ++row) {
      for (std::uint32_t column = x0; column < x0 + kLeafWidth; ++column) {
        const std::uint64_t place = CellPlace(tree.size.cols, row, column);
        MeetTriangle(tree, ray, place, id, hits);
        MeetTriangle(tree, ray, place + 3, id, hits);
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
    if (EntersBox(ray, BoxOf(tree, child), &entry)) entries[count++] = {entry, child};
  }
  std::stable_sort(entries, entries + count,
                   [](const Entry& a, const Entry& b) { return a.t < b.t; });
  for (int i = 0; i < count; ++i) {
    // Nothing as near as the nearest hit can remain: a child entered within
    // the ties' reach may still hold one.
    if (entries[i].t > TieReach(hits->nearest)) break;
    PickInNode(tree, ray, entries[i].id, hits);
  }
}

}  // namespace

bool LooksVertically(const Camera& camera) {
  // Forward x up is (-forward.z, 0, forward.x).
  return camera.forward.x == 0 && camera.forward.z == 0;
}

LandPick PickLand(const TreeView& tree, const Camera& camera) {
  LandPick pick;
  if (tree.size.rows < 2) return pick;
  const Ray ray = RayOf(camera.position, camera.forward);
  double entry = 0;
  if (!EntersBox(ray, BoxOf(tree, 0), &entry)) return pick;
  Hits hits;
  PickInNode(tree, ray, 0, &hits);
  if (hits.tied.empty()) return pick;
  const Hit& first =
      *std::min_element(hits.tied.begin(), hits.tied.end(),
                        [](const Hit& a, const Hit& b) { return a.place < b.place; });
  // The triangle's corners weighted by the hit's barycentric coordinates,
  // those the margin takes below 0 taken as 0: a point of the triangle.
  Vec3 point{0, 0, 0};
  double total = 0;
  for (int i = 0; i < 3; ++i) {
    const Vertex& v = tree.vertices[tree.indices[first.place + static_cast<std::uint64_t>(i)]];
    const double weight = std::max(first.weights[i], 0.0);
    point = Plus(point, Times(Vec3{v.x, v.y, v.z}, weight));
    total += weight;
  }
  pick.hit = true;
  pick.point = Vec3{point.x / total, point.y / total, point.z / total};
  assert(IsFinite(pick.point));
  pick.leaf = first.leaf;
  const std::uint64_t cell = first.place / 6;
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
  assert(IsFinite(camera.forward) && std::isfinite(camera.horizontalFov) &&
         std::isfinite(camera.viewDistance) && camera.viewDistance > 0);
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
  const int deepest = static_cast<int>(TreeDepth(tree.size));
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
