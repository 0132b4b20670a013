// The selection's lines, after the size line of a run with a camera.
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

const char* Plural(std::uint64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

}  // namespace

void PrintSelection(std::ostream& out, const TreeView& tree, const Camera& camera,
                    const Selection& selection) {
  const char* looking = !LooksVertically(camera) ? ", looking at "
                        : camera.forward.y < 0   ? ", looking straight down at "
                                                 : ", looking straight up at ";
  out << "Camera at " << camera.position << looking << camera.lookAt << ".\n"
      << "Fields of view: " << Number{camera.verticalFov} << " degrees vertical, "
      << Number{camera.horizontalFov} << " horizontal (viewport " << camera.viewportWidth << 'x'
      << camera.viewportHeight << "); view distance " << Number{camera.viewDistance} << ".\n";
  const std::uint64_t selected = selection.nodes.size();
  out << "Selected " << selected << Plural(selected, " node", " nodes") << ": "
      << SelectedQuarters(selection) << " quarters, " << SelectedTriangles(tree, selection)
      << " triangles; visited " << selection.visited << ", culled " << selection.culled << ".\n";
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
    out << "Level " << level << ": " << byLevel[level] << Plural(byLevel[level], " node", " nodes")
        << ", range " << Number{range.range} << ", morph from " << Number{range.morphStart}
        << " to " << Number{range.morphEnd} << ".\n";
  }
  const LandPick pick = PickLand(tree, camera);
  if (pick.hit) {
    out << "Looking at the land at " << pick.point << ": cell " << pick.column << ',' << pick.row
        << " (its lowest column and row), in leaf " << pick.leaf << ".\n";
  } else {
    out << "The line of sight meets no land within the grid.\n";
  }
  if (selection.seam) {
    out << "Warning: node " << selection.seamId
        << " reaches beyond where the level above it starts to morph, so neighbours may "
           "differ by more than one level there and show seams; a shorter view distance or "
           "a camera higher over the land avoids them.\n";
  }
}
