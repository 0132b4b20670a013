// The selection's lines, after the size line of a run with a camera.
#include <cstdint>
#include <ostream>
#include <vector>

#include "report_text/report_text.h"

namespace {

// A computed number as the report writes it: 6 significant digits, -0 as 0.
struct Number {
  double value;
};

std::ostream& operator<<(std::ostream& out, Number number) {
  PrintReportNumber(out, number.value);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Vec3& point) {
  return out << Number{point.x} << ',' << Number{point.y} << ',' << Number{point.z};
}

// A count and its noun, as every count of the report is written: "1 node",
// "0 nodes", "2 quarters".
struct Counted {
  std::uint64_t count;
  const char* one;
  const char* many;
};

std::ostream& operator<<(std::ostream& out, Counted counted) {
  return out << counted.count << ' ' << (counted.count == 1 ? counted.one : counted.many);
}

// The largest view distance that --view-distance takes.
constexpr double kLongestViewDistance = 1e9;

}  // namespace

void PrintSelection(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome) {
  const Camera& camera = outcome.camera;
  const Selection& selection = outcome.selection;
  const char* looking = !LooksVertically(camera) ? ", looking at "
                        : camera.forward.y < 0   ? ", looking straight down at "
                                                 : ", looking straight up at ";
  out << "Camera at " << camera.position << looking << camera.lookAt << ".\n"
      << "Fields of view: " << Number{camera.verticalFov} << " degrees vertical, "
      << Number{camera.horizontalFov} << " horizontal (viewport " << camera.viewportWidth << 'x'
      << camera.viewportHeight << "); view distance " << Number{camera.viewDistance} << ".\n";
  const std::uint64_t selected = selection.nodes.size();
  out << "Selected " << Counted{selected, "node", "nodes"} << ": "
      << Counted{SelectedQuarters(selection), "quarter", "quarters"} << ", "
      << Counted{SelectedTriangles(tree, selection), "triangle", "triangles"} << "; visited "
      << selection.visited << ", culled " << selection.culled << ".\n";
  if (selection.rootCulled) {
    out << "Nothing is selected: the whole grid lies outside the view.\n";
  } else if (selection.rootOutOfRange) {
    out << "Nothing is selected: the whole grid lies beyond the view distance.\n";
  } else if (selection.nodes.empty()) {
    out << "Nothing is selected: the land within the view distance lies outside the view.\n";
  }
  std::vector<std::uint64_t> byLevel(selection.ranges.size(), 0);
  for (const SelectedNode& node : selection.nodes) ++byLevel[node.level];
  for (std::size_t level = 0; level < byLevel.size(); ++level) {
    if (byLevel[level] == 0) continue;
    const LevelRange& range = selection.ranges[level];
    out << "Level " << level << ": " << Counted{byLevel[level], "node", "nodes"} << ", range "
        << Number{range.range} << ", morph from " << Number{range.morphStart} << " to "
        << Number{range.morphEnd} << ".\n";
  }
  const LandPick& pick = outcome.pick;
  if (pick.hit) {
    out << "Looking at the land at " << pick.point << ": cell " << pick.column << ',' << pick.row
        << " (its lowest column and row), in leaf " << pick.leaf << ".\n";
  } else {
    out << "The line of sight meets no land within the grid.\n";
  }
  if (selection.seam) {
    const double seamFree = outcome.seamFreeViewDistance;
    out << "Warning: node " << selection.seamId
        << " reaches beyond where the level above it starts to morph, so neighbours may "
           "differ by more than one level there and show seams";
    // Beyond what --view-distance takes, only over heights far beyond the grid's size.
    if (seamFree <= kLongestViewDistance) {
      out << "; a view distance of " << Number{seamFree} << " or more avoids them";
    }
    out << ".\n";
  }
}
