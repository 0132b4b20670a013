#include "quadtree/tree_validate.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "quadtree/quadtree.h"

namespace {

bool SameVertex(const Vertex& a, const Vertex& b) {
  return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

// Grid position of a corner, from the vertex it was copied from.
struct Point {
  std::int64_t column;
  std::int64_t row;
};

// A coordinate that names one of `count` grid lines: a whole number from 0 to
// count - 1. Checked before any conversion, which is undefined for NaN and
// for values beyond an integer's range.
bool IsGridLine(float value, std::uint32_t count) {
  return value >= 0 && static_cast<double>(value) <= count - 1.0 && std::trunc(value) == value;
}

// The grid point of a vertex whose x and z are grid lines.
Point LocatePoint(const Vertex& v) {
  return Point{static_cast<std::int64_t>(v.x), static_cast<std::int64_t>(v.z)};
}

// The grid points of `node`'s four corners, in `points`. Returns false, with
// the fault said on `fault`, when a corner's x or z is no grid line.
bool FindCorners(const QuadNode& node, std::uint32_t id, const GridSize& size, Point points[4],
                 std::ostringstream& fault) {
  for (int i = 0; i < 4; ++i) {
    const Vertex& v = node.corners[i];
    if (!IsGridLine(v.x, size.cols) || !IsGridLine(v.z, size.rows)) {
      fault << "node " << id << " corner " << i << " lies off the grid (x " << v.x << ", z " << v.z
            << ")";
      return false;
    }
    points[i] = LocatePoint(v);
  }
  return true;
}

// The lowest and highest y of the grid points from `lo` to `hi`, both
// included, from the first point on (as ComputeHeightBounds reads them).
HeightBounds BoundPoints(const TreeView& tree, const Point& lo, const Point& hi) {
  const std::uint32_t cols = tree.size.cols;
  const float first = tree.vertices[lo.row * cols + lo.column].y;
  HeightBounds bounds{first, first};
  for (std::int64_t row = lo.row; row <= hi.row; ++row) {
    for (std::int64_t column = lo.column; column <= hi.column; ++column) {
      const float y = tree.vertices[row * cols + column].y;
      Widen(&bounds, HeightBounds{y, y});
    }
  }
  return bounds;
}

// Checks the bounds of a tree whose structure is valid. A node's
// children have higher ids than it (pre-order), so going down the ids checks
// them before it: the fault said is the deepest.
std::string CheckHeightBounds(const TreeView& tree) {
  std::ostringstream fault;
  for (std::uint32_t id = tree.nodeCount; id-- > 0;) {
    const QuadNode& node = tree.nodes[id];
    const HeightBounds& stored = tree.bounds[id];
    if (std::isnan(stored.lowest) || std::isnan(stored.highest)) {
      fault << "node " << id << " has a NaN height bound (" << stored.lowest << " to "
            << stored.highest << ")";
      return fault.str();
    }
    HeightBounds expected;
    const char* from;
    if (node.hasChildren == 0) {
      // Its corners are grid points: the structure is checked first.
      expected = BoundPoints(tree, LocatePoint(node.corners[0]), LocatePoint(node.corners[3]));
      from = "its grid points";
    } else {
      expected = tree.bounds[node.children[0]];
      for (std::uint32_t i = 1; i < kBranching; ++i) {
        const HeightBounds& child = tree.bounds[node.children[i]];
        Widen(&expected, child);
      }
      from = "its four children";
    }
    if (stored.lowest != expected.lowest || stored.highest != expected.highest) {
      fault << "node " << id << " has heights " << stored.lowest << " to " << stored.highest
            << ", but " << from << " span " << expected.lowest << " to " << expected.highest;
      return fault.str();
    }
  }
  return fault.str();
}

// Checks the four children of the subdivided `node` (record `id`, its
// corners at grid points lo and hi, `width` cells wide): pre-order ids, each
// child new (not in `reached`), within the tree, its parent `id` and its
// rectangle the quarter its place says. Marks each in `reached` and adds it
// to `pending`. Returns false, with the fault said on `fault`, at the first
// that is not so.
bool CheckQuarters(const TreeView& tree, std::uint32_t id, const QuadNode& node, const Point& lo,
                   const Point& hi, std::int64_t width, std::vector<bool>& reached,
                   std::vector<std::uint32_t>& pending, std::ostringstream& fault) {
  const std::uint32_t nodeCount = tree.nodeCount;
  const GridSize& size = tree.size;
  // Pre-order: a node's first child takes the next id.
  if (node.children[0] != static_cast<std::int32_t>(id + 1)) {
    fault << "node " << id << " has first child " << node.children[0];
    return false;
  }
  // The quarters in order low x/low z, high x/low z, low x/high z, high x/high z.
  const std::int64_t midColumn = lo.column + width / 2;
  const std::int64_t midRow = lo.row + (hi.row - lo.row) / 2;
  const Point quarterLo[4] = {lo, {midColumn, lo.row}, {lo.column, midRow}, {midColumn, midRow}};
  const Point quarterHi[4] = {{midColumn, midRow}, {hi.column, midRow}, {midColumn, hi.row}, hi};
  for (int i = 0; i < 4; ++i) {
    const std::int32_t child = node.children[i];
    if (child <= 0 || static_cast<std::uint32_t>(child) >= nodeCount || reached[child]) {
      fault << "node " << id << " child " << i << " has id " << child;
      return false;
    }
    const QuadNode& c = tree.nodes[child];
    Point childPoints[4];
    if (!FindCorners(c, static_cast<std::uint32_t>(child), size, childPoints, fault)) {
      return false;
    }
    const Point cLo = childPoints[0];
    const Point cHi = childPoints[3];
    if (c.parentId != static_cast<std::int32_t>(id) || cLo.column != quarterLo[i].column ||
        cLo.row != quarterLo[i].row || cHi.column != quarterHi[i].column ||
        cHi.row != quarterHi[i].row) {
      fault << "node " << child << " is not quarter " << i << " of its parent " << id;
      return false;
    }
    reached[child] = true;
    pending.push_back(static_cast<std::uint32_t>(child));
  }
  return true;
}

}  // namespace

std::string ValidateTree(const TreeView& tree, std::uint32_t lastId) {
  const std::uint32_t nodeCount = tree.nodeCount;
  const GridSize& size = tree.size;
  std::ostringstream fault;
  if (lastId != nodeCount - 1) {
    fault << "the last id given out is " << lastId << ", expected " << nodeCount - 1;
    return fault.str();
  }
  std::vector<bool> reached(nodeCount, false);
  std::vector<std::uint32_t> pending{0};
  reached[0] = true;
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    const QuadNode& node = tree.nodes[id];
    if (node.id != id) {
      fault << "record " << id << " holds id " << node.id;
      return fault.str();
    }
    Point points[4];
    if (!FindCorners(node, id, size, points, fault)) return fault.str();
    const Point lo = points[0];
    const Point hi = points[3];
    if (id == 0 &&
        (lo.column != 0 || lo.row != 0 || hi.column != size.cols - 1 || hi.row != size.rows - 1)) {
      fault << "the root spans columns " << lo.column << " to " << hi.column << " and rows "
            << lo.row << " to " << hi.row << ", not the whole grid";
      return fault.str();
    }
    const std::int64_t width = hi.column - lo.column;
    // The corners must be the grid's vertices at the rectangle's four corners.
    const Point expected[4] = {lo, {hi.column, lo.row}, {lo.column, hi.row}, hi};
    for (int i = 0; i < 4; ++i) {
      const Point p = points[i];
      if (p.column != expected[i].column || p.row != expected[i].row ||
          !SameVertex(node.corners[i], tree.vertices[p.row * size.cols + p.column])) {
        fault << "node " << id << " corner " << i << " is not its rectangle's corner vertex";
        return fault.str();
      }
    }
    if (node.hasChildren == 0) {
      if (width != kLeafWidth) {
        fault << "leaf " << id << " is " << width << " cells wide";
        return fault.str();
      }
      continue;
    }
    if (node.hasChildren != 1 || width <= kLeafWidth) {
      fault << "node " << id << " has hasChildren " << node.hasChildren << " at width " << width;
      return fault.str();
    }
    if (!CheckQuarters(tree, id, node, lo, hi, width, reached, pending, fault)) {
      return fault.str();
    }
  }
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    if (!reached[id]) {
      fault << "node " << id << " is not reached from the root";
      return fault.str();
    }
  }
  if (tree.nodes[0].parentId != 0) {
    fault << "the root's parentId is " << tree.nodes[0].parentId;
    return fault.str();
  }
  return tree.bounds == nullptr ? std::string() : CheckHeightBounds(tree);
}
