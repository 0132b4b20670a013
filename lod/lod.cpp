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

Frustum FrustumOf(const Camera& camera) {
  const Vec3& forward = camera.forward;
  // Looking straight up or down, "right" is taken against north (-z) instead of up.
  const bool vertical =
      camera.lookAt.x == camera.position.x && camera.lookAt.z == camera.position.z;
  const Vec3 right =
      Normalised(Cross(forward, vertical ? Vec3{0, 0, -1} : Vec3{0, 1, 0}));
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
  walk->selection->nodes.push_back(
      SelectedNode{id, quarters, static_cast<std::uint8_t>(level)});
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

}  // namespace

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
  camera.viewDistance = request.viewDistanceGiven ? request.viewDistance
                                                  : FarthestDistance(request.position, root);
  return camera;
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
