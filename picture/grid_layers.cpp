/*
 * Writes three of the picture's layers as SVG: the ground rectangle, the mesh triangles and the
 * node rectangles. All take their pixels from the layout's one placement, so they line up. The
 * writers keep no state, and the order of the calls decides what covers what.
 */
#include "picture/layers.h"
#include "report_text/report_text.h"

void WriteGround(SvgText& out, const Layout& layout) {
  const Placement& place = layout.place;
  out << "<rect class=\"outline\" x=\"" << place.left << "\" y=\"" << place.top << "\" width=\""
      << place.width << "\" height=\"" << place.height << "\"/>\n";
}

// One path of closed outlines. The index list holds six indices a cell, cells
// row by row.
void WriteMesh(SvgText& out, const Layout& layout) {
  if (!layout.drawMesh) return;
  const Part& part = layout.part;
  const std::uint64_t cellsInARow = layout.tree.size.cols - 1;
  out << "<path class=\"mesh\" d=\"";
  for (std::uint64_t row = part.z0; row < part.z0 + part.height; ++row) {
    for (std::uint64_t column = part.x0; column < part.x0 + part.width; ++column) {
      // The index list covers the whole grid, so the offset counts full grid rows even when a part
      // is drawn: with 4 cells a row, the cell at row 2, column 1 starts at index 6 * 9 = 54.
      const std::uint32_t* cell = layout.tree.indices + 6 * (row * cellsInARow + column);
      for (int i = 0; i < 6; ++i) {
        const Vertex& v = layout.tree.vertices[cell[i]];
        // Each three indices make one closed triangle: M, L, L, then Z.
        out << (i % 3 == 0 ? "M" : "L") << PixelX(layout.place, v.x) << ' '
            << PixelY(layout.place, v.z);
        if (i % 3 == 2) out << 'Z';
      }
    }
  }
  out << "\"/>\n";
}

void WriteNodes(SvgText& out, const Layout& layout) {
  // Upper edges lie over deeper ones.
  for (int level = static_cast<int>(layout.levels.size()) - 1; level >= 0; --level) {
    // The class carries the tree's level, not the drawn index, so a level keeps its style in a
    // part's picture.
    out << "<g class=\"l" << TreeLevel(layout, level) << "\">\n";
    for (const std::uint32_t id : layout.levels[level]) {
      const QuadNode& node = layout.tree.nodes[id];
      const Box box = NodeBox(layout.place, node);
      out << "<rect x=\"" << box.x << "\" y=\"" << box.y << "\" width=\"" << box.width
          << "\" height=\"" << box.height << "\"><title>node " << node.id << ", parent "
          << node.parentId << ':';
      for (const Vertex& corner : node.corners) out << ' ' << corner;
      // LayOut asserts that the tree has bounds whenever there is a heightmap, so this test guards
      // the reads below.
      if (layout.heightmap != nullptr) {
        out << "; heights " << HeightText(layout.tree.bounds[id].lowest).c_str() << " to "
            << HeightText(layout.tree.bounds[id].highest).c_str();
      }
      out << "</title></rect>\n";
    }
    out << "</g>\n";
  }
}
