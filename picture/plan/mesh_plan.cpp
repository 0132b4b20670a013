#include "picture/plan/mesh_plan.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <numeric>
#include <vector>

#include "lod/drawn_mesh.h"
#include "picture/plan/clip.h"
#include "picture/plan/placement.h"
#include "quadtree/tree_size.h"

namespace {

// A straight piece of a mesh line between two grid points (c, r), by the
// line it lies on: its direction (dc, dr) reduced to the least whole numbers,
// dc >= 0 and dr > 0 where dc is 0, and its offset o = dr c - dc r; and its
// span along the direction, from `from` to `to` (t = dc c + dr r). The grid's
// 8193 points a side at most keep |dc| and |dr| under 2^14 and |o| and |t|
// under 2^28, so that 16 bytes hold it: the direction as dc 2^16 + dr + 2^15,
// and the offset and the start as (o + 2^31) 2^32 + t + 2^31, which sort as
// the numbers do.
struct GridEdge {
  std::uint64_t line;
  std::uint32_t direction;
  std::int32_t to;
};

constexpr std::int64_t kBias = std::int64_t{1} << 31;

GridEdge EdgeBetween(std::int64_t c0, std::int64_t r0, std::int64_t c1, std::int64_t r1) {
  std::int64_t dc = c1 - c0, dr = r1 - r0;
  const std::int64_t g = std::gcd(dc < 0 ? -dc : dc, dr < 0 ? -dr : dr);
  assert(g > 0);
  dc /= g;
  dr /= g;
  if (dc < 0 || (dc == 0 && dr < 0)) {
    std::swap(c0, c1);
    std::swap(r0, r1);
    dc = -dc;
    dr = -dr;
  }
  const std::int64_t offset = dr * c0 - dc * r0;
  const std::int64_t from = dc * c0 + dr * r0, to = dc * c1 + dr * r1;
  assert(dc < (1 << 14) && dr < (1 << 14) && dr > -(1 << 14));
  return GridEdge{
      static_cast<std::uint64_t>(offset + kBias) << 32 | static_cast<std::uint64_t>(from + kBias),
      static_cast<std::uint32_t>(dc << 16 | (dr + (1 << 15))), static_cast<std::int32_t>(to)};
}

// The grid point at `t` along the line of `edge`: c = (t dc + o dr) / (dc^2 +
// dr^2) and r = (t dr - o dc) / (dc^2 + dr^2), which are whole numbers.
void PointAlong(const GridEdge& edge, std::int64_t t, double* column, double* row) {
  const std::int64_t dc = edge.direction >> 16;
  const std::int64_t dr = static_cast<std::int64_t>(edge.direction & 0xffffu) - (1 << 15);
  const std::int64_t offset = static_cast<std::int64_t>(edge.line >> 32) - kBias;
  const std::int64_t squared = dc * dc + dr * dr;
  *column = static_cast<double>((t * dc + offset * dr) / squared);
  *row = static_cast<double>((t * dr - offset * dc) / squared);
}

// Edges gathered as they come, each joined on the way to one of the last
// kHeld kept where they overlap or meet on one line: a quarter's cells, row
// by row, give their top and bottom edges end to end, and each of their
// diagonals and sides twice running, so that the sort that joins the rest
// has about a third as many to order.
struct EdgeGatherer {
  static constexpr int kHeld = 8;
  GridEdge held[kHeld];
  int heldCount = 0, next = 0;
  std::vector<GridEdge> edges;
};

std::int64_t StartOf(const GridEdge& edge) {
  return static_cast<std::int64_t>(edge.line & 0xffffffffu) - kBias;
}

void Gather(EdgeGatherer* gatherer, const GridEdge& edge) {
  for (int i = 0; i < gatherer->heldCount; ++i) {
    GridEdge& held = gatherer->held[i];
    if (held.direction == edge.direction && held.line >> 32 == edge.line >> 32 &&
        StartOf(edge) <= held.to && StartOf(held) <= edge.to) {
      held.line = std::min(held.line, edge.line);
      held.to = std::max(held.to, edge.to);
      return;
    }
  }
  if (gatherer->heldCount < EdgeGatherer::kHeld) {
    gatherer->held[gatherer->heldCount++] = edge;
    return;
  }
  GridEdge& replaced = gatherer->held[gatherer->next];
  gatherer->next = (gatherer->next + 1) % EdgeGatherer::kHeld;
  gatherer->edges.push_back(replaced);
  replaced = edge;
}

// The edges gathered, the held ones included.
std::vector<GridEdge> Gathered(EdgeGatherer* gatherer) {
  gatherer->edges.insert(gatherer->edges.end(), gatherer->held,
                         gatherer->held + gatherer->heldCount);
  gatherer->heldCount = 0;
  return std::move(gatherer->edges);
}

// The edges joined where they overlap or meet on one line, each line once,
// into pixels and cut to the part.
std::vector<Segment> JoinEdges(const Layout& layout, std::vector<GridEdge> edges) {
  std::sort(edges.begin(), edges.end(), [](const GridEdge& a, const GridEdge& b) {
    return a.direction != b.direction ? a.direction < b.direction : a.line < b.line;
  });
  const Placement& place = layout.place;
  const Box part{place.left, place.top, place.width, place.height};
  std::vector<Segment> lines;
  for (std::size_t i = 0; i < edges.size();) {
    const GridEdge& first = edges[i];
    std::int64_t to = first.to;
    std::size_t j = i + 1;
    for (; j < edges.size() && edges[j].direction == first.direction &&
           edges[j].line >> 32 == first.line >> 32 && StartOf(edges[j]) <= to;
         ++j) {
      to = std::max<std::int64_t>(to, edges[j].to);
    }
    double c0, r0, c1, r1;
    PointAlong(first, StartOf(first), &c0, &r0);
    PointAlong(first, to, &c1, &r1);
    Segment segment{PixelX(place, c0), PixelY(place, r0), PixelX(place, c1), PixelY(place, r1)};
    if (ClipSegment(part, &segment)) lines.push_back(segment);
    i = j;
  }
  return lines;
}

// The cell lines of `level`'s drawn quarters over the part on the grid's
// lines every `cells` cells, each quarter's own edges among them where they
// lie on those (a quarter `cells` wide or more is outlined: its sides are
// multiples of its width, a power of two); the quarters read from the
// selection, none kept.
std::vector<GridEdge> CellLines(const Layout& layout, int level, std::uint32_t cells) {
  const Part& part = layout.part;
  EdgeGatherer edges;
  for (const SelectedNode& chosen : layout.camera->selection.nodes) {
    if (chosen.level != level) continue;
    const QuadNode& node = layout.tree.nodes[chosen.id];
    const auto c0 = static_cast<std::uint32_t>(node.corners[0].x);
    const auto r0 = static_cast<std::uint32_t>(node.corners[0].z);
    const auto c1 = static_cast<std::uint32_t>(node.corners[3].x);
    const auto r1 = static_cast<std::uint32_t>(node.corners[3].z);
    const std::uint32_t cm = c0 + (c1 - c0) / 2, rm = r0 + (r1 - r0) / 2;
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if ((chosen.quarters >> k & 1u) == 0) continue;
      // Child k lies in the node's half (k & 1) across and (k >> 1) down.
      const std::uint32_t qc0 = (k & 1u) != 0 ? cm : c0, qc1 = (k & 1u) != 0 ? c1 : cm;
      const std::uint32_t qr0 = (k >> 1) != 0 ? rm : r0, qr1 = (k >> 1) != 0 ? r1 : rm;
      if (qc1 <= part.x0 || qc0 >= part.x0 + part.width || qr1 <= part.z0 ||
          qr0 >= part.z0 + part.height) {
        continue;
      }
      // A quarter of a node one row high has no rows (a grid whose height
      // is not a multiple of half its width): nothing down it.
      for (std::uint32_t c = (qc0 + cells - 1) / cells * cells; qr1 > qr0 && c <= qc1; c += cells) {
        Gather(&edges, EdgeBetween(c, qr0, c, qr1));
      }
      for (std::uint32_t r = (qr0 + cells - 1) / cells * cells; r <= qr1; r += cells) {
        Gather(&edges, EdgeBetween(qc0, r, qc1, r));
      }
    }
  }
  return Gathered(&edges);
}

std::size_t CountLines(const SelectionPlan& plan) {
  std::size_t lines = 0;
  for (const MeshLevel& level : plan.mesh) lines += level.lines.size();
  return lines;
}

// While the lines are more than kMostMeshLines, every level's cell lines
// twice as far apart as the last (a level drawing triangles starts from its
// cells), until they fit or none is left inside a quarter.
void ThinOut(const Layout& layout, SelectionPlan* plan) {
  const auto depth = static_cast<int>(TreeDepth(layout.tree.size));
  while (CountLines(*plan) > kMostMeshLines) {
    plan->meshThinned = true;
    for (MeshLevel& level : plan->mesh) {
      const std::uint32_t stride = std::uint32_t{1} << (depth - level.treeLevel);
      level.lineCells = level.triangles ? std::max(2 * stride, level.lineCells)
                                        : std::min(2 * level.lineCells, layout.part.width);
      level.triangles = false;
      level.lines = JoinEdges(layout, CellLines(layout, level.treeLevel, level.lineCells));
    }
  }
}

}  // namespace

void PlanDrawnMesh(const Layout& layout, SelectionPlan* plan) {
  assert(!layout.degenerate);
  const TreeView& tree = layout.tree;
  const Selection& selection = layout.camera->selection;
  const Part& part = layout.part;
  const double cellPixels = std::min(layout.place.across, layout.place.down);
  const auto depth = static_cast<int>(TreeDepth(tree.size));
  // The levels whose nodes draw in the part, as the fills count them.
  const std::vector<std::uint64_t>& drawsHere = plan->nodesByLevel;
  for (int level = 0; level < static_cast<int>(drawsHere.size()); ++level) {
    if (drawsHere[level] == 0) continue;
    // A cell of level l spans its stride, 2^(d - l) grid cells; its lines
    // every stride x 2^k cells, the fewest that are kLeastMeshCellPixels apart.
    std::uint32_t cells = std::uint32_t{1} << (depth - level);
    const bool triangles = cells * cellPixels >= kLeastMeshCellPixels;
    while (cells * cellPixels < kLeastMeshCellPixels && cells < part.width) cells *= 2;
    plan->mesh.push_back(MeshLevel{level, triangles, cells, {}, 0, 0});
  }
  plan->meshTooLarge = SelectedQuarters(selection) > kMostMeshQuarters;
  plan->meshBuilt = MeshTakesGrid(tree.size) && !plan->meshTooLarge && !plan->mesh.empty();
  if (!plan->meshBuilt) {
    for (MeshLevel& level : plan->mesh) {
      level.triangles = false;
      level.lines = JoinEdges(layout, CellLines(layout, level.treeLevel, level.lineCells));
    }
    ThinOut(layout, plan);
    return;
  }
  const DrawnMesh mesh = BuildDrawnTriangles(tree, selection);
  // Each level's triangles over the part (the whole grid's for the root's)
  // and their vertices, each counted once: a stamp of the level last seen at each.
  std::vector<int> seenAt(mesh.vertices.size(), -1);
  const double x0 = part.x0, x1 = static_cast<double>(part.x0) + part.width;
  const double z0 = part.z0, z1 = static_cast<double>(part.z0) + part.height;
  for (const DrawnLevel& drawn : mesh.levels) {
    const auto at = std::find_if(plan->mesh.begin(), plan->mesh.end(),
                                 [&](const MeshLevel& m) { return m.treeLevel == drawn.level; });
    if (at == plan->mesh.end()) continue;  // a level drawn only outside the part
    EdgeGatherer edges;
    for (std::size_t t = 0; t < drawn.indices.size(); t += 3) {
      const DrawnVertex* v[3] = {&mesh.vertices[drawn.indices[t]],
                                 &mesh.vertices[drawn.indices[t + 1]],
                                 &mesh.vertices[drawn.indices[t + 2]]};
      const double lowX = std::min({v[0]->column, v[1]->column, v[2]->column});
      const double highX = std::max({v[0]->column, v[1]->column, v[2]->column});
      const double lowZ = std::min({v[0]->row, v[1]->row, v[2]->row});
      const double highZ = std::max({v[0]->row, v[1]->row, v[2]->row});
      // Over the part: inside its rectangle, not only touching its edge.
      if (highX <= x0 || lowX >= x1 || highZ <= z0 || lowZ >= z1) continue;
      ++at->triangleCount;
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t index = drawn.indices[t + e];
        if (seenAt[index] != drawn.level) {
          seenAt[index] = drawn.level;
          ++at->vertexCount;
        }
        if (!at->triangles) continue;
        const DrawnVertex& a = *v[e];
        const DrawnVertex& b = *v[(e + 1) % 3];
        Gather(&edges, EdgeBetween(a.column, a.row, b.column, b.row));
      }
    }
    at->lines = at->triangles ? JoinEdges(layout, Gathered(&edges))
                              : JoinEdges(layout, CellLines(layout, at->treeLevel, at->lineCells));
  }
  ThinOut(layout, plan);
}
