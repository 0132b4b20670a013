#include "picture/plan/labels.h"
#include "picture/plan/placement.h"
#include "picture/svg/layers.h"

namespace {

// How far below the box's middle a label's baseline lies: the middle of the
// glyphs that labels use, from the top of the brackets and of "C" and "h"
// (0.76 em above the baseline) to the bottom of the brackets (0.13 em below),
// placed on the box's middle. Set here rather than left to a renderer's
// central baseline, which renderers place differently.
constexpr double kLabelBaseline = (0.76 - 0.13) / 2 * kFontPixels;

}  // namespace

// Each label lies on a box of its own, opaque, so that no edge shows through
// or between its letters, and edged in its level's colour, which ties it to
// its node's lines rather than to the children's that cross at the node's
// centre. In a band, each place gets the first label that falls on it
// (LabelledNodes).
void WriteLabels(SvgText& out, const Layout& layout) {
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    if (!layout.labelled[level]) continue;
    out << "<g class=\"l" << TreeLevel(layout, level) << "\">\n";
    for (const std::uint32_t id : LabelledNodes(layout, level)) {
      const Box box = NodeBox(layout.place, layout.tree.nodes[id]);
      const std::string label = LabelOf(layout.tree, id);
      const double x = box.x + box.width / 2;
      const double y = box.y + box.height / 2;
      const double width = LabelWidth(label);
      out << "<rect class=\"tag\" x=\"" << x - width / 2 << "\" y=\"" << y - kLabelHeight / 2
          << "\" width=\"" << width << "\" height=\"" << kLabelHeight << "\"/>\n"
          << "<text class=\"label\" x=\"" << x << "\" y=\"" << y + kLabelBaseline << "\">"
          << label.c_str() << "</text>\n";
    }
    out << "</g>\n";
  }
}
