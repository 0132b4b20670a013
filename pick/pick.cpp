#include "pick/pick.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "geometry/ray.h"
#include "grid/grid.h"
#include "lod/node_box.h"

namespace {

// Hits whose t differ by at most kTieShare of the nearest one's are as near
// as it: far above the rounding of the triangle test and below anything the
// report shows, so that of the triangles a ray aimed at a vertex or an edge
// meets, the rule for hits as near decides.
constexpr double kTieShare = 1e-9;

// How far a hit as near as one at t may lie: t + kTieShare t.
double FindTieReach(double t) { return t + kTieShare * t; }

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
  if (hit.t > FindTieReach(hits->nearest)) return;
  hits->nearest = std::min(hits->nearest, hit.t);
  hits->tied.push_back(hit);
  const double reach = FindTieReach(hits->nearest);
  hits->tied.erase(std::remove_if(hits->tied.begin(), hits->tied.end(),
                                  [reach](const Hit& tied) { return tied.t > reach; }),
                   hits->tied.end());
}

Vec3 WidenVertex(const Vertex& vertex) { return Vec3{vertex.x, vertex.y, vertex.z}; }

// Meets the ray with the triangle at `place` in the index list.
void MeetTriangleAt(const TreeView& tree, const Ray& ray, std::uint64_t place, std::uint32_t leaf,
                    Hits* hits) {
  const std::uint32_t* corner = tree.indices + place;
  TriangleHit met{};
  if (!MeetTriangle(ray, WidenVertex(tree.vertices[corner[0]]),
                    WidenVertex(tree.vertices[corner[1]]), WidenVertex(tree.vertices[corner[2]]),
                    &met)) {
    return;
  }
  Record(Hit{met.t, place, leaf, {met.weights[0], met.weights[1], met.weights[2]}}, hits);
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
        MeetTriangleAt(tree, ray, place, id, hits);
        MeetTriangleAt(tree, ray, place + 3, id, hits);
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
    if (EnterBox(ray, NodeBox(tree, child), &entry)) entries[count++] = {entry, child};
  }
  std::stable_sort(entries, entries + count,
                   [](const Entry& a, const Entry& b) { return a.t < b.t; });
  for (int i = 0; i < count; ++i) {
    // Nothing as near as the nearest hit can remain: a child entered within
    // the ties' reach may still hold one.
    if (entries[i].t > FindTieReach(hits->nearest)) break;
    PickInNode(tree, ray, entries[i].id, hits);
  }
}

}  // namespace

LandPick PickLand(const TreeView& tree, const Camera& camera) {
  LandPick pick;
  if (tree.size.rows < 2) return pick;
  const Ray ray = MakeRay(camera.position, camera.forward);
  double entry = 0;
  if (!EnterBox(ray, NodeBox(tree, 0), &entry)) return pick;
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
    point = Add(point, Scale(WidenVertex(v), weight));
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
