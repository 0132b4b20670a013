#include "quadtree/tree_validate.h"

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

Point PointOf(const Vertex& v) {
  return Point{static_cast<std::int64_t>(v.x), static_cast<std::int64_t>(v.z)};
}

}  // namespace

std::string ValidateTree(std::uint32_t nodeCount, std::uint32_t cols) {
  std::ostringstream fault;
  if (nextNodeId != nodeCount - 1) {
    fault << "nextNodeId is " << nextNodeId << ", expected " << nodeCount - 1;
    return fault.str();
  }
  std::vector<bool> reached(nodeCount, false);
  std::vector<std::uint32_t> pending{0};
  reached[0] = true;
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    const QuadNode& node = nodeStore[id];
    if (node.id != id) {
      fault << "record " << id << " holds id " << node.id;
      return fault.str();
    }
    const Point lo = PointOf(node.corners[0]);
    const Point hi = PointOf(node.corners[3]);
    const std::int64_t width = hi.column - lo.column;
    // The corners must be the grid's vertices at the rectangle's four corners.
    const Point expected[4] = {lo, {hi.column, lo.row}, {lo.column, hi.row}, hi};
    for (int i = 0; i < 4; ++i) {
      const Point p = PointOf(node.corners[i]);
      const std::int64_t index = p.row * cols + p.column;
      if (p.column != expected[i].column || p.row != expected[i].row ||
          !SameVertex(node.corners[i], vertexArray[index])) {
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
    // Pre-order: a node's first child takes the next id.
    if (node.children[0] != static_cast<std::int32_t>(id + 1)) {
      fault << "node " << id << " has first child " << node.children[0];
      return fault.str();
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
        return fault.str();
      }
      const QuadNode& c = nodeStore[child];
      const Point cLo = PointOf(c.corners[0]);
      const Point cHi = PointOf(c.corners[3]);
      if (c.parentId != static_cast<std::int32_t>(id) || cLo.column != quarterLo[i].column ||
          cLo.row != quarterLo[i].row || cHi.column != quarterHi[i].column ||
          cHi.row != quarterHi[i].row) {
        fault << "node " << child << " is not quarter " << i << " of its parent " << id;
        return fault.str();
      }
      reached[child] = true;
      pending.push_back(static_cast<std::uint32_t>(child));
    }
  }
  for (std::uint32_t id = 0; id < nodeCount; ++id) {
    if (!reached[id]) {
      fault << "node " << id << " is not reached from the root";
      return fault.str();
    }
  }
  if (nodeStore[0].parentId != 0) {
    fault << "the root's parentId is " << nodeStore[0].parentId;
  }
  return fault.str();
}
