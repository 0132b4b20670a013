// A camera's selection drawn over the picture: each level's drawn pieces
// filled in its colour, the land not drawn hatched, the camera, its view and
// its ranges, and the legend's key to them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/level_fill.h"
#include "picture/plan/layout.h"
#include "picture/plan/legend.h"
#include "picture/plan/placement.h"
#include "picture/svg/layers.h"
#include "picture/svg/svg_text.h"
#include "report_text/report_text.h"

namespace {

// Each fill (its level's colour, picture/level_fill.h) lets kFillOpacity of
// it over the land, which keeps the rest: the relief's shading still reads
// through every fill.
constexpr double kFillOpacity = 0.45;

// The camera's marks, in pixels: its circle's radius, how far its arrow
// reaches from its centre, the pointer's length towards a camera beyond the
// part, the arrowheads' half width, and the cross's half size at the point
// looked at.
constexpr double kCameraRadius = 6;
constexpr double kArrowReach = 22;
constexpr double kPointerReach = 16;
constexpr double kHeadHalfWidth = 5;
constexpr double kCrossHalf = 6;

// The colour of level `treeLevel`, as the style sheet writes it.
std::string LevelColour(int treeLevel) {
  int rgb[3];
  LevelFillColour(treeLevel, rgb);
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return hex;
}

// The loops of `region` as a path's data, each closed.
void WriteOutline(SvgText& out, const Placement& place, const LevelOutline& region) {
  const double across = place.width / region.across;
  const double down = place.height / region.down;
  const auto x = [&](std::uint32_t column) {
    return place.left + (region.column0 + column) * across;
  };
  const auto y = [&](std::uint32_t row) { return place.top + (region.row0 + row) * down; };
  for (const OutlineLoop& loop : region.loops) {
    const std::vector<PieceCorner>& corners = loop.corners;
    out << 'M' << x(corners[0].column) << ' ' << y(corners[0].row);
    for (std::size_t i = 1; i < corners.size(); ++i) {
      if (corners[i].row == corners[i - 1].row) {
        out << 'H' << x(corners[i].column);
      } else {
        out << 'V' << y(corners[i].row);
      }
    }
    out << 'Z';
  }
}

// Pixels written: every place of the camera's marks lies over the part or
// within a mark's reach of it, inside the picture.
void WritePoint(SvgText& out, double x, double y) { out << x << ' ' << y; }

// An arrowhead of class `kind` along the unit direction (ux, uy) from (x, y),
// its base `from` px away and its tip `to` px.
void WriteArrowhead(SvgText& out, const char* kind, double x, double y, double ux, double uy,
                    double from, double to) {
  out << "<path class=\"" << kind << "\" d=\"M";
  WritePoint(out, x + ux * to, y + uy * to);
  out << 'L';
  WritePoint(out, x + ux * from - uy * kHeadHalfWidth, y + uy * from + ux * kHeadHalfWidth);
  out << 'L';
  WritePoint(out, x + ux * from + uy * kHeadHalfWidth, y + uy * from - ux * kHeadHalfWidth);
  out << "Z\"/>\n";
}

// The camera's mark at (x, y): a circle, with an arrow along (ux, uy) unless
// both are 0.
void WriteCamera(SvgText& out, double x, double y, double ux, double uy) {
  if (ux != 0 || uy != 0) {
    WriteArrowhead(out, "sel-arrow", x, y, ux, uy, kCameraRadius, kArrowReach);
  }
  out << "<circle class=\"sel-camera\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << kCameraRadius
      << "\"/>\n";
}

void WriteCross(SvgText& out, double x, double y) {
  for (const char* kind : {"sel-casing", "sel-look"}) {
    out << "<path class=\"" << kind << "\" d=\"M";
    WritePoint(out, x - kCrossHalf, y - kCrossHalf);
    out << 'L';
    WritePoint(out, x + kCrossHalf, y + kCrossHalf);
    out << 'M';
    WritePoint(out, x - kCrossHalf, y + kCrossHalf);
    out << 'L';
    WritePoint(out, x + kCrossHalf, y - kCrossHalf);
    out << "\"/>\n";
  }
}

void WriteCircle(SvgText& out, const RangeCircle& circle, const char* kind) {
  if (circle.whole) {
    out << "<ellipse class=\"" << kind << "\" cx=\"" << circle.cx << "\" cy=\"" << circle.cy
        << "\" rx=\"" << circle.rx << "\" ry=\"" << circle.ry << "\"/>\n";
    return;
  }
  out << "<path class=\"" << kind << "\" d=\"";
  for (const Arc& arc : circle.arcs) {
    out << 'M';
    WritePoint(out, arc.x1, arc.y1);
    if (circle.rx > kMostArcRadius || circle.ry > kMostArcRadius) {
      out << 'L';
    } else {
      out << 'A' << circle.rx << ' ' << circle.ry << " 0 " << (arc.large ? '1' : '0') << " 1 ";
    }
    WritePoint(out, arc.x2, arc.y2);
  }
  out << "\"/>\n";
}

}  // namespace

void WriteSelectionStyle(SvgText& out, const Layout& layout) {
  const SelectionPlan& plan = layout.selection;
  for (int level = 0; level < static_cast<int>(plan.nodesByLevel.size()); ++level) {
    bool circled = false;
    for (const RangeCircle& circle : plan.circles) circled = circled || circle.treeLevel == level;
    if (plan.nodesByLevel[level] == 0 && !circled) continue;
    const std::string colour = LevelColour(level);
    out << ".sel-" << level << " { fill: " << colour.c_str() << "; fill-opacity: " << kFillOpacity
        << "; stroke: none; }\n"
        << ".sel-range-" << level << " { fill: none; stroke: " << colour.c_str()
        << "; stroke-width: 2; }\n"
        << ".sel-mesh-" << level << " { fill: none; stroke: " << colour.c_str()
        << "; stroke-width: 1; }\n";
  }
  // The tree's own outlines give way to the selection: thin and light.
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    out << ".l" << TreeLevel(layout, level) << " { stroke-width: 0.5; stroke-opacity: 0.4; }\n";
  }
  out << ".sel-culled { fill: url(#culled); stroke: none; }\n"
      << ".sel-casing { fill: none; stroke: #ffffff; stroke-width: 4; stroke-linecap: round; }\n"
      << ".sel-range-casing { fill: none; stroke: #000000; stroke-width: 4; }\n"
      << ".sel-footprint { fill: none; stroke: #000000; stroke-width: 1.5; stroke-dasharray: 8 4; "
         "}\n"
      << ".sel-look { fill: none; stroke: #000000; stroke-width: 2; stroke-linecap: round; }\n"
      << ".sel-camera { fill: #ffffff; stroke: #000000; stroke-width: 2; }\n"
      << ".sel-arrow { fill: #000000; stroke: #ffffff; stroke-width: 1; }\n"
      << ".sel-pointer { fill: #ffffff; stroke: #000000; stroke-width: 1.5; }\n"
      << ".sel-mesh-casing { fill: none; stroke: #000000; stroke-opacity: 0.45; stroke-width: "
         "2; }\n"
      << ".sel-patches { fill: none; stroke: #000000; stroke-width: 1; }\n"
      << ".sel-seam { fill: none; stroke: #000000; stroke-width: 3; stroke-dasharray: 6 3; }\n"
      << ".sel-seam-casing { fill: none; stroke: #ffffff; stroke-width: 6; }\n"
      << "rect.sel-seam-tag { fill: #ffffff; stroke: #000000; stroke-width: 1; }\n";
}

void WriteSelectionFills(SvgText& out, const Layout& layout) {
  if (layout.camera == nullptr) return;
  const SelectionPlan& plan = layout.selection;
  if (plan.notDrawn) {
    // Grey lines 8 px apart on a pale wash: the land shows under them, drawn or not.
    out << "<defs><pattern id=\"culled\" patternUnits=\"userSpaceOnUse\" width=\"8\" "
           "height=\"8\"><rect width=\"8\" height=\"8\" fill=\"#ffffff\" fill-opacity=\"0.5\"/>"
           "<path d=\"M-2 2L2 -2M0 8L8 0M6 10L10 6\" stroke=\"#333333\" stroke-width=\"1.2\"/>"
           "</pattern></defs>\n";
  }
  // Each level's region, coarse first; then the land not drawn: the part
  // less every region, filled by the even-odd rule (each point drawn lies in
  // one region, each point not drawn in none).
  for (const LevelOutline& region : plan.regions) {
    out << "<path class=\"sel-" << region.treeLevel << "\" d=\"";
    WriteOutline(out, layout.place, region);
    out << "\"/>\n";
  }
  if (plan.notDrawn) {
    const Placement& place = layout.place;
    out << "<path class=\"sel-culled\" d=\"M" << place.left << ' ' << place.top << 'H'
        << place.left + place.width << 'V' << place.top + place.height << 'H' << place.left << 'Z';
    for (const LevelOutline& region : plan.regions) WriteOutline(out, place, region);
    out << "\"/>\n";
  }
}

void WriteDrawnMesh(SvgText& out, const Layout& layout) {
  if (layout.camera == nullptr) return;
  const SelectionPlan& plan = layout.selection;
  // The outline of the patches of each level whose cells are drawn as lines
  // (its triangles' own edges outline the others').
  bool outlined = false;
  for (const LevelOutline& region : plan.regions) {
    for (const MeshLevel& mesh : plan.mesh) {
      if (mesh.treeLevel != region.treeLevel || mesh.triangles) continue;
      if (!outlined) out << "<path class=\"sel-patches\" d=\"";
      outlined = true;
      WriteOutline(out, layout.place, region);
    }
  }
  if (outlined) out << "\"/>\n";
  // Each level's lines on a dark casing, so that a light level's show over
  // its own fill.
  for (const MeshLevel& mesh : plan.mesh) {
    if (mesh.lines.empty()) continue;
    for (const std::string& kind :
         {std::string("sel-mesh-casing"), "sel-mesh-" + FormatDecimal(mesh.treeLevel)}) {
      out << "<path class=\"" << kind.c_str() << "\" d=\"";
      for (const Segment& line : mesh.lines) {
        out << 'M' << line.x1 << ' ' << line.y1 << 'L' << line.x2 << ' ' << line.y2;
      }
      out << "\"/>\n";
    }
  }
}

void WriteCameraMarks(SvgText& out, const Layout& layout) {
  if (layout.camera == nullptr || !layout.selection.camerasView) return;
  const SelectionPlan& plan = layout.selection;
  for (const RangeCircle& circle : plan.circles) {
    WriteCircle(out, circle, "sel-range-casing");
    WriteCircle(out, circle, ("sel-range-" + FormatDecimal(circle.treeLevel)).c_str());
  }
  if (!plan.footprint.empty()) {
    for (const char* kind : {"sel-casing", "sel-footprint"}) {
      out << "<path class=\"" << kind << "\" d=\"";
      for (const Segment& edge : plan.footprint) {
        out << 'M';
        WritePoint(out, edge.x1, edge.y1);
        out << 'L';
        WritePoint(out, edge.x2, edge.y2);
      }
      out << "\"/>\n";
    }
  }
  if (plan.seamShown) {
    // The node outlined, its label on a box inside its top left corner.
    const Box& box = plan.seamBox;
    for (const char* kind : {"sel-seam-casing", "sel-seam"}) {
      out << "<rect class=\"" << kind << "\" x=\"" << box.x << "\" y=\"" << box.y << "\" width=\""
          << box.width << "\" height=\"" << box.height << "\"/>\n";
    }
    const std::string label = "seam: node " + FormatDecimal(layout.camera->selection.seamId);
    const double width = label.size() * kCharPixels + 2 * kLabelPad;
    const double x = std::min(box.x + 4, layout.place.left + layout.place.width - width);
    const double y = std::min(box.y + 4, layout.place.top + layout.place.height - kLabelHeight);
    out << "<rect class=\"sel-seam-tag\" x=\"" << x << "\" y=\"" << y << "\" width=\"" << width
        << "\" height=\"" << kLabelHeight << "\"/>\n<text x=\"" << x + kLabelPad << "\" y=\""
        << y + 12 << "\">" << label.c_str() << "</text>\n";
  }
  if (plan.pickShown) WriteCross(out, plan.pickX, plan.pickY);
  // Its arrow: the way it looks, seen from above, unless straight up or down.
  const Vec3& forward = layout.camera->camera.forward;
  const double fx = forward.x * layout.place.across, fy = forward.z * layout.place.down;
  const double length = std::sqrt(fx * fx + fy * fy);
  WriteCamera(out, plan.cameraX, plan.cameraY, length > 0 ? fx / length : 0,
              length > 0 ? fy / length : 0);
  if (!plan.cameraInside) {
    // A pointer from the edge towards the camera.
    const Camera& camera = layout.camera->camera;
    const double dx = PixelX(layout.place, camera.position.x) - plan.cameraX;
    const double dy = PixelY(layout.place, camera.position.z) - plan.cameraY;
    const double away = std::sqrt(dx * dx + dy * dy);
    WriteArrowhead(out, "sel-pointer", plan.cameraX, plan.cameraY, dx / away, dy / away,
                   kCameraRadius, kCameraRadius + kPointerReach);
  }
}

void WriteSelectionKey(SvgText& out, const Layout& layout, double top) {
  if (layout.camera == nullptr) return;
  double y = top + kLineHeight;  // a row apart from what is above
  out << "<text x=\"" << layout.legendX << "\" y=\"" << y + 11 << "\">" << kSelectionKeyTitle
      << "</text>\n";
  const double x1 = layout.legendX + 1, x2 = layout.legendX + 1 + kSwatchLength;
  for (const KeyLine& line : layout.selection.key) {
    y += kLineHeight;
    const double middle = y + kSwatchMiddle;
    switch (line.swatch) {
      case KeySwatch::kLevelFill:
      case KeySwatch::kNotDrawn:
        out << "<rect class=\"sel-";
        if (line.swatch == KeySwatch::kNotDrawn) {
          out << "culled";
        } else {
          out << line.treeLevel;
        }
        out << "\" x=\"" << x1 << "\" y=\"" << y + 1 << "\" width=\"" << kSwatchLength
            << "\" height=\"12\"/>\n";
        break;
      case KeySwatch::kCamera:
        WriteCamera(out, x1 + kCameraRadius + 2, middle,
                    LooksVertically(layout.camera->camera) ? 0 : 1, 0);
        break;
      case KeySwatch::kFootprint:
      case KeySwatch::kRangeCircle: {
        // A stretch of the line, on its casing.
        const bool view = line.swatch == KeySwatch::kFootprint;
        const std::string kinds[2] = {
            view ? "sel-casing" : "sel-range-casing",
            view ? "sel-footprint" : "sel-range-" + FormatDecimal(line.treeLevel)};
        for (const std::string& kind : kinds) {
          out << "<path class=\"" << kind.c_str() << "\" d=\"M";
          WritePoint(out, x1 + 2, middle);
          out << 'H' << x2 - 2 << "\"/>\n";
        }
        break;
      }
      case KeySwatch::kLookedAt: WriteCross(out, (x1 + x2) / 2, middle); break;
      case KeySwatch::kSeam:
        out << "<rect class=\"sel-seam\" x=\"" << x1 + 2 << "\" y=\"" << y + 2 << "\" width=\""
            << kSwatchLength - 4 << "\" height=\"10\"/>\n";
        break;
    }
    out << "<text x=\"" << layout.legendX + kLegendTextX << "\" y=\"" << y + 11 << "\">";
    AppendEscaped(out, line.text);
    out << "</text>\n";
  }
}
