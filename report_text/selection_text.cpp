// The selection's lines, after the size line of a run with a camera.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pick/pick.h"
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

// The largest view distance that --view-distance takes.
constexpr double kLongestViewDistance = 1e9;

// A view distance from which on no selected node can reach beyond the morph
// start of the level above it, whatever the camera. A node drawn at level l
// lies within l's range r(l) of the camera, so its farthest corner lies within
// r(l) plus its box's diagonal; every range and morph start is the view
// distance D times its value for D = 1, while the boxes do not change, so
// D >= diagonal / (morphStart(l - 1) - r(l)) at D = 1, for every node below
// the root, keeps them all clear. One pass over the nodes; the bound is
// rounded up to 3 significant digits, so that it reads short and still holds.
double SeamFreeViewDistance(const TreeView& tree, int deepest) {
  const std::vector<LevelRange> unit = LevelRanges(1, deepest);
  const double rootWidth =
      static_cast<double>(tree.nodes[0].corners[3].x) - tree.nodes[0].corners[0].x;
  double distance = 0;
  for (std::uint32_t id = 1; id < tree.nodeCount; ++id) {
    const QuadNode& node = tree.nodes[id];
    const double across = static_cast<double>(node.corners[3].x) - node.corners[0].x;
    const double down = static_cast<double>(node.corners[3].z) - node.corners[0].z;
    const double height = tree.bounds != nullptr ? static_cast<double>(tree.bounds[id].highest) -
                                                       static_cast<double>(tree.bounds[id].lowest)
                                                 : 0.0;
    // Each level halves the root's width, a power of two.
    const auto level = static_cast<std::size_t>(std::ilogb(rootWidth / across));
    assert(level >= 1 && level < unit.size());
    const double gap = unit[level - 1].morphStart - unit[level].range;
    assert(gap > 0);
    // hypot: heights scaled towards a float's limit would overflow a square.
    distance = std::max(distance, std::hypot(std::hypot(across, down), height) / gap);
  }
  // A margin far above the rounding of the ranges, then up to 3 digits.
  distance *= 1 + 1e-9;
  const double step = std::pow(10.0, std::floor(std::log10(distance)) - 2);
  return std::ceil(distance / step) * step;
}

}  // namespace

std::vector<std::string> ComposeViewSentences(const TreeView& tree, const Camera& camera,
                                              const Selection& selection) {
  const char* looking = !LooksVertically(camera) ? ", looking at "
                        : camera.forward.y < 0   ? ", looking straight down at "
                                                 : ", looking straight up at ";
  std::vector<std::string> sentences;
  std::ostringstream sentence;
  const auto end = [&] {
    sentences.push_back(sentence.str());
    sentence.str(std::string());
  };
  sentence << "Camera at " << camera.position << looking << camera.lookAt << '.';
  end();
  sentence << "Fields of view: " << Number{camera.verticalFov} << " degrees vertical, "
           << Number{camera.horizontalFov} << " horizontal (viewport " << camera.viewportWidth
           << 'x' << camera.viewportHeight << "); view distance " << Number{camera.viewDistance}
           << '.';
  end();
  sentence << "Selected " << FormatCount(selection.nodes.size(), "node", "nodes") << ": "
           << FormatCount(SelectedQuarters(selection), "quarter", "quarters") << ", "
           << FormatCount(SelectedTriangles(tree, selection), "triangle", "triangles")
           << "; visited " << selection.visited << ", culled " << selection.culled << '.';
  end();
  if (selection.rootCulled) {
    sentences.emplace_back("Nothing is selected: the whole grid lies outside the view.");
  } else if (selection.rootOutOfRange) {
    sentences.emplace_back("Nothing is selected: the whole grid lies beyond the view distance.");
  } else if (selection.nodes.empty()) {
    sentences.emplace_back(
        "Nothing is selected: the land within the view distance lies outside the view.");
  }
  return sentences;
}

// The camera is read by an assertion alone.
std::vector<std::string> ComposeLookSentences(const TreeView& tree,
                                              [[maybe_unused]] const Camera& camera,
                                              const Selection& selection, const LandPick& pick) {
  std::vector<std::string> sentences;
  std::ostringstream sentence;
  if (pick.hit) {
    sentence << "Looking at the land at " << pick.point << ": cell " << pick.column << ','
             << pick.row << " (its lowest column and row), in leaf " << pick.leaf << '.';
  } else {
    sentence << "The line of sight meets no land within the grid.";
  }
  sentences.push_back(sentence.str());
  if (selection.seam) {
    // A seam needs a level below the root, and cannot arise from the bound on.
    const int deepest = static_cast<int>(selection.ranges.size()) - 1;
    const double seamFree = SeamFreeViewDistance(tree, deepest);
    assert(camera.viewDistance < seamFree);
    sentence.str(std::string());
    sentence << "Warning: node " << selection.seamId
             << " reaches beyond where the level above it starts to morph, so neighbours may "
                "differ by more than one level there and show seams";
    // Beyond what --view-distance takes, only over heights far beyond the grid's size.
    if (seamFree <= kLongestViewDistance) {
      sentence << "; a view distance of " << Number{seamFree} << " or more avoids them";
    }
    sentence << '.';
    sentences.push_back(sentence.str());
  }
  return sentences;
}

void PrintSelection(std::ostream& out, const TreeView& tree, const Camera& camera,
                    const Selection& selection) {
  for (const std::string& sentence : ComposeViewSentences(tree, camera, selection)) {
    out << sentence << '\n';
  }
  std::vector<std::uint64_t> byLevel(selection.ranges.size(), 0);
  for (const SelectedNode& node : selection.nodes) ++byLevel[node.level];
  for (std::size_t level = 0; level < byLevel.size(); ++level) {
    if (byLevel[level] == 0) continue;
    const LevelRange& range = selection.ranges[level];
    out << "Level " << level << ": " << FormatCount(byLevel[level], "node", "nodes") << ", range "
        << Number{range.range} << ", morph from " << Number{range.morphStart} << " to "
        << Number{range.morphEnd} << ".\n";
  }
  for (const std::string& sentence :
       ComposeLookSentences(tree, camera, selection, PickLand(tree, camera))) {
    out << sentence << '\n';
  }
}
