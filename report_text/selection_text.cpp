// The selection's lines, after the size line of a run with a camera.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "report_text/report_text.h"

namespace {

// A computed number as the report writes it: 6 significant digits, -0 as 0.
struct Number {
  // Must be finite: FormatDouble, which the printing ends up in, asserts it.
  double value;
};

// Since `value` is a double, this picks the PrintReportNumber overload that turns -0 into 0; the
// float one keeps the sign. The stream's own precision plays no part: 1234567 comes out as
// 1.23457e+06.
std::ostream& operator<<(std::ostream& out, Number number) {
  PrintReportNumber(out, number.value);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Vec3& point) {
  return out << Number{point.x} << ',' << Number{point.y} << ',' << Number{point.z};
}

// The largest view distance that --view-distance takes.
constexpr double kLongestViewDistance = 1e9;

}  // namespace

std::vector<std::string> ComposeViewSentences(const TreeView& tree, const CameraOutcome& outcome) {
  const Camera& camera = outcome.camera;
  const Selection& selection = outcome.selection;
  // The sign of forward.y decides only once the view is known to be vertical; a slanting view that
  // also points downwards keeps the plain "looking at".
  const char* looking = !LooksVertically(camera) ? ", looking at "
                        : camera.forward.y < 0   ? ", looking straight down at "
                                                 : ", looking straight up at ";
  std::vector<std::string> sentences;
  std::ostringstream sentence;
  // Stores the sentence built so far and empties the stream for the next one; without the reset
  // each sentence would start with all those before it.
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
  // At most one reason is given, so the result holds three or four sentences. The root's two flags
  // come first because they explain an empty selection more exactly than the last branch, which is
  // left for a root that was neither culled nor out of range.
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

std::vector<std::string> ComposeLookSentences(const CameraOutcome& outcome) {
  const LandPick& pick = outcome.pick;
  const Selection& selection = outcome.selection;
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
    const SeamAdvice& advice = outcome.seamAdvice;
    // Drops the sentence about the land, already stored, so that the warning starts afresh.
    sentence.str(std::string());
    sentence << "Warning: node " << selection.seamId
             << " reaches beyond where the level above it starts to morph, so neighbours may "
                "differ by more than one level there and show seams";
    // Beyond what --view-distance takes, only over heights far beyond the grid's size.
    if (advice.viewDistance <= kLongestViewDistance) {
      sentence << "; ";
      // A cellPixels of 0 leaves the option out: with a viewDistance of 500 the advice reads "; a
      // view distance of 500 or more avoids them", and with cellPixels 4 it starts ";
      // --cell-pixels 4 or fewer with".
      if (advice.cellPixels != 0) {
        sentence << "--cell-pixels " << Number{advice.cellPixels} << " or fewer with ";
      }
      sentence << "a view distance of " << Number{advice.viewDistance} << " or more avoids them";
    }
    // The full stop waits until here so that the warning ends properly with or without the advice.
    sentence << '.';
    sentences.push_back(sentence.str());
  }
  return sentences;
}

void PrintSelection(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome) {
  const Selection& selection = outcome.selection;
  for (const std::string& sentence : ComposeViewSentences(tree, outcome)) {
    out << sentence << '\n';
  }
  // One counter for each entry of `ranges`, so every selected node's level must be below
  // ranges.size(); the indexing is unchecked.
  std::vector<std::uint64_t> byLevel(selection.ranges.size(), 0);
  for (const SelectedNode& node : selection.nodes) ++byLevel[node.level];
  for (std::size_t level = 0; level < byLevel.size(); ++level) {
    // Counts of {1, 0, 0, 2} give lines for levels 0 and 3 only.
    if (byLevel[level] == 0) continue;
    const LevelRange& range = selection.ranges[level];
    out << "Level " << level << ": " << FormatCount(byLevel[level], "node", "nodes") << ", range "
        << Number{range.range} << ", morph from " << Number{range.morphStart} << " to "
        << Number{range.morphEnd} << ".\n";
  }
  for (const std::string& sentence : ComposeLookSentences(outcome)) {
    out << sentence << '\n';
  }
}
