#include "picture/plan/placement.h"
#include "picture/svg/layers.h"
#include "picture/svg/line_style.h"

void WriteHeader(SvgText& out, const Layout& layout) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  // The relief's raster is linked as SVG 1.1 links images.
  if (layout.heightmap != nullptr) out << " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  // A browser fits the whole picture to its window; a renderer given no size
  // draws it at the viewBox's.
  out << " width=\"100%\" height=\"100%\" viewBox=\"0 0 " << layout.pictureWidth << ' '
      << layout.pictureHeight << "\">\n"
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
        << "line.tick { stroke: #222222; stroke-width: 1; }\ntext.tick { text-anchor: middle; }\n"
        << "line.range { stroke: #222222; stroke-width: 3; }\n";
  }
  // A class for each drawn level, named after its level in the tree, and
  // over the relief one for each of its casing's strokes.
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const int treeLevel = TreeLevel(layout, level);
    const LineStyle style = LevelLineStyle(treeLevel);
    out << ".l" << treeLevel << " { stroke: " << style.colour << "; stroke-width: " << style.weight
        << ';';
    if (style.dashed) out << " stroke-dasharray: " << kDash << ';';
    out << " }\n";
    if (layout.heightmap == nullptr || layout.camera != nullptr) continue;
    // The casing's bands lie on whole pixels; crisp edges keep them apart
    // when the picture is scaled (see kCasingPixels).
    out << ".l" << treeLevel << "-outer { fill: " << style.outer
        << "; stroke: none; shape-rendering: crispEdges; }\n"
        << ".l" << treeLevel << "-inner { fill: " << style.inner
        << "; stroke: none; shape-rendering: crispEdges; }\n";
  }
  if (layout.camera != nullptr) WriteSelectionStyle(out, layout);
  out << "</style>\n";
}
