#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "picture/plan/placement.h"
#include "picture/svg/layers.h"
#include "picture/svg/line_style.h"
#include "report_text/report_text.h"

namespace {

// The casing of drawn level `level`'s outlines: since every level tiles the
// part, its outlines are whole lines across and down the part at its nodes'
// edges.
void WriteLevelCasing(SvgText& out, const Layout& layout, int level) {
  std::vector<double> down, across;  // the edges' places: x of the lines down, y of those across
  for (const std::uint32_t id : layout.levels[level]) {
    const Box box = NodeBox(layout.place, layout.tree.nodes[id]);
    down.insert(down.end(), {box.x, box.x + box.width});
    across.insert(across.end(), {box.y, box.y + box.height});
  }
  for (std::vector<double>* edges : {&down, &across}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  // A level of n nodes across (2^level of the part's root) has n + 1 edges.
  assert(down.size() == (std::size_t{1} << level) + 1);
  const Placement& place = layout.place;
  WriteCasing(out, TreeLevel(layout, level), across, place.left, place.left + place.width, down,
              place.top, place.top + place.height);
}

}  // namespace

void WriteCasing(SvgText& out, int treeLevel, const std::vector<double>& across, double left,
                 double right, const std::vector<double>& down, double top, double bottom) {
  const double weight = LevelLineStyle(treeLevel).weight;
  for (const int stroke : {kOuterCasing, kInnerCasing}) {
    const double reach = CasingReach(weight);
    out << "<path class=\"l" << treeLevel << (stroke == kOuterCasing ? "-outer" : "-inner")
        << "\" d=\"";
    for (const double x : down) {
      const CasingSpan span = CasingSpanOf(x, weight, stroke);
      out << 'M' << span.from << ' ' << top - reach << 'H' << span.to << 'V' << bottom + reach
          << 'H' << span.from << 'Z';
    }
    for (const double y : across) {
      const CasingSpan span = CasingSpanOf(y, weight, stroke);
      out << 'M' << left - reach << ' ' << span.from << 'V' << span.to << 'H' << right + reach
          << 'V' << span.from << 'Z';
    }
    out << "\"/>\n";
  }
}

void WriteGround(SvgText& out, const Layout& layout) {
  const Placement& place = layout.place;
  out << "<rect class=\"outline\" x=\"" << place.left << "\" y=\"" << place.top << "\" width=\""
      << place.width << "\" height=\"" << place.height << "\"/>\n";
}

// One path of closed outlines. The index list holds six indices a cell, cells
// row by row.
void WriteMesh(SvgText& out, const Layout& layout) {
  if (!layout.drawMesh || layout.camera != nullptr) return;
  const Part& part = layout.part;
  const std::uint64_t cellsInARow = layout.tree.size.cols - 1;
  out << "<path class=\"mesh\" d=\"";
  for (std::uint64_t row = part.z0; row < part.z0 + part.height; ++row) {
    for (std::uint64_t column = part.x0; column < part.x0 + part.width; ++column) {
      const std::uint32_t* cell = layout.tree.indices + 6 * (row * cellsInARow + column);
      for (int i = 0; i < 6; ++i) {
        const Vertex& v = layout.tree.vertices[cell[i]];
        out << (i % 3 == 0 ? "M" : "L") << PixelX(layout.place, v.x) << ' '
            << PixelY(layout.place, v.z);
        if (i % 3 == 2) out << 'Z';
      }
    }
  }
  out << "\"/>\n";
}

void WriteNodes(SvgText& out, const Layout& layout) {
  // Upper edges lie over deeper ones, casing and all.
  for (int level = static_cast<int>(layout.levels.size()) - 1; level >= 0; --level) {
    if (layout.heightmap != nullptr && layout.camera == nullptr)
      WriteLevelCasing(out, layout, level);
    out << "<g class=\"l" << TreeLevel(layout, level) << "\">\n";
    for (const std::uint32_t id : layout.levels[level]) {
      const QuadNode& node = layout.tree.nodes[id];
      const Box box = NodeBox(layout.place, node);
      out << "<rect x=\"" << box.x << "\" y=\"" << box.y << "\" width=\"" << box.width
          << "\" height=\"" << box.height << "\"><title>node " << node.id << ", parent "
          << node.parentId << ':';
      for (const Vertex& corner : node.corners) out << ' ' << corner;
      if (layout.heightmap != nullptr) {
        out << "; heights " << HeightText(layout.tree.bounds[id].lowest).c_str() << " to "
            << HeightText(layout.tree.bounds[id].highest).c_str();
      }
      out << "</title></rect>\n";
    }
    out << "</g>\n";
  }
}
