#include "picture/layers.h"

// Each label lies on a box of its own, opaque, so that no edge shows through
// or between its letters, and edged in its level's colour, which ties it to
// its node's lines rather than to the children's that cross at the node's
// centre. In a band, children 2 and 3 lie on children 0 and 1, and so do their
// subtrees: each place gets the first label that falls on it.
namespace {

// How far below the box's middle a label's baseline lies: the middle of the
// glyphs that labels use, from the top of the brackets and of "C" and "h"
// (0.76 em above the baseline) to the bottom of the brackets (0.13 em below),
// placed on the box's middle. Set here rather than left to a renderer's
// central baseline, which renderers place differently.
constexpr double kLabelBaseline = (0.76 - 0.13) / 2 * kFontPixels;

}  // namespace

void WriteLabels(SvgText& out, const Layout& layout) {
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    if (!layout.labelled[level]) continue;
    out << "<g class=\"l" << TreeLevel(layout, level) << "\">\n";
    const std::vector<std::uint32_t>& nodes = layout.levels[level];
    std::vector<bool> placeTaken(layout.degenerate ? std::size_t{1} << level : 0,
                                 false);  // in a band, by column of nodes
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Box box = NodeBox(layout.place, nodeStore[nodes[i]]);
      if (layout.degenerate) {
        const auto column = static_cast<std::size_t>((box.x - layout.place.left) / box.width + 0.5);
        if (placeTaken[column]) continue;
        placeTaken[column] = true;
      }
      const std::string label = LabelOf(nodes[i]);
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
