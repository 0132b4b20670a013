// The tree as a table, and the camera's selection as one, for the engines
// that take it from here.
#include "export/node_table.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <ostream>
#include <vector>

#include "export/shortest_number.h"
#include "quadtree/tree_size.h"

namespace {

// The most characters a row of either table takes: 15 numbers of at most 24 characters each
// (a double's shortest form) and their commas.
constexpr std::size_t kRowLength = 15 * 25 + 1;

// The rows gathered before they are written: some 1,500 of them.
constexpr std::size_t kBlockLength = std::size_t{1} << 16;

// Writes `value` shortest (WriteShortest), then `after`, before `end`.
template <typename Number>
char* Put(char* at, char* end, Number value, char after) {
  // The last byte is kept for `after`.
  char* const written = WriteShortest(at, end - 1, value);
  *written = after;
  return written + 1;
}

// Writes a stored float as Put does. A whole number below 100000 is written
// as the integer it is, the quick way: its shortest form has no point and no
// exponent (from 100000 on, "1e+05" can be shorter), and -0 becomes 0.
char* PutFloat(char* at, char* end, float value, char after) {
  if (value >= 0.0f && value < 100000.0f) {
    const auto whole = static_cast<std::uint32_t>(value);
    if (static_cast<float>(whole) == value) return Put(at, end, whole, after);
  } else if (value > -100000.0f && value < 0.0f) {
    const auto whole = static_cast<std::int32_t>(value);
    if (static_cast<float>(whole) == value) return Put(at, end, whole, after);
  }
  return Put(at, end, value, after);
}

// The nodes `selection` draws, in id order.
std::vector<SelectedNode> DrawnInIdOrder(const Selection& selection) {
  std::vector<SelectedNode> drawn = selection.nodes;
  std::sort(drawn.begin(), drawn.end(),
            [](const SelectedNode& a, const SelectedNode& b) { return a.id < b.id; });
  return drawn;
}

}  // namespace

void WriteNodeTable(std::ostream& out, const TreeView& tree, const CameraOutcome* outcome,
                    const TileErrors* tileErrors) {
  const Camera* const camera = outcome != nullptr ? &outcome->camera : nullptr;
  const Selection* const selection = outcome != nullptr ? &outcome->selection : nullptr;
  out << "id,parent,level,x0,z0,x1,z1,lowest,highest";
  if (camera != nullptr) out << ",distance,quarters,lod_range,morph_start,morph_end";
  if (tileErrors != nullptr) out << ",geometric_error";
  out << '\n';
  // The drawn quarters in id order, to be met as the rows go.
  const std::vector<SelectedNode> drawn =
      selection != nullptr ? DrawnInIdOrder(*selection) : std::vector<SelectedNode>();
  auto next = drawn.begin();
  // Rows are gathered in a block of their own and written a block at a time.
  char block[kBlockLength];
  char* row = block;
  for (std::uint32_t id = 0; id < tree.nodeCount; ++id) {
    if (block + sizeof block - row < static_cast<std::ptrdiff_t>(kRowLength)) {
      out.write(block, row - block);
      row = block;
    }
    char* const end = row + kRowLength;
    const QuadNode& node = tree.nodes[id];
    const std::uint32_t level = NodeLevel(tree.size, node);
    const HeightBounds heights = tree.bounds != nullptr ? tree.bounds[id] : HeightBounds{0, 0};
    char* at = Put(row, end, id, ',');
    at = id == 0 ? Put(at, end, -1, ',')
                 : Put(at, end, static_cast<std::uint32_t>(node.parentId), ',');
    at = Put(at, end, level, ',');
    at = PutFloat(at, end, node.corners[0].x, ',');
    at = PutFloat(at, end, node.corners[0].z, ',');
    at = PutFloat(at, end, node.corners[3].x, ',');
    at = PutFloat(at, end, node.corners[3].z, ',');
    at = PutFloat(at, end, heights.lowest, ',');
    const char last = tileErrors != nullptr ? ',' : '\n';
    at = PutFloat(at, end, heights.highest, camera != nullptr ? ',' : last);
    if (camera != nullptr) {
      int quarters = 0;
      if (next != drawn.end() && next->id == id) quarters = (next++)->quarters;
      const LevelRange& range = selection->ranges[static_cast<std::size_t>(level)];
      at = Put(at, end, NodeDistance(tree, *camera, id), ',');
      at = Put(at, end, quarters, ',');
      at = Put(at, end, range.range, ',');
      at = Put(at, end, range.morphStart, ',');
      at = Put(at, end, range.morphEnd, last);
    }
    if (tileErrors != nullptr) {
      double error;
      if (NodeTileError(tree, *tileErrors, id, &error))
        at = Put(at, end, error, '\n');
      else
        *at++ = '\n';
    }
    row = at;
  }
  out.write(block, row - block);
}

void WriteSelectedNodes(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome) {
  out << "id,level,x0,z0,x1,z1,quarters,stride,lowest,highest,distance,lod_range,morph_start,"
         "morph_end\n";
  // Rows are gathered and written as the node table's are.
  char block[kBlockLength];
  char* row = block;
  for (const SelectedNode& selected : DrawnInIdOrder(outcome.selection)) {
    if (block + sizeof block - row < static_cast<std::ptrdiff_t>(kRowLength)) {
      out.write(block, row - block);
      row = block;
    }
    char* const end = row + kRowLength;
    const std::uint32_t id = selected.id;
    assert(id < tree.nodeCount);
    const QuadNode& node = tree.nodes[id];
    const std::uint32_t level = NodeLevel(tree.size, node);
    assert(level == selected.level && selected.quarters != 0);
    const HeightBounds heights = tree.bounds != nullptr ? tree.bounds[id] : HeightBounds{0, 0};
    const LevelRange& range = outcome.selection.ranges[static_cast<std::size_t>(level)];
    char* at = Put(row, end, id, ',');
    at = Put(at, end, level, ',');
    at = PutFloat(at, end, node.corners[0].x, ',');
    at = PutFloat(at, end, node.corners[0].z, ',');
    at = PutFloat(at, end, node.corners[3].x, ',');
    at = PutFloat(at, end, node.corners[3].z, ',');
    at = Put(at, end, static_cast<int>(selected.quarters), ',');
    at = Put(at, end, PatchOf(tree.size, level).stride, ',');
    at = PutFloat(at, end, heights.lowest, ',');
    at = PutFloat(at, end, heights.highest, ',');
    at = Put(at, end, NodeDistance(tree, outcome.camera, id), ',');
    at = Put(at, end, range.range, ',');
    at = Put(at, end, range.morphStart, ',');
    at = Put(at, end, range.morphEnd, '\n');
    row = at;
  }
  out.write(block, row - block);
}
