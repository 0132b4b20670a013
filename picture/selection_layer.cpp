// A camera's level of detail over the picture: what it selects, seen from
// above, and the camera, its view and its ranges.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "picture/layers.h"
#include "picture/layout.h"
#include "picture/region_outline.h"
#include "report_text/report_text.h"

namespace {

// The fills' colours, by level: a sequential palette from deep violet for the
// root to pale orange for the leaves, the levels of the tree spread evenly
// over it, so that coarse and fine read as dark and light; its hues (violet,
// magenta, red, orange) stand apart from the land's blues, greens and browns.
// Each fill lets kFillOpacity of it over the land, which keeps the rest: the
// relief's shading still reads through every fill.
constexpr unsigned char kFillStops[][3] = {{0x2c, 0x11, 0x5f},
                                           {0x72, 0x1f, 0x81},
                                           {0xb7, 0x37, 0x79},
                                           {0xf1, 0x60, 0x5d},
                                           {0xfe, 0xb0, 0x78}};
constexpr int kFillStopCount = sizeof kFillStops / sizeof kFillStops[0];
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

// The number of levels the selection's circles show.
constexpr std::size_t kCircledLevels = 3;

// The least radius, in pixels, of a range's circle that is drawn: one whose
// radii are both under half a pixel would show as a dot of its stroke alone.
constexpr double kLeastCircleRadius = 0.5;

// The fill's colour of level `treeLevel`, the selection having a range for
// each of the tree's levels.
std::string LevelColour(const Layout& layout, int treeLevel) {
  const int deepest = static_cast<int>(layout.camera->selection.ranges.size()) - 1;
  const double at =
      (deepest > 0 ? static_cast<double>(treeLevel) / deepest : 1) * (kFillStopCount - 1);
  const int stop = std::min(static_cast<int>(at), kFillStopCount - 2);
  const double along = at - stop;
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(kFillStops[stop][c] +
                              (kFillStops[stop + 1][c] - kFillStops[stop][c]) * along + 0.5);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return hex;
}

// A number computed, as the report writes it.
std::string Said(double value) {
  std::ostringstream text;
  PrintReportNumber(text, value);
  return text.str();
}

// A node's rectangle in cells, and its quarter k (k % 2 across, k / 2 down).
struct CellRect {
  double x0, z0, x1, z1;
};

CellRect RectOf(const QuadNode& node) {
  return {node.corners[0].x, node.corners[0].z, node.corners[1].x, node.corners[2].z};
}

CellRect QuarterOf(const CellRect& r, std::uint32_t k) {
  const double x = (r.x0 + r.x1) / 2, z = (r.z0 + r.z1) / 2;
  return {k % 2 != 0 ? x : r.x0, k / 2 != 0 ? z : r.z0, k % 2 != 0 ? r.x1 : x,
          k / 2 != 0 ? r.z1 : z};
}

Box PartBox(const Placement& place) {
  return Box{place.left, place.top, place.width, place.height};
}

// What each level draws in the part, traced as outlines on the level's own
// grid of pieces over the part (its nodes, or their quarters where some of
// them draw only quarters), within the rectangle of its drawn pieces: the
// finest levels lie near the camera, so that no grid is much larger than its
// level's drawing. Counts the nodes drawing in the part by level.
void PlaceRegions(const Layout& layout, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  const Part& part = layout.part;
  const bool band = layout.degenerate;
  const int levels = static_cast<int>(selection.ranges.size());
  std::vector<int> pieceLevel(levels, -1);
  for (const SelectedNode& chosen : selection.nodes) {
    pieceLevel[chosen.level] = std::max(
        pieceLevel[chosen.level], chosen.quarters == 15 ? chosen.level + 0 : chosen.level + 1);
  }
  // A level's pieces across (and down, but in a band) the part: a power of
  // two, at most 2^12 at 8192 cells, so that a piece's place fits 16 bits.
  const auto side = [&](int level) { return 1u << (pieceLevel[level] - part.rootLevel); };
  const CellRect whole{static_cast<double>(part.x0), static_cast<double>(part.z0),
                       static_cast<double>(part.x0) + part.width,
                       static_cast<double>(part.z0) + part.height};
  const auto overlaps = [&](const CellRect& r) {
    return r.x0 < whole.x1 && r.x1 > whole.x0 && (band || (r.z0 < whole.z1 && r.z1 > whole.z0));
  };
  // Every drawn piece in the part on its level's grid, each node's record
  // read once; a node above the part's root draws all of it or none.
  struct Placed {
    std::uint16_t column, row;
    std::uint8_t level;
  };
  std::vector<Placed> placed;
  placed.reserve(selection.nodes.size());
  std::vector<bool> coversPart(levels, false);
  plan->nodesByLevel.assign(levels, 0);
  for (const SelectedNode& chosen : selection.nodes) {
    const CellRect r = RectOf(layout.tree.nodes[chosen.id]);
    if (!overlaps(r)) continue;
    bool drawnHere = false;
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if (((chosen.quarters >> k) & 1u) == 0) continue;
      const CellRect quarter = chosen.quarters == 15 ? r : QuarterOf(r, k);
      if (!overlaps(quarter)) continue;
      drawnHere = true;
      if (chosen.level < part.rootLevel) {
        coversPart[chosen.level] = true;
        break;
      }
      // Whole cells a piece (a level's nodes are kLeafWidth cells wide at
      // least, and as many rows high as the grid's height gives them, 1 at
      // least), so that every division is exact.
      const double pieceWidth = static_cast<double>(part.width) / side(chosen.level);
      const double pieceHeight = static_cast<double>(part.height) / side(chosen.level);
      const auto c0 = static_cast<std::uint32_t>((quarter.x0 - whole.x0) / pieceWidth);
      const auto c1 = static_cast<std::uint32_t>((quarter.x1 - whole.x0) / pieceWidth);
      const auto r0 = band ? 0 : static_cast<std::uint32_t>((quarter.z0 - whole.z0) / pieceHeight);
      const auto r1 = band ? 1 : static_cast<std::uint32_t>((quarter.z1 - whole.z0) / pieceHeight);
      for (std::uint32_t row = r0; row < r1; ++row) {
        for (std::uint32_t column = c0; column < c1; ++column) {
          placed.push_back(
              {static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), chosen.level});
        }
      }
      if (chosen.quarters == 15) break;
    }
    if (drawnHere) ++plan->nodesByLevel[chosen.level];
  }
  // Each level's rectangle of drawn pieces, its grid, and its outline.
  struct Extent {
    std::uint32_t column0 = UINT32_MAX, row0 = UINT32_MAX, column1 = 0, row1 = 0;
  };
  std::vector<Extent> extents(levels);
  for (const Placed& piece : placed) {
    Extent& extent = extents[piece.level];
    extent.column0 = std::min<std::uint32_t>(extent.column0, piece.column);
    extent.row0 = std::min<std::uint32_t>(extent.row0, piece.row);
    extent.column1 = std::max<std::uint32_t>(extent.column1, piece.column + 1u);
    extent.row1 = std::max<std::uint32_t>(extent.row1, piece.row + 1u);
  }
  std::vector<PieceGrid> grids(levels);
  for (int level = 0; level < levels; ++level) {
    const Extent& extent = extents[level];
    if (extent.column1 == 0) continue;
    grids[level].columns = extent.column1 - extent.column0;
    grids[level].rows = extent.row1 - extent.row0;
    grids[level].values.assign(std::size_t{grids[level].columns} * grids[level].rows, 0);
  }
  for (const Placed& piece : placed) {
    const Extent& extent = extents[piece.level];
    PieceGrid& grid = grids[piece.level];
    grid.values[std::size_t{piece.row - extent.row0} * grid.columns +
                (piece.column - extent.column0)] = 1;
  }
  placed = std::vector<Placed>();
  // The share of the part drawn, in exact powers of two.
  double drawn = 0;
  for (int level = 0; level < levels; ++level) {
    if (coversPart[level]) {
      grids[level] = PieceGrid{1, 1, {1}};
      extents[level] = Extent{0, 0, 1, 1};
    }
    if (grids[level].values.empty()) continue;
    const std::uint32_t across = coversPart[level] ? 1 : side(level);
    LevelOutline outline{
        level, across, band ? 1 : across, extents[level].column0, extents[level].row0, {}};
    const std::vector<std::uint8_t>& values = grids[level].values;
    drawn += static_cast<double>(std::count(values.begin(), values.end(), 1)) / outline.across /
             outline.down;
    for (OutlineLoop& loop : OutlineRegions(grids[level])) {
      if (loop.value == 1) outline.loops.push_back(std::move(loop));
    }
    grids[level] = PieceGrid();
    plan->regions.push_back(std::move(outline));
  }
  plan->notDrawn = drawn < 1;
}

// Where the camera is drawn: at its place over the part, or where the line
// from the part's centre to it leaves the part.
void PlaceCamera(const Layout& layout, SelectionPlan* plan) {
  const Placement& place = layout.place;
  const Camera& camera = layout.camera->camera;
  const double x = PixelX(place, camera.position.x), y = PixelY(place, camera.position.z);
  const double left = place.left, right = place.left + place.width;
  const double top = place.top, bottom = place.top + place.height;
  plan->cameraInside = x >= left && x <= right && y >= top && y <= bottom;
  if (plan->cameraInside) {
    plan->cameraX = x;
    plan->cameraY = y;
    return;
  }
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double dx = x - cx, dy = y - cy;
  double t = 1;
  if (dx != 0) t = std::min(t, ((dx > 0 ? right : left) - cx) / dx);
  if (dy != 0) t = std::min(t, ((dy > 0 ? bottom : top) - cy) / dy);
  plan->cameraX = std::clamp(cx + dx * t, left, right);
  plan->cameraY = std::clamp(cy + dy * t, top, bottom);
}

// The view's side edges from the camera to its view distance, seen from above.
void PlaceViewEdges(const Layout& layout, SelectionPlan* plan) {
  const Placement& place = layout.place;
  const Camera& camera = layout.camera->camera;
  const ViewEdges edges = ViewSideEdges(camera);
  for (const Vec3& edge : {edges.left, edges.right}) {
    Segment segment{PixelX(place, camera.position.x), PixelY(place, camera.position.z),
                    PixelX(place, camera.position.x + edge.x * camera.viewDistance),
                    PixelY(place, camera.position.z + edge.z * camera.viewDistance)};
    if (ClipSegment(PartBox(place), &segment)) plan->viewEdges.push_back(segment);
  }
}

// The three finest levels with selected nodes (anywhere), their ranges
// circled around the camera where they show over the part and reach half a
// pixel (kLeastCircleRadius) one way or the other.
void PlaceRangeCircles(const Layout& layout, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  std::vector<bool> selected(selection.ranges.size(), false);
  for (const SelectedNode& chosen : selection.nodes) selected[chosen.level] = true;
  for (int level = static_cast<int>(selected.size()) - 1;
       level >= 0 && plan->rangeLevels.size() < kCircledLevels; --level) {
    if (selected[level]) plan->rangeLevels.insert(plan->rangeLevels.begin(), level);
  }
  const Camera& camera = layout.camera->camera;
  const Placement& place = layout.place;
  for (const int level : plan->rangeLevels) {
    const double range = selection.ranges[level].range;
    const double rx = range * place.across, ry = range * place.down;
    if (std::max(rx, ry) < kLeastCircleRadius) continue;
    RangeCircle circle = ClipEllipse(PixelX(place, camera.position.x),
                                     PixelY(place, camera.position.z), rx, ry, PartBox(place));
    circle.treeLevel = level;
    if (circle.whole || !circle.arcs.empty()) plan->circles.push_back(std::move(circle));
  }
}

// The key's lines: each level's fill with its count and range, the land not
// drawn, then the camera's marks that the picture shows.
void ListKey(const Layout& layout, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  for (int level = 0; level < static_cast<int>(plan->nodesByLevel.size()); ++level) {
    const std::uint64_t count = plan->nodesByLevel[level];
    if (count == 0) continue;
    plan->key.push_back({KeySwatch::kLevelFill, level,
                         "level " + Number(level) + ": " +
                             Plural(count, "node selected", "nodes selected") + ", range " +
                             Said(selection.ranges[level].range)});
  }
  if (plan->notDrawn) {
    plan->key.push_back({KeySwatch::kNotDrawn, 0,
                         selection.rootOutOfRange ? "not drawn: beyond the view distance"
                                                  : "not drawn: culled, outside the view"});
  }
  if (!plan->camerasView) return;
  const char* looking = !LooksVertically(layout.camera->camera) ? ", its arrow the way it looks"
                        : layout.camera->camera.forward.y < 0   ? ", looking straight down"
                                                                : ", looking straight up";
  plan->key.push_back(
      {KeySwatch::kCamera, 0,
       std::string(plan->cameraInside        ? "the camera"
                   : layout.part.rootId == 0 ? "the camera, beyond the grid: on its edge, "
                                               "a white pointer to it"
                                             : "the camera, beyond the part: on its edge, "
                                               "a white pointer to it") +
           looking});
  if (!plan->viewEdges.empty()) {
    plan->key.push_back({KeySwatch::kViewEdges, 0, "the view's side edges, to its distance"});
  }
  if (!plan->circles.empty()) {
    std::string levels;
    for (std::size_t i = 0; i < plan->circles.size(); ++i) {
      if (i > 0) levels += i + 1 == plan->circles.size() ? " and " : ", ";
      levels += Number(plan->circles[i].treeLevel);
    }
    plan->key.push_back(
        {KeySwatch::kRangeCircle, plan->circles.back().treeLevel,
         (plan->circles.size() == 1 ? "the range of level " : "the ranges of levels ") + levels +
             " around the camera"});
  }
  if (plan->pickShown) {
    plan->key.push_back({KeySwatch::kLookedAt, 0, "where the line of sight meets the land"});
  }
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

// The pseudo-angle of (u, v) around the origin, 0 to 4 as the angle goes from
// 0 to 2 pi clockwise on the screen (v downwards): ordered as the angle is,
// without trigonometry, whose last bits differ between C libraries.
double PseudoAngle(double u, double v) { return v >= 0 ? 1 - u : 3 + u; }

}  // namespace

bool ClipSegment(const Box& box, Segment* segment) {
  // Liang and Barsky's clipping: the segment's parameters where it lies on
  // the inner side of each of the box's edges.
  double t0 = 0, t1 = 1;
  const double dx = segment->x2 - segment->x1, dy = segment->y2 - segment->y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {segment->x1 - box.x, box.x + box.width - segment->x1, segment->y1 - box.y,
                       box.y + box.height - segment->y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const double x1 = segment->x1, y1 = segment->y1;
  // Clamped, so that rounding leaves no end a hair outside.
  const auto inX = [&](double x) { return std::clamp(x, box.x, box.x + box.width); };
  const auto inY = [&](double y) { return std::clamp(y, box.y, box.y + box.height); };
  *segment = Segment{inX(x1 + dx * t0), inY(y1 + dy * t0), inX(x1 + dx * t1), inY(y1 + dy * t1)};
  return t0 < t1;
}

RangeCircle ClipEllipse(double cx, double cy, double rx, double ry, const Box& box) {
  assert(rx > 0 && ry > 0);
  RangeCircle circle{0, false, cx, cy, rx, ry, {}};
  const double left = box.x, right = box.x + box.width, top = box.y, bottom = box.y + box.height;
  if (cx - rx >= left && cx + rx <= right && cy - ry >= top && cy + ry <= bottom) {
    circle.whole = true;
    return circle;
  }
  // Where the ellipse crosses the box's edges, on the unit circle (u, v) it
  // is stretched from: x = cx + rx u, y = cy + ry v.
  struct Crossing {
    double angle, u, v;
  };
  std::vector<Crossing> crossings;
  // Where it meets the line at `edge` across one axis (its centre and radius
  // along that axis `centre`, `radius`; along the other `otherCentre`,
  // `otherRadius`, the box from `low` to `high`), `acrossX` for the lines at
  // an x.
  const auto meet = [&](double edge, double centre, double radius, double otherCentre,
                        double otherRadius, double low, double high, bool acrossX) {
    const double along = (edge - centre) / radius;
    if (along < -1 || along > 1) return;
    const double other = std::sqrt(1 - along * along);
    for (const double w : {other, -other}) {
      const double at = otherCentre + otherRadius * w;
      if (at < low || at > high) continue;
      const double u = acrossX ? along : w, v = acrossX ? w : along;
      crossings.push_back({PseudoAngle(u, v), u, v});
    }
  };
  for (const double x : {left, right}) meet(x, cx, rx, cy, ry, top, bottom, true);
  for (const double y : {top, bottom}) meet(y, cy, ry, cx, rx, left, right, false);
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& a, const Crossing& b) { return a.angle < b.angle; });
  const auto inside = [&](double u, double v) {
    const double x = cx + rx * u, y = cy + ry * v;
    return x >= left && x <= right && y >= top && y <= bottom;
  };
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const Crossing& a = crossings[i];
    const Crossing& b = crossings[(i + 1) % crossings.size()];
    double span = b.angle - a.angle;
    if (span <= 0) span += 4;
    if (crossings.size() > 1 && b.angle == a.angle) continue;  // a corner met twice
    // The arc's middle: the chord's middle pushed out to the circle, on the
    // far side for an arc longer than half the circle; a half circle's is
    // a quarter turn on from its start.
    double mu = (a.u + b.u) / 2, mv = (a.v + b.v) / 2;
    const double length = std::sqrt(mu * mu + mv * mv);
    if (length == 0) {
      mu = -a.v;
      mv = a.u;
    } else {
      const double side = span > 2 ? -1 : 1;
      mu = side * mu / length;
      mv = side * mv / length;
    }
    if (!inside(mu, mv)) continue;
    const auto atX = [&](double u) { return std::clamp(cx + rx * u, left, right); };
    const auto atY = [&](double v) { return std::clamp(cy + ry * v, top, bottom); };
    circle.arcs.push_back({atX(a.u), atY(a.v), atX(b.u), atY(b.v), span > 2});
  }
  return circle;
}

SelectionPlan PlanSelection(const Layout& layout) {
  assert(layout.camera != nullptr);
  SelectionPlan plan;
  PlaceRegions(layout, &plan);
  // A grid of one row has its nodes drawn as a band: the camera and its view
  // have no place on it.
  plan.camerasView = !layout.degenerate;
  if (plan.camerasView) {
    PlaceCamera(layout, &plan);
    PlaceViewEdges(layout, &plan);
    PlaceRangeCircles(layout, &plan);
    const LandPick& pick = layout.camera->pick;
    const Part& part = layout.part;
    plan.pickShown = pick.hit && pick.point.x >= part.x0 && pick.point.x <= part.x0 + part.width &&
                     pick.point.z >= part.z0 && pick.point.z <= part.z0 + part.height;
    plan.pickX = PixelX(layout.place, pick.point.x);
    plan.pickY = PixelY(layout.place, pick.point.z);
  }
  ListKey(layout, &plan);
  return plan;
}

int SelectionKeyRows(const Layout& layout) {
  return layout.camera == nullptr ? 0 : 2 + static_cast<int>(layout.selection.key.size());
}

std::vector<std::string> SelectionSentences(const Layout& layout) {
  // The report's own words on the camera, its view and its counts, and on
  // where it looks; each level's count and range are the legend's.
  std::ostringstream report;
  PrintSelection(report, layout.tree, *layout.camera);
  std::vector<std::string> sentences;
  std::istringstream lines(report.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Level ", 0) != 0) sentences.push_back(line);
  }
  const SelectionPlan& plan = layout.selection;
  const char* ground = layout.heightmap != nullptr ? "land" : "grid";
  std::string drawn = std::string("Drawn over the ") + ground +
                      ": each quarter the camera draws, filled in its node's level's colour "
                      "(the key in the legend)";
  if (plan.notDrawn) drawn += std::string(", the ") + ground + " it does not draw hatched";
  if (layout.part.rootId != 0) {
    std::uint64_t here = 0;
    for (const std::uint64_t count : plan.nodesByLevel) here += count;
    drawn += "; " + Plural(here, "selected node draws", "selected nodes draw") + " in this part";
  }
  sentences.push_back(drawn + '.');
  if (!plan.camerasView) {
    sentences.push_back("In a grid of one row, the camera and its view are not drawn.");
  } else if (!plan.cameraInside) {
    sentences.push_back(
        std::string("The camera lies beyond the ") + (layout.part.rootId == 0 ? "grid" : "part") +
        ": it is marked on the edge, a white pointer towards it; its view and ranges are "
        "drawn where they cross.");
  }
  return sentences;
}

void WriteSelectionStyle(SvgText& out, const Layout& layout) {
  const SelectionPlan& plan = layout.selection;
  for (int level = 0; level < static_cast<int>(plan.nodesByLevel.size()); ++level) {
    bool circled = false;
    for (const RangeCircle& circle : plan.circles) circled = circled || circle.treeLevel == level;
    if (plan.nodesByLevel[level] == 0 && !circled) continue;
    const std::string colour = LevelColour(layout, level);
    out << ".sel-" << level << " { fill: " << colour.c_str() << "; fill-opacity: " << kFillOpacity
        << "; stroke: none; }\n"
        << ".sel-range-" << level << " { fill: none; stroke: " << colour.c_str()
        << "; stroke-width: 2; }\n";
  }
  out << ".sel-culled { fill: url(#culled); stroke: none; }\n"
      << ".sel-casing { fill: none; stroke: #ffffff; stroke-width: 4; stroke-linecap: round; }\n"
      << ".sel-range-casing { fill: none; stroke: #000000; stroke-width: 4; }\n"
      << ".sel-view { fill: none; stroke: #000000; stroke-width: 1.5; stroke-dasharray: 8 4; }\n"
      << ".sel-look { fill: none; stroke: #000000; stroke-width: 2; stroke-linecap: round; }\n"
      << ".sel-camera { fill: #ffffff; stroke: #000000; stroke-width: 2; }\n"
      << ".sel-arrow { fill: #000000; stroke: #ffffff; stroke-width: 1; }\n"
      << ".sel-pointer { fill: #ffffff; stroke: #000000; stroke-width: 1.5; }\n";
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

void WriteCameraMarks(SvgText& out, const Layout& layout) {
  if (layout.camera == nullptr || !layout.selection.camerasView) return;
  const SelectionPlan& plan = layout.selection;
  for (const RangeCircle& circle : plan.circles) {
    WriteCircle(out, circle, "sel-range-casing");
    WriteCircle(out, circle, ("sel-range-" + Number(circle.treeLevel)).c_str());
  }
  if (!plan.viewEdges.empty()) {
    for (const char* kind : {"sel-casing", "sel-view"}) {
      out << "<path class=\"" << kind << "\" d=\"";
      for (const Segment& edge : plan.viewEdges) {
        out << 'M';
        WritePoint(out, edge.x1, edge.y1);
        out << 'L';
        WritePoint(out, edge.x2, edge.y2);
      }
      out << "\"/>\n";
    }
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
      case KeySwatch::kViewEdges:
      case KeySwatch::kRangeCircle: {
        // A stretch of the line, on its casing.
        const bool view = line.swatch == KeySwatch::kViewEdges;
        const std::string kinds[2] = {view ? "sel-casing" : "sel-range-casing",
                                      view ? "sel-view" : "sel-range-" + Number(line.treeLevel)};
        for (const std::string& kind : kinds) {
          out << "<path class=\"" << kind.c_str() << "\" d=\"M";
          WritePoint(out, x1 + 2, middle);
          out << 'H' << x2 - 2 << "\"/>\n";
        }
        break;
      }
      case KeySwatch::kLookedAt: WriteCross(out, (x1 + x2) / 2, middle); break;
    }
    out << "<text x=\"" << layout.legendX + kLegendTextX << "\" y=\"" << y + 11 << "\">";
    AppendEscaped(out, line.text);
    out << "</text>\n";
  }
}
