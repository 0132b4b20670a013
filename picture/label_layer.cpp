#include "picture/layers.h"

// Each label lies on a halo that no edge crosses. In a band, children 2 and 3
// lie on children 0 and 1, and so do their subtrees: each place gets the first
// label that falls on it.
void WriteLabels(SvgText& out, const Layout& layout) {
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    if (!layout.labelled[level]) continue;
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
      for (const char* kind : {"halo", "label"}) {
        out << "<text class=\"" << kind << "\" x=\"" << box.x + box.width / 2 << "\" y=\""
            << box.y + box.height / 2 << "\">" << label.c_str() << "</text>\n";
      }
    }
  }
}
