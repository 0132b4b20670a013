#include "picture/layers.h"

namespace {

// One colour per level, the root's first: the Okabe-Ito palette, told apart
// by readers with the common colour-vision deficiencies, in an order where
// neighbouring levels differ most (its yellow left out: too faint on white).
// Levels deeper than the palette take its colours again, dashed; a picture
// draws at most 8 levels, so no two of its levels share colour and dash.
constexpr const char* kLevelColours[] = {"#000000", "#d55e00", "#0072b2", "#e69f00",
                                         "#009e73", "#cc79a7", "#56b4e9"};
constexpr int kColourCount = sizeof kLevelColours / sizeof kLevelColours[0];

// The dash of a level past the palette: dashes shorter than their gaps, so
// that where two nodes' outlines run over one edge in opposite directions,
// their dashes, however they fall, still leave gaps.
constexpr const char* kDash = "3 5";

// A level's line weight: thicker near the root, so that upper edges read over
// deeper ones, and never under 1.2 px, so that a lone node's outline is plain.
double LineWeight(int level) { return level < 6 ? 3.2 - 0.3 * level : 1.2; }

}  // namespace

void WriteHeader(SvgText& out, const Layout& layout) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  // The relief's raster is linked as SVG 1.1 links images.
  if (layout.heightmap != nullptr) out << " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  out << " width=\"" << layout.pictureWidth << "\" height=\"" << layout.pictureHeight
      << "\" viewBox=\"0 0 " << layout.pictureWidth << ' ' << layout.pictureHeight << "\">\n"
      << "<title>Quadtree over a " << layout.tree.size.cols - 1 << " x "
      << layout.tree.size.rows - 1 << " terrain grid";
  if (layout.part.rootId != 0) out << ": the subtree of node " << layout.part.rootId;
  out << "</title>\n"
      << "<style type=\"text/css\">\n"
      << "rect { fill: none; }\n"
      << "text { font-family: 'DejaVu Sans', Verdana, sans-serif; font-size: " << kFontPixels
      << "px; fill: #222222; }\n"
      << "text.label { text-anchor: middle; stroke: none; }\n"
      << "rect.tag { fill: #ffffff; stroke-width: 1; stroke-dasharray: none; }\n"
      << "text.x { text-anchor: middle; }\ntext.z { text-anchor: end; dominant-baseline: central; "
         "}\n"
      << ".mesh { fill: none; stroke: #bbbbbb; stroke-width: 0.5; }\n"
      << ".outline { fill: #fafafa; stroke: none; }\n";
  if (layout.heightmap != nullptr) {
    out << "rect.bar { fill: url(#heights); stroke: #222222; stroke-width: 0.5; }\n"
        << "text.end { text-anchor: end; }\n";
  }
  // A class for each drawn level, named after its level in the tree.
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const int treeLevel = TreeLevel(layout, level);
    out << ".l" << treeLevel << " { stroke: " << kLevelColours[treeLevel % kColourCount]
        << "; stroke-width: " << LineWeight(treeLevel) << ';';
    if (treeLevel >= kColourCount) out << " stroke-dasharray: " << kDash << ';';
    out << " }\n";
  }
  out << "</style>\n";
}
