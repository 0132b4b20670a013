#include "picture/plan/selection_plan.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture/plan/clip.h"
#include "picture/plan/mesh_plan.h"
#include "picture/plan/placement.h"
#include "picture/plan/region_outline.h"
#include "report_text/report_text.h"

namespace {

// The number of levels the selection's circles show.
constexpr std::size_t kCircledLevels = 3;

// The least radius, in pixels, of a range's circle that is drawn: one whose
// radii are both under half a pixel would show as a dot of its stroke alone.
constexpr double kLeastCircleRadius = 0.5;

// A node's rectangle in cells, and its quarter k (k % 2 across, k / 2 down).
struct CellRect {
  double x0, z0, x1, z1;
};

CellRect ToCellRect(const QuadNode& node) {
  return {node.corners[0].x, node.corners[0].z, node.corners[1].x, node.corners[2].z};
}

CellRect CutQuarter(const CellRect& r, std::uint32_t k) {
  const double x = (r.x0 + r.x1) / 2, z = (r.z0 + r.z1) / 2;
  return {k % 2 != 0 ? x : r.x0, k / 2 != 0 ? z : r.z0, k % 2 != 0 ? r.x1 : x,
          k / 2 != 0 ? r.z1 : z};
}

Box PartBox(const Placement& place) {
  return Box{place.left, place.top, place.width, place.height};
}

// A drawn piece's place on its level's grid over the part.
struct Placed {
  std::uint16_t column, row;
  std::uint8_t level;
};

// A level's rectangle of drawn pieces on its grid, from column0, row0 up to
// column1, row1; none while column1 is 0.
struct Extent {
  std::uint32_t column0 = UINT32_MAX, row0 = UINT32_MAX, column1 = 0, row1 = 0;
};

// The level of each level's pieces: its own where each of its selected
// nodes draws whole, the next where some draw only quarters; -1 for a level
// with no node selected.
std::vector<int> FindPieceLevels(const Selection& selection) {
  std::vector<int> pieceLevel(selection.ranges.size(), -1);
  for (const SelectedNode& chosen : selection.nodes) {
    pieceLevel[chosen.level] = std::max(
        pieceLevel[chosen.level], chosen.quarters == 15 ? chosen.level + 0 : chosen.level + 1);
  }
  return pieceLevel;
}

// A level's pieces across (and down, but in a band) the part: a power of
// two, at most 2^12 at 8192 cells, so that a piece's place fits 16 bits.
// Needs a level with a node selected.
std::uint32_t CountPiecesAcross(const std::vector<int>& pieceLevel, const Part& part, int level) {
  assert(pieceLevel[level] >= part.rootLevel);
  return 1u << (pieceLevel[level] - part.rootLevel);
}

// Every drawn piece in the part on its level's grid, each node's record read
// once; a node above the part's root draws all of it or none, and marks its
// level in `coversPart` (a level's flag each). Counts the nodes drawing in
// the part by level.
std::vector<Placed> PlacePieces(const Layout& layout, const std::vector<int>& pieceLevel,
                                std::vector<bool>* coversPart, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  const Part& part = layout.part;
  const bool band = layout.degenerate;
  const CellRect whole{static_cast<double>(part.x0), static_cast<double>(part.z0),
                       static_cast<double>(part.x0) + part.width,
                       static_cast<double>(part.z0) + part.height};
  const auto overlaps = [&](const CellRect& r) {
    return r.x0 < whole.x1 && r.x1 > whole.x0 && (band || (r.z0 < whole.z1 && r.z1 > whole.z0));
  };
  std::vector<Placed> placed;
  placed.reserve(selection.nodes.size());
  plan->nodesByLevel.assign(selection.ranges.size(), 0);
  for (const SelectedNode& chosen : selection.nodes) {
    const CellRect r = ToCellRect(layout.tree.nodes[chosen.id]);
    if (!overlaps(r)) continue;
    bool drawnHere = false;
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if (((chosen.quarters >> k) & 1u) == 0) continue;
      const CellRect quarter = chosen.quarters == 15 ? r : CutQuarter(r, k);
      if (!overlaps(quarter)) continue;
      drawnHere = true;
      if (chosen.level < part.rootLevel) {
        (*coversPart)[chosen.level] = true;
        break;
      }
      // Whole cells a piece (a level's nodes are kLeafWidth cells wide at
      // least, and as many rows high as the grid's height gives them, 1 at
      // least), so that every division is exact.
      const std::uint32_t side = CountPiecesAcross(pieceLevel, part, chosen.level);
      const double pieceWidth = static_cast<double>(part.width) / side;
      const double pieceHeight = static_cast<double>(part.height) / side;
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
  return placed;
}

// Each level's rectangle of drawn pieces, its grid, and its outline, coarse
// first, from the pieces `placed` (released before the outlines are traced);
// whether some of the part's land is not drawn.
void OutlineLevels(const Layout& layout, const std::vector<int>& pieceLevel,
                   std::vector<Placed> placed, const std::vector<bool>& coversPart,
                   SelectionPlan* plan) {
  const int levels = static_cast<int>(pieceLevel.size());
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
    const std::uint32_t across =
        coversPart[level] ? 1 : CountPiecesAcross(pieceLevel, layout.part, level);
    LevelOutline outline{
        level, across, layout.degenerate ? 1 : across, extents[level].column0, extents[level].row0,
        {}};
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

// What each level draws in the part, traced as outlines on the level's own
// grid of pieces over the part (its nodes, or their quarters where some of
// them draw only quarters), within the rectangle of its drawn pieces: the
// finest levels lie near the camera, so that no grid is much larger than its
// level's drawing. Counts the nodes drawing in the part by level.
void PlaceRegions(const Layout& layout, SelectionPlan* plan) {
  const std::vector<int> pieceLevel = FindPieceLevels(layout.camera->selection);
  std::vector<bool> coversPart(pieceLevel.size(), false);
  std::vector<Placed> placed = PlacePieces(layout, pieceLevel, &coversPart, plan);
  OutlineLevels(layout, pieceLevel, std::move(placed), coversPart, plan);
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

// A point on the ground, in cells.
struct GroundPoint {
  double x, z;
};

// The part of the convex polygon `polygon` where a x + b z + c >= 0, by
// walking its edges once and keeping the crossing points (Sutherland and
// Hodgman's clipping).
std::vector<GroundPoint> CutPolygon(const std::vector<GroundPoint>& polygon, double a, double b,
                                    double c) {
  std::vector<GroundPoint> kept;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const GroundPoint& p = polygon[i];
    const GroundPoint& q = polygon[(i + 1) % n];
    const double sp = a * p.x + b * p.z + c, sq = a * q.x + b * q.z + c;
    if (sp >= 0) kept.push_back(p);
    if ((sp >= 0) != (sq >= 0)) {
      const double t = sp / (sp - sq);
      kept.push_back({p.x + (q.x - p.x) * t, p.z + (q.z - p.z) * t});
    }
  }
  return kept;
}

// The least number of sides of the polygon that stands for a circle of
// `pixels` radius, so that its edges lie within a quarter pixel of the
// circle: a chord of angle 2 pi / n lies r (1 - cos(pi / n)) inside it.
int CircleSides(double pixels) {
  int sides = 16;
  while (sides < 4096 && pixels * (1 - std::cos(kPi / sides)) > 0.25) sides *= 2;
  return sides;
}

// The view's footprint on the ground at the land's lowest height (0 over a
// flat grid): the points of that plane inside the view's four side planes
// and within its distance D, a disc of radius sqrt(D^2 - dy^2) around the
// camera's foot, dy its height above the plane. The disc is a polygon of
// CircleSides; where it reaches beyond the part, a circle through the part's
// farthest corner stands for it, which cuts the same edges over the part.
// Looking straight down it is the rectangle under the camera; a camera that
// looks up from above the plane, or whose view ends before it, has none.
void PlaceFootprint(const Layout& layout, SelectionPlan* plan) {
  const Placement& place = layout.place;
  const Part& part = layout.part;
  const Camera& camera = layout.camera->camera;
  const double ground = layout.tree.bounds != nullptr ? layout.tree.bounds[0].lowest : 0;
  plan->footprintHeight = ground;
  const Vec3& eye = camera.position;
  const double dy = eye.y - ground;
  if (std::fabs(dy) >= camera.viewDistance) return;
  double radius = std::sqrt((camera.viewDistance - dy) * (camera.viewDistance + dy));
  if (!(radius > 0)) return;  // a view distance too short for a square's root
  double farthest = 0;
  for (const double x : {static_cast<double>(part.x0), static_cast<double>(part.x0) + part.width}) {
    for (const double z :
         {static_cast<double>(part.z0), static_cast<double>(part.z0) + part.height}) {
      farthest = std::max(farthest, std::hypot(x - eye.x, z - eye.z));
    }
  }
  radius = std::min(radius, farthest * 1.01 + 1);
  const int sides = CircleSides(radius * std::max(place.across, place.down));
  std::vector<GroundPoint> polygon;
  polygon.reserve(sides);
  for (int i = 0; i < sides; ++i) {
    const double angle = 2 * kPi * i / sides;
    polygon.push_back({eye.x + radius * std::cos(angle), eye.z + radius * std::sin(angle)});
  }
  // A point p of the plane is in the view where Dot(normal, p - apex) >= 0
  // for each side: a x + b z + c >= 0 with a, b the normal's x and z.
  const Frustum frustum = ViewFrustum(camera);
  for (const Vec3& normal : frustum.normals) {
    polygon = CutPolygon(polygon, normal.x, normal.z,
                         normal.y * (ground - eye.y) - normal.x * eye.x - normal.z * eye.z);
  }
  plan->footprintMet = polygon.size() >= 3;
  if (!plan->footprintMet) return;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const GroundPoint& p = polygon[i];
    const GroundPoint& q = polygon[(i + 1) % polygon.size()];
    Segment segment{PixelX(place, p.x), PixelY(place, p.z), PixelX(place, q.x), PixelY(place, q.z)};
    if (ClipSegment(PartBox(place), &segment)) plan->footprint.push_back(segment);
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

// The node the seam warning names, where it lies in the part.
void PlaceSeam(const Layout& layout, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  if (!selection.seam) return;
  const CellRect r = ToCellRect(layout.tree.nodes[selection.seamId]);
  const Part& part = layout.part;
  plan->seamShown = r.x0 < part.x0 + static_cast<double>(part.width) && r.x1 > part.x0 &&
                    r.z0 < part.z0 + static_cast<double>(part.height) && r.z1 > part.z0;
  // Clipped to the part, as every mark is: a part inside the node shows the
  // node's outline along its own edges.
  const Box node = NodeBox(layout.place, layout.tree.nodes[selection.seamId]);
  const Box shown = PartBox(layout.place);
  const double x0 = std::max(node.x, shown.x), y0 = std::max(node.y, shown.y);
  const double x1 = std::min(node.x + node.width, shown.x + shown.width);
  const double y1 = std::min(node.y + node.height, shown.y + shown.height);
  plan->seamBox = Box{x0, y0, x1 - x0, y1 - y0};
}

// The key's lines: each level's fill with its count and range, the land not
// drawn, then the camera's marks that the picture shows.
void ListKey(const Layout& layout, SelectionPlan* plan) {
  const Selection& selection = layout.camera->selection;
  for (int level = 0; level < static_cast<int>(plan->nodesByLevel.size()); ++level) {
    const std::uint64_t count = plan->nodesByLevel[level];
    if (count == 0) continue;
    std::string line = "level " + FormatDecimal(level) + ": " +
                       FormatCount(count, "node selected", "nodes selected") + ", range " +
                       FormatReportNumber(selection.ranges[level].range);
    for (const MeshLevel& mesh : plan->mesh) {
      if (mesh.treeLevel != level || !plan->meshBuilt) continue;
      line += "; " + FormatCount(mesh.triangleCount, "triangle", "triangles") + ", " +
              FormatCount(mesh.vertexCount, "vertex", "vertices");
    }
    plan->key.push_back({KeySwatch::kLevelFill, level, line});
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
  if (!plan->footprint.empty()) {
    plan->key.push_back({KeySwatch::kFootprint, 0,
                         "the view's footprint on the ground at height " +
                             HeightText(static_cast<float>(plan->footprintHeight)) +
                             ", to its distance"});
  }
  if (!plan->circles.empty()) {
    std::string levels;
    for (std::size_t i = 0; i < plan->circles.size(); ++i) {
      if (i > 0) levels += i + 1 == plan->circles.size() ? " and " : ", ";
      levels += FormatDecimal(plan->circles[i].treeLevel);
    }
    plan->key.push_back(
        {KeySwatch::kRangeCircle, plan->circles.back().treeLevel,
         (plan->circles.size() == 1 ? "the range of level " : "the ranges of levels ") + levels +
             " around the camera"});
  }
  if (plan->pickShown) {
    plan->key.push_back({KeySwatch::kLookedAt, 0, "where the line of sight meets the land"});
  }
  if (plan->seamShown) {
    plan->key.push_back({KeySwatch::kSeam, 0,
                         "seam: node " + FormatDecimal(selection.seamId) +
                             " reaches past the next coarser level's morph start"});
  }
}

}  // namespace

SelectionPlan PlanSelection(const Layout& layout) {
  assert(layout.camera != nullptr);
  SelectionPlan plan;
  PlaceRegions(layout, &plan);
  // A grid of one row has its nodes drawn as a band: the camera and its view
  // have no place on it.
  plan.camerasView = !layout.degenerate;
  if (plan.camerasView) {
    PlaceCamera(layout, &plan);
    PlaceFootprint(layout, &plan);
    PlaceRangeCircles(layout, &plan);
    const LandPick& pick = layout.camera->pick;
    const Part& part = layout.part;
    plan.pickShown = pick.hit && pick.point.x >= part.x0 && pick.point.x <= part.x0 + part.width &&
                     pick.point.z >= part.z0 && pick.point.z <= part.z0 + part.height;
    plan.pickX = PixelX(layout.place, pick.point.x);
    plan.pickY = PixelY(layout.place, pick.point.z);
    PlanDrawnMesh(layout, &plan);
    PlaceSeam(layout, &plan);
  }
  ListKey(layout, &plan);
  return plan;
}
