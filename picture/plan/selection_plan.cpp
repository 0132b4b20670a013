#include "picture/plan/selection_plan.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture/plan/clip.h"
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
                         "level " + FormatDecimal(level) + ": " +
                             FormatCount(count, "node selected", "nodes selected") + ", range " +
                             FormatReportNumber(selection.ranges[level].range)});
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
