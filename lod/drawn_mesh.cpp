#include "lod/drawn_mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "quadtree/tree_size.h"

namespace {

// A drawn quarter: its rectangle of grid points, from column c0 and row r0
// to c1 and r1, at its node's stride and level.
struct Quarter {
  std::uint32_t c0, r0, c1, r1;
  std::uint32_t stride;
  int level;
};

// Where a grid line lies: rows (along which positions are columns) as their
// row, columns (along which positions are rows) as 2^32 + their column.
using LineKey = std::uint64_t;
constexpr LineKey kColumnLine = std::uint64_t{1} << 32;

// A run of a drawn quarter's boundary along a grid line, from position `from`
// to `to`, its points `stride` apart: a quarter's edge that another drawn
// quarter may meet from the other side.
struct EdgeRun {
  LineKey line;
  std::uint32_t from, to;
  std::uint32_t stride;
  int level;
};

// A finer quarter's vertex strictly inside a segment of run `run` (between
// two of its stride points), at `position` along the run's line.
struct SplitPoint {
  std::uint32_t run;
  std::uint32_t position;
};

// What the drawn quarters' boundaries come to: their runs, sorted by line and
// start, and the points that split them, sorted by run and position, each once.
struct Seams {
  std::vector<EdgeRun> runs;
  std::vector<SplitPoint> splits;
};

// A drawn node's rectangle of grid points, from column c0 and row r0 to c1
// and r1, its middle (cm, rm) where its quarters meet, and its stride.
struct NodeRect {
  std::uint32_t c0, r0, c1, r1;
  std::uint32_t cm, rm;
  std::uint32_t stride;
};

NodeRect RectOf(const TreeView& tree, const SelectedNode& chosen) {
  const QuadNode& node = tree.nodes[chosen.id];
  NodeRect rect;
  rect.c0 = static_cast<std::uint32_t>(node.corners[0].x);
  rect.r0 = static_cast<std::uint32_t>(node.corners[0].z);
  rect.c1 = static_cast<std::uint32_t>(node.corners[3].x);
  rect.r1 = static_cast<std::uint32_t>(node.corners[3].z);
  rect.cm = rect.c0 + (rect.c1 - rect.c0) / 2;
  rect.rm = rect.r0 + (rect.r1 - rect.r0) / 2;
  rect.stride = std::uint32_t{1} << (TreeDepth(tree.size) - chosen.level);
  return rect;
}

// The drawn quarters of `selection`, each with its node's stride and level.
std::vector<Quarter> DrawnQuarters(const TreeView& tree, const Selection& selection) {
  std::vector<Quarter> quarters;
  for (const SelectedNode& chosen : selection.nodes) {
    const NodeRect n = RectOf(tree, chosen);
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if ((chosen.quarters >> k & 1u) == 0) continue;
      // Child k lies in the node's half (k & 1) across and (k >> 1) down.
      quarters.push_back(Quarter{(k & 1u) != 0 ? n.cm : n.c0, (k >> 1) != 0 ? n.rm : n.r0,
                                 (k & 1u) != 0 ? n.c1 : n.cm, (k >> 1) != 0 ? n.r1 : n.rm, n.stride,
                                 chosen.level});
    }
  }
  return quarters;
}

// The runs of the drawn quarters' boundaries, a node at a time: each side of
// a node as one run where both quarters along it are drawn, else each drawn
// quarter's own; and between two quarters of the node, the drawn one's edge
// where the other is not drawn (it is drawn finer, or not at all). Edges
// between two drawn quarters of a node meet no other quarter: no run.
std::vector<EdgeRun> BoundaryRuns(const TreeView& tree, const Selection& selection) {
  std::vector<EdgeRun> runs;
  for (const SelectedNode& chosen : selection.nodes) {
    const NodeRect n = RectOf(tree, chosen);
    const std::uint32_t c0 = n.c0, r0 = n.r0, c1 = n.c1, r1 = n.r1, cm = n.cm, rm = n.rm;
    const auto drawn = [&](std::uint32_t k) { return (chosen.quarters >> k & 1u) != 0; };
    const auto add = [&](LineKey line, std::uint32_t from, std::uint32_t to) {
      runs.push_back(EdgeRun{line, from, to, n.stride, chosen.level});
    };
    // A side along `line` spanning quarter a (from..middle) and quarter b (middle..to).
    const auto side = [&](LineKey line, std::uint32_t a, std::uint32_t b, std::uint32_t from,
                          std::uint32_t middle, std::uint32_t to) {
      if (drawn(a) && drawn(b)) {
        add(line, from, to);
        return;
      }
      if (drawn(a)) add(line, from, middle);
      if (drawn(b)) add(line, middle, to);
    };
    side(r0, 0, 1, c0, cm, c1);
    side(r1, 2, 3, c0, cm, c1);
    side(kColumnLine + c0, 0, 2, r0, rm, r1);
    side(kColumnLine + c1, 1, 3, r0, rm, r1);
    // Inside the node: quarters 0 | 1 and 2 | 3 along column cm, 0 / 2 and 1 / 3 along row rm.
    if (drawn(0) != drawn(1)) add(kColumnLine + cm, r0, rm);
    if (drawn(2) != drawn(3)) add(kColumnLine + cm, rm, r1);
    if (drawn(0) != drawn(2)) add(rm, c0, cm);
    if (drawn(1) != drawn(3)) add(rm, cm, c1);
  }
  return runs;
}

// The drawn quarters' runs and the points that split them: where two runs of
// a line overlap (quarters on either side of it), every stride point of the
// finer one within the overlap that is none of the coarser one's splits it.
// Quarters do not overlap, so that a run overlaps only runs from the other
// side of its line; the work is proportional to the runs and their points.
Seams FindSeams(const TreeView& tree, const Selection& selection) {
  Seams seams;
  // Quarters of one level meet none finer or coarser: no run is split (the
  // common case of a fine view, every leaf drawn, is had without the runs).
  const auto levels = std::minmax_element(
      selection.nodes.begin(), selection.nodes.end(),
      [](const SelectedNode& a, const SelectedNode& b) { return a.level < b.level; });
  if (selection.nodes.empty() || levels.first->level == levels.second->level) return seams;
  seams.runs = BoundaryRuns(tree, selection);
  std::vector<EdgeRun>& runs = seams.runs;
  std::sort(runs.begin(), runs.end(), [](const EdgeRun& a, const EdgeRun& b) {
    return a.line != b.line ? a.line < b.line : a.from < b.from;
  });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = i + 1;
         j < runs.size() && runs[j].line == runs[i].line && runs[j].from < runs[i].to; ++j) {
      if (runs[i].stride == runs[j].stride) continue;
      const std::size_t coarse = runs[i].stride > runs[j].stride ? i : j;
      const std::size_t fine = coarse == i ? j : i;
      const std::uint32_t step = runs[fine].stride, coarseStride = runs[coarse].stride;
      // Both ends are on the finer run's lattice: a run starts and ends on
      // multiples of its stride, which the coarser stride is a multiple of.
      const std::uint32_t low = std::max(runs[i].from, runs[j].from);
      const std::uint32_t high = std::min(runs[i].to, runs[j].to);
      for (std::uint32_t position = low; position <= high; position += step) {
        if (position % coarseStride != 0) {
          seams.splits.push_back(SplitPoint{static_cast<std::uint32_t>(coarse), position});
        }
      }
    }
  }
  // Two finer quarters meeting on a coarser run both give their shared corner.
  std::sort(seams.splits.begin(), seams.splits.end(), [](const SplitPoint& a, const SplitPoint& b) {
    return a.run != b.run ? a.run < b.run : a.position < b.position;
  });
  seams.splits.erase(std::unique(seams.splits.begin(), seams.splits.end(),
                                 [](const SplitPoint& a, const SplitPoint& b) {
                                   return a.run == b.run && a.position == b.position;
                                 }),
                     seams.splits.end());
  return seams;
}

// The triangles of a selection's quarters before any split: two a cell of
// every drawn quarter, 2 x 2H/W cells of its stride.
std::uint64_t CellTriangles(const TreeView& tree, const Selection& selection) {
  const std::uint64_t width = tree.size.cols - 1, height = tree.size.rows - 1;
  return SelectedQuarters(selection) * 2 * (2 * (2 * height / width));
}

// A grid point as the mesh's vertices are sorted and looked up: row by row.
std::uint64_t PointKey(const GridSize& size, std::uint32_t column, std::uint32_t row) {
  return std::uint64_t{row} * size.cols + column;
}

// The mesh's welded vertices and the level of the coarsest drawn quarter
// that has each as a stride point, in the grid's order; and each quarter's
// stride points' vertices, row by row from `first[q]` on for quarter q.
struct Welded {
  std::vector<std::uint64_t> keys;
  std::vector<int> levels;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> quarterVertices;
};

Welded WeldVertices(const GridSize& size, const std::vector<Quarter>& quarters) {
  struct Point {
    std::uint64_t key;
    int level;
    std::uint32_t slot;  // its place among the quarters' stride points
  };
  Welded welded;
  std::vector<Point> points;
  for (const Quarter& quarter : quarters) {
    welded.first.push_back(static_cast<std::uint32_t>(points.size()));
    for (std::uint32_t row = quarter.r0; row <= quarter.r1; row += quarter.stride) {
      for (std::uint32_t column = quarter.c0; column <= quarter.c1; column += quarter.stride) {
        points.push_back(Point{PointKey(size, column, row), quarter.level,
                               static_cast<std::uint32_t>(points.size())});
      }
    }
  }
  welded.quarterVertices.resize(points.size());
  // By key, and by level where keys are equal: the quarters come coarsest
  // first, so a stable sort by key alone keeps that order; a radix sort, 16
  // bits a pass, as far as the grid's last key needs.
  std::vector<Point> sorted(points.size());
  const std::uint64_t lastKey = PointKey(size, size.cols - 1, size.rows - 1);
  for (int shift = 0; shift == 0 || lastKey >> shift != 0; shift += 16) {
    std::vector<std::uint32_t> place(std::size_t{1} << 16, 0);
    for (const Point& point : points) ++place[(point.key >> shift) & 0xffff];
    std::uint32_t total = 0;
    for (std::uint32_t& count : place) total += std::exchange(count, total);
    for (const Point& point : points) sorted[place[(point.key >> shift) & 0xffff]++] = point;
    points.swap(sorted);
  }
  assert(std::is_sorted(points.begin(), points.end(), [](const Point& a, const Point& b) {
    return a.key != b.key ? a.key < b.key : a.level < b.level;
  }));
  for (const Point& point : points) {
    if (welded.keys.empty() || welded.keys.back() != point.key) {
      welded.keys.push_back(point.key);
      welded.levels.push_back(point.level);
    }
    welded.quarterVertices[point.slot] = static_cast<std::uint32_t>(welded.keys.size() - 1);
  }
  return welded;
}

// The index of the welded vertex at `key`, which is one.
std::uint32_t VertexAt(const Welded& welded, std::uint64_t key) {
  const auto found = std::lower_bound(welded.keys.begin(), welded.keys.end(), key);
  assert(found != welded.keys.end() && *found == key);
  return static_cast<std::uint32_t>(found - welded.keys.begin());
}

double GridHeight(const TreeView& tree, std::uint32_t column, std::uint32_t row) {
  return tree.vertices[VertexIndex(tree.size.cols, row, column)].y;
}

// The height of the grid point (column, row) morphed at `level` for `camera`
// (BuildDrawnMesh's rule).
double MorphedHeight(const TreeView& tree, const Camera& camera, const LevelRange& range,
                     std::uint32_t stride, int level, std::uint32_t column, std::uint32_t row) {
  const double h = GridHeight(tree, column, row);
  const bool oddColumn = (column / stride & 1u) != 0, oddRow = (row / stride & 1u) != 0;
  if (level == 0 || (!oddColumn && !oddRow)) return h;
  double coarser;
  if (!oddRow) {
    coarser = (GridHeight(tree, column - stride, row) + GridHeight(tree, column + stride, row)) / 2;
  } else if (!oddColumn) {
    coarser = (GridHeight(tree, column, row - stride) + GridHeight(tree, column, row + stride)) / 2;
  } else {
    coarser = (GridHeight(tree, column + stride, row - stride) +
               GridHeight(tree, column - stride, row + stride)) /
              2;
  }
  const Vec3 offset =
      Subtract(Vec3{static_cast<double>(column), h, static_cast<double>(row)}, camera.position);
  const double distance = std::sqrt(Dot(offset, offset));
  const double span = range.morphEnd - range.morphStart;
  double k =
      span > 0 ? (distance - range.morphStart) / span : (distance >= range.morphEnd ? 1.0 : 0.0);
  k = std::min(1.0, std::max(0.0, k));
  return h + (coarser - h) * k;
}

// The split points of the seams by line, as (line, position) in order, for
// looking up those strictly between two points of a line.
struct LinePoint {
  LineKey line;
  std::uint32_t position;
};

bool operator<(const LinePoint& a, const LinePoint& b) {
  return a.line != b.line ? a.line < b.line : a.position < b.position;
}

// The split points on `line` strictly between `from` and `to` (either way
// round), in order from `from` to `to`, appended to `out` as vertex indices.
void AppendSplitsBetween(const std::vector<LinePoint>& points, const Welded& welded,
                         const GridSize& size, LineKey line, std::uint32_t from, std::uint32_t to,
                         std::vector<std::uint32_t>* out) {
  const std::uint32_t low = std::min(from, to), high = std::max(from, to);
  const auto first = std::upper_bound(points.begin(), points.end(), LinePoint{line, low});
  const auto last = std::lower_bound(points.begin(), points.end(), LinePoint{line, high});
  const std::size_t start = out->size();
  for (auto point = first; point < last; ++point) {
    const bool alongRow = line < kColumnLine;
    const auto fixed = static_cast<std::uint32_t>(alongRow ? line : line - kColumnLine);
    out->push_back(VertexAt(welded, alongRow ? PointKey(size, point->position, fixed)
                                             : PointKey(size, fixed, point->position)));
  }
  if (from > to) std::reverse(out->begin() + static_cast<std::ptrdiff_t>(start), out->end());
}

// One corner of a cell's triangle: its vertex and grid point.
struct Corner {
  std::uint32_t vertex;
  std::uint32_t column, row;
};

// The line two corners of a cell share where they lie along a row or a
// column; false for the diagonal.
bool SharedLine(const Corner& a, const Corner& b, LineKey* line) {
  if (a.row == b.row)
    *line = a.row;
  else if (a.column == b.column)
    *line = kColumnLine + a.column;
  else
    return false;
  return true;
}

// Writes the triangle (a, b, c), counter-clockwise seen from above, into
// `indices` as a fan over the finer vertices that split its edges on the
// quarter's boundary (none on its diagonal, which lies inside the quarter):
// one split edge is fanned from the opposite corner; two, which share a
// corner C, from the split point X nearest C on the second over C's side up
// to the far corner V, then from V over the rest, as no three of those lie on
// one line.
void WriteFannedTriangle(const std::vector<LinePoint>& points, const Welded& welded,
                         const GridSize& size, const Quarter& quarter, const Corner (&corners)[3],
                         std::vector<std::uint32_t>* cycle, std::vector<std::uint32_t>* indices) {
  // The splits of edge e, from corners[e] to corners[e + 1].
  std::vector<std::uint32_t> edges[3];
  int split[3];
  int splitCount = 0;
  for (int e = 0; e < 3; ++e) {
    const Corner& from = corners[e];
    const Corner& to = corners[(e + 1) % 3];
    LineKey line;
    const bool onBoundary =
        SharedLine(from, to, &line) &&
        (line < kColumnLine ? from.row == quarter.r0 || from.row == quarter.r1
                            : from.column == quarter.c0 || from.column == quarter.c1);
    if (onBoundary) {
      if (line < kColumnLine) {
        AppendSplitsBetween(points, welded, size, line, from.column, to.column, &edges[e]);
      } else {
        AppendSplitsBetween(points, welded, size, line, from.row, to.row, &edges[e]);
      }
    }
    if (!edges[e].empty()) split[splitCount++] = e;
  }
  assert(splitCount <= 2);
  // The boundary from corner `first` round, counter-clockwise.
  const auto around = [&](int first) {
    cycle->clear();
    for (int i = 0; i < 3; ++i) {
      const int e = (first + i) % 3;
      cycle->push_back(corners[e].vertex);
      cycle->insert(cycle->end(), edges[e].begin(), edges[e].end());
    }
  };
  const auto fan = [&](std::uint32_t apex, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      indices->insert(indices->end(), {apex, (*cycle)[i], (*cycle)[i + 1]});
    }
  };
  if (splitCount <= 1) {
    // From the corner opposite the split edge (any corner without one).
    const int apex = splitCount == 0 ? 0 : (split[0] + 2) % 3;
    around(apex);
    fan((*cycle)[0], 1, cycle->size() - 1);
    return;
  }
  // Edges k and k + 1 are split, sharing corner k + 1 (C).
  const int k = split[1] == split[0] + 1 ? split[0] : split[1];
  around((k + 1) % 3);
  const std::size_t farCorner = 1 + edges[(k + 1) % 3].size();
  const std::uint32_t nearest = cycle->back();
  fan(nearest, 0, farCorner);
  fan((*cycle)[farCorner], farCorner + 1, cycle->size() - 1);
}

// What a mesh's triangles are built from: the drawn quarters, the coarsest
// first, their welded vertices and the seams between them.
struct MeshFrame {
  std::vector<Quarter> quarters;
  Welded welded;
  Seams seams;
};

MeshFrame FrameOf(const TreeView& tree, const Selection& selection) {
  MeshFrame frame;
  frame.quarters = DrawnQuarters(tree, selection);
  std::stable_sort(frame.quarters.begin(), frame.quarters.end(),
                   [](const Quarter& a, const Quarter& b) { return a.level < b.level; });
  frame.welded = WeldVertices(tree.size, frame.quarters);
  frame.seams = FindSeams(tree, selection);
  return frame;
}

// The frame's triangles, a level at a time, into mesh->levels.
void WriteTriangles(const GridSize& size, const MeshFrame& frame, DrawnMesh* out) {
  const std::vector<Quarter>& quarters = frame.quarters;
  const Welded& welded = frame.welded;
  const Seams& seams = frame.seams;
  DrawnMesh& mesh = *out;
  // Each quarter's cells row by row.
  std::vector<LinePoint> points;
  points.reserve(seams.splits.size());
  for (const SplitPoint& split : seams.splits) {
    points.push_back(LinePoint{seams.runs[split.run].line, split.position});
  }
  std::sort(points.begin(), points.end());
  std::vector<std::uint32_t> cycle;
  for (std::size_t q = 0; q < quarters.size(); ++q) {
    const Quarter& quarter = quarters[q];
    if (mesh.levels.empty() || mesh.levels.back().level != quarter.level) {
      mesh.levels.push_back(DrawnLevel{quarter.level, {}});
    }
    std::vector<std::uint32_t>& indices = mesh.levels.back().indices;
    const std::uint32_t s = quarter.stride;
    // The quarter's stride points' vertices, row by row, as welding found them.
    const std::uint32_t across = (quarter.c1 - quarter.c0) / s + 1;
    const std::uint32_t* quarterVertices = &welded.quarterVertices[welded.first[q]];
    for (std::uint32_t row = quarter.r0; row < quarter.r1; row += s) {
      for (std::uint32_t column = quarter.c0; column < quarter.c1; column += s) {
        const auto corner = [&](std::uint32_t c, std::uint32_t r) {
          return Corner{quarterVertices[(r - quarter.r0) / s * across + (c - quarter.c0) / s], c,
                        r};
        };
        const Corner a = corner(column, row), b = corner(column + s, row);
        const Corner d = corner(column, row + s), e = corner(column + s, row + s);
        // The grid's two triangles of a cell: (a, d, b) and (d, e, b).
        WriteFannedTriangle(points, welded, size, quarter, {a, d, b}, &cycle, &indices);
        WriteFannedTriangle(points, welded, size, quarter, {d, e, b}, &cycle, &indices);
      }
    }
  }
}

// The vertices of the frame's welded points, at `heights` (none: 0).
void PlaceVertices(const GridSize& size, const Welded& welded, const std::vector<double>* heights,
                   DrawnMesh* mesh) {
  mesh->vertices.resize(welded.keys.size());
  for (std::size_t v = 0; v < welded.keys.size(); ++v) {
    mesh->vertices[v] = DrawnVertex{static_cast<std::uint32_t>(welded.keys[v] % size.cols),
                                    static_cast<std::uint32_t>(welded.keys[v] / size.cols),
                                    heights != nullptr ? (*heights)[v] : 0};
  }
}

}  // namespace

bool MeshTakesGrid(const GridSize& size) {
  const std::uint64_t width = size.cols - 1, height = size.rows - 1;
  return height == 0 || (4 * height % width == 0 && 4 * height / width % 2 == 0);
}

std::uint64_t CountDrawnTriangles(const TreeView& tree, const Selection& selection) {
  assert(MeshTakesGrid(tree.size));
  if (tree.size.rows == 1) return 0;
  // Every split point of a run adds a triangle to the fan of its cell.
  return CellTriangles(tree, selection) + FindSeams(tree, selection).splits.size();
}

DrawnMesh BuildDrawnTriangles(const TreeView& tree, const Selection& selection) {
  assert(MeshTakesGrid(tree.size));
  DrawnMesh mesh;
  if (tree.size.rows == 1) return mesh;
  const MeshFrame frame = FrameOf(tree, selection);
  PlaceVertices(tree.size, frame.welded, nullptr, &mesh);
  WriteTriangles(tree.size, frame, &mesh);
  return mesh;
}

DrawnMesh BuildDrawnMesh(const TreeView& tree, const Camera& camera, const Selection& selection) {
  assert(MeshTakesGrid(tree.size));
  DrawnMesh mesh;
  if (tree.size.rows == 1) return mesh;
  const GridSize size = tree.size;
  const std::uint32_t depth = TreeDepth(size);
  const MeshFrame frame = FrameOf(tree, selection);
  const Welded& welded = frame.welded;
  const Seams& seams = frame.seams;

  // Each vertex morphed at its coarsest level, then stitched from the coarsest run down.
  std::vector<double> heights(welded.keys.size());
  for (std::size_t v = 0; v < welded.keys.size(); ++v) {
    const auto column = static_cast<std::uint32_t>(welded.keys[v] % size.cols);
    const auto row = static_cast<std::uint32_t>(welded.keys[v] / size.cols);
    const int level = welded.levels[v];
    heights[v] = MorphedHeight(tree, camera, selection.ranges[static_cast<std::size_t>(level)],
                               std::uint32_t{1} << (depth - static_cast<std::uint32_t>(level)),
                               level, column, row);
  }
  std::vector<SplitPoint> byLevel = seams.splits;
  std::stable_sort(byLevel.begin(), byLevel.end(), [&](const SplitPoint& a, const SplitPoint& b) {
    return seams.runs[a.run].level < seams.runs[b.run].level;
  });
  const auto pointOf = [&](LineKey line, std::uint32_t position) {
    return line < kColumnLine
               ? PointKey(size, position, static_cast<std::uint32_t>(line))
               : PointKey(size, static_cast<std::uint32_t>(line - kColumnLine), position);
  };
  for (const SplitPoint& split : byLevel) {
    const EdgeRun& run = seams.runs[split.run];
    // The ends of the run's segment around the point: its stride points either side.
    const std::uint32_t start = split.position / run.stride * run.stride;
    const double a = heights[VertexAt(welded, pointOf(run.line, start))];
    const double b = heights[VertexAt(welded, pointOf(run.line, start + run.stride))];
    const double along = static_cast<double>(split.position - start) / run.stride;
    heights[VertexAt(welded, pointOf(run.line, split.position))] = a + (b - a) * along;
  }
  PlaceVertices(size, welded, &heights, &mesh);
  WriteTriangles(size, frame, &mesh);

  // Normals: each triangle's cross product (twice its area along its normal)
  // added to its corners, from the positions as float32 holds them.
  std::vector<Vec3> sums(mesh.vertices.size(), Vec3{0, 0, 0});
  const auto position = [&](std::uint32_t v) {
    const DrawnVertex& vertex = mesh.vertices[v];
    return Vec3{static_cast<float>(vertex.column), static_cast<float>(vertex.height),
                static_cast<float>(vertex.row)};
  };
  for (const DrawnLevel& level : mesh.levels) {
    for (std::size_t t = 0; t < level.indices.size(); t += 3) {
      const std::uint32_t* corner = &level.indices[t];
      const Vec3 p0 = position(corner[0]);
      const Vec3 normal =
          Cross(Subtract(position(corner[1]), p0), Subtract(position(corner[2]), p0));
      for (int i = 0; i < 3; ++i) sums[corner[i]] = Add(sums[corner[i]], normal);
    }
  }
  mesh.normals.reserve(3 * sums.size());
  for (const Vec3& sum : sums) {
    // Every vertex is a corner of a triangle, whose normal points up (y > 0).
    assert(sum.y > 0);
    const Vec3 unit = Normalise(sum);
    mesh.normals.insert(mesh.normals.end(), {unit.x, unit.y, unit.z});
  }
  return mesh;
}
