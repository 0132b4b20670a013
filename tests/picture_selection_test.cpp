// The drawing of a camera's selection: the regions' outlines against the
// pieces they were traced from, the range circles and view edges clipped to
// the part against points sampled along them, and the plan's pieces against
// the selection's quarters one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lod/camera.h"
#include "lod/selection.h"
#include "pick/pick.h"
#include "picture/plan/caption.h"
#include "picture/plan/clip.h"
#include "picture/plan/lay_out.h"
#include "picture/plan/layout.h"
#include "picture/plan/placement.h"
#include "picture/plan/region_outline.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"
#include "support/tree_check.h"

namespace {

// A grid of pieces drawn as text, a row a line, each character its value.
PieceGrid GridOf(const std::vector<std::string>& rows) {
  PieceGrid grid;
  grid.rows = static_cast<std::uint32_t>(rows.size());
  grid.columns = static_cast<std::uint32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row) grid.values.push_back(static_cast<std::uint8_t>(c));
  }
  return grid;
}

// The winding number of the loops of `value` around the point (x, y), in
// corner units: each edge down right of the point counts -1 or +1 as it runs.
int Winding(const std::vector<OutlineLoop>& loops, std::uint8_t value, double x, double y) {
  int winding = 0;
  for (const OutlineLoop& loop : loops) {
    if (loop.value != value) continue;
    const std::size_t n = loop.corners.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PieceCorner& a = loop.corners[i];
      const PieceCorner& b = loop.corners[(i + 1) % n];
      if (a.column != b.column || a.column < x) continue;
      if (a.row < y && y < b.row) ++winding;
      if (b.row < y && y < a.row) --winding;
    }
  }
  return winding;
}

// Checks that the loops outline exactly the grid's pieces of each value: every
// loop is closed with its corners turning at each (no two edges in a line), and
// the loops of a value wind once around each of its pieces and around no other.
void ExpectOutlined(const PieceGrid& grid, const std::vector<OutlineLoop>& loops) {
  for (const OutlineLoop& loop : loops) {
    const std::size_t n = loop.corners.size();
    ASSERT_GE(n, 4u);
    ASSERT_EQ(n % 2, 0u);
    for (std::size_t i = 0; i < n; ++i) {
      const PieceCorner& a = loop.corners[i];
      const PieceCorner& b = loop.corners[(i + 1) % n];
      const PieceCorner& c = loop.corners[(i + 2) % n];
      EXPECT_TRUE((a.column == b.column) != (a.row == b.row)) << "an edge not across or down";
      EXPECT_NE(a.column == b.column, b.column == c.column) << "two edges in one line";
      EXPECT_LE(a.column, grid.columns);
      EXPECT_LE(a.row, grid.rows);
    }
  }
  for (std::uint32_t row = 0; row < grid.rows; ++row) {
    for (std::uint32_t column = 0; column < grid.columns; ++column) {
      const std::uint8_t here = grid.values[row * grid.columns + column];
      for (const OutlineLoop& loop : loops) {
        const int winding = Winding(loops, loop.value, column + 0.5, row + 0.5);
        EXPECT_EQ(winding != 0, loop.value == here)
            << "value " << int{loop.value} << " at column " << column << ", row " << row;
        EXPECT_LE(std::abs(winding), 1);
      }
    }
  }
}

struct OutlineCase {
  const char* name;
  std::vector<std::string> rows;
  std::size_t loops;  // as many as the regions and holes the picture shows
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class OutlineRegionsTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineRegionsTest, OutlinesEveryValuesPiecesExactly) {
  const PieceGrid grid = GridOf(GetParam().rows);
  const std::vector<OutlineLoop> loops = OutlineRegions(grid);
  ExpectOutlined(grid, loops);
  EXPECT_EQ(loops.size(), GetParam().loops);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutlineRegionsTest,
                         ::testing::Values(OutlineCase{"OnePiece", {"a"}, 1},
                                           // A ring of a around a hole of b: a's outside and
                                           // its hole, and b's outline.
                                           OutlineCase{"Ring", {"aaa", "aba", "aaa"}, 3},
                                           // Pieces that meet only at a corner stay apart: two
                                           // loops of a, two of b.
                                           OutlineCase{"Saddle", {"ab", "ba"}, 4},
                                           // An L of a beside a band of b, over a row of c.
                                           OutlineCase{"Steps", {"aab", "abb", "ccc"}, 3},
                                           OutlineCase{"Band", {"aabbbaa"}, 3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(OutlineRegions, OutlinesRandomPiecesOfFourValuesExactly) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    PieceGrid grid;
    grid.columns = 1 + random() % 23;
    grid.rows = 1 + random() % 17;
    for (std::uint32_t i = 0; i < grid.columns * grid.rows; ++i) {
      grid.values.push_back(static_cast<std::uint8_t>(random() % 4));
    }
    ExpectOutlined(grid, OutlineRegions(grid));
  }
}

constexpr double kPi = 3.14159265358979323846;

// Checks the arcs of an ellipse clipped to `box` against 7200 points around
// it: each point well inside the box on an arc, each point well outside on
// none; every arc's ends on the ellipse and on the box's edge.
void ExpectClipped(double cx, double cy, double rx, double ry, const Box& box) {
  const RangeCircle circle = ClipEllipse(cx, cy, rx, ry, box);
  const auto angleOf = [&](double x, double y) {
    const double angle = std::atan2((y - cy) / ry, (x - cx) / rx);
    return angle < 0 ? angle + 2 * kPi : angle;
  };
  const double tolerance = 1e-6 * (1 + std::fmax(rx, ry));
  for (const Arc& arc : circle.arcs) {
    for (const double* end : {&arc.x1, &arc.x2}) {
      const double x = end[0], y = end[1];
      EXPECT_NEAR(std::hypot((x - cx) / rx, (y - cy) / ry), 1, 1e-9);
      const bool onEdge =
          std::fabs(x - box.x) < tolerance || std::fabs(x - box.x - box.width) < tolerance ||
          std::fabs(y - box.y) < tolerance || std::fabs(y - box.y - box.height) < tolerance;
      EXPECT_TRUE(onEdge) << x << ' ' << y;
    }
  }
  const double margin = 1e-3 * std::fmin(box.width, box.height);
  for (int i = 0; i < 7200; ++i) {
    const double t = (i + 0.5) * 2 * kPi / 7200;
    const double x = cx + rx * std::cos(t), y = cy + ry * std::sin(t);
    bool onArc = circle.whole;
    for (const Arc& arc : circle.arcs) {
      const double from = angleOf(arc.x1, arc.y1);
      double span = angleOf(arc.x2, arc.y2) - from;
      if (span <= 0) span += 2 * kPi;
      EXPECT_EQ(arc.large, span > kPi);
      double along = t - from;
      if (along < 0) along += 2 * kPi;
      onArc = onArc || along < span;
    }
    const bool wellInside = x > box.x + margin && x < box.x + box.width - margin &&
                            y > box.y + margin && y < box.y + box.height - margin;
    const bool wellOutside = x < box.x - margin || x > box.x + box.width + margin ||
                             y < box.y - margin || y > box.y + box.height + margin;
    if (wellInside) {
      EXPECT_TRUE(onArc) << "angle " << t;
    }
    if (wellOutside) {
      EXPECT_FALSE(onArc) << "angle " << t;
    }
  }
}

TEST(ClipEllipse, KeepsWhatLiesInsideTheBoxAndNothingElse) {
  const Box box{40, 50, 1000, 600};
  struct Case {
    double cx, cy, rx, ry;
    bool whole;  // wholly inside
    bool none;   // nothing inside
  };
  const Case cases[] = {
      {500, 300, 100, 100, true, false},              // wholly inside
      {40, 300, 100, 100, false, false},              // across the left edge, centre on it
      {60, 60, 300, 200, false, false},               // over a corner
      {540, 350, 200, 600, false, false},             // across the top and the bottom
      {540, 350, 2000, 2000, false, true},            // round the whole box
      {-500, -500, 100, 100, false, true},            // beyond it
      {-3e6, 350, 3.0005e6, 3.0005e6, false, false},  // so large it is drawn as lines
      {1040, 650, 10, 10, false, false},              // a quarter in the far corner
      {300, 350, 300, 300, false, false},             // touching the top and the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy << " radii " << c.rx << ", " << c.ry);
    ExpectClipped(c.cx, c.cy, c.rx, c.ry, box);
    const RangeCircle circle = ClipEllipse(c.cx, c.cy, c.rx, c.ry, box);
    EXPECT_EQ(circle.whole, c.whole);
    EXPECT_EQ(!circle.whole && circle.arcs.empty(), c.none);
  }
}

TEST(ClipSegment, KeepsThePartInsideTheBox) {
  const Box box{10, 20, 100, 50};
  struct Case {
    Segment segment;
    bool shows;
    Segment kept;
  };
  const Case cases[] = {
      {{20, 30, 40, 60}, true, {20, 30, 40, 60}},        // inside
      {{0, 45, 200, 45}, true, {10, 45, 110, 45}},       // across it
      {{60, 45, 60, -1e9}, true, {60, 45, 60, 20}},      // from inside far up
      {{-1e9, -1e9, 1e9, 1e9}, true, {20, 20, 70, 70}},  // through two corners' sides
      {{0, 0, 5, 100}, false, {}},                       // beside it
      {{200, 10, 300, 10}, false, {}},
  };
  for (const Case& c : cases) {
    Segment segment = c.segment;
    ASSERT_EQ(ClipSegment(box, &segment), c.shows) << c.segment.x1 << ' ' << c.segment.y1;
    if (!c.shows) continue;
    EXPECT_NEAR(segment.x1, c.kept.x1, 1e-6);
    EXPECT_NEAR(segment.y1, c.kept.y1, 1e-6);
    EXPECT_NEAR(segment.x2, c.kept.x2, 1e-6);
    EXPECT_NEAR(segment.y2, c.kept.y2, 1e-6);
  }
}

// A camera's selection over a flat grid, planned for the picture of a part.
struct PlanCase {
  const char* name;
  std::uint32_t width, height;
  std::uint32_t rootId;
  Vec3 position, lookAt;
  double viewDistance;  // 0: the default
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanSelectionTest : public ::testing::TestWithParam<PlanCase> {
 protected:
  void SetUp() override {
    const PlanCase& c = GetParam();
    const GridSize size = WholeGridSize(c.width, c.height);
    const std::uint32_t nodeCount = BuildTestTree(size);
    tree_ = BuiltTree(nodeCount, size, nullptr);
    CameraRequest request;
    request.position = c.position;
    request.lookAtGiven = true;
    request.lookAt = c.lookAt;
    request.viewDistanceGiven = c.viewDistance > 0;
    request.viewDistance = c.viewDistance;
    pictureCamera_ = ComputeCameraOutcome(tree_, request);
    camera_ = pictureCamera_.camera;
    selection_ = pictureCamera_.selection;
    layout_ = LayOut(tree_, c.rootId, nullptr, 0, &pictureCamera_);
  }
  void TearDown() override { ReleaseTestTree(); }

  TreeView tree_{};
  Camera camera_{};
  Selection selection_;
  CameraOutcome pictureCamera_{};
  Layout layout_;
};

// At the middle of each of the finest level's pieces, the one level whose
// outline winds around it is that of the selected node whose drawn quarter
// covers it, found among all of the selection's nodes, and none where none
// does; each level counts the selected nodes that draw in the part.
TEST_P(PlanSelectionTest, EachLevelsOutlineHoldsWhatTheSelectionDrawsThere) {
  const SelectionPlan& plan = layout_.selection;
  const Part& part = layout_.part;
  std::uint32_t across = 1;
  for (const LevelOutline& region : plan.regions) across = std::max(across, region.across);
  const std::uint32_t down = part.height > 0 ? across : 1;
  std::vector<std::uint64_t> drawing(selection_.ranges.size(), 0);
  std::vector<bool> counted(selection_.nodes.size(), false);
  bool anyNotDrawn = false;
  for (std::uint32_t row = 0; row < down; ++row) {
    for (std::uint32_t column = 0; column < across; ++column) {
      const double u = (column + 0.5) / across, v = (row + 0.5) / down;
      const double x = part.x0 + u * part.width, z = part.z0 + v * part.height;
      int expected = -1;
      for (std::size_t i = 0; i < selection_.nodes.size(); ++i) {
        const SelectedNode& chosen = selection_.nodes[i];
        const QuadNode& node = tree_.nodes[chosen.id];
        const double x0 = node.corners[0].x, x1 = node.corners[1].x;
        const double z0 = node.corners[0].z, z1 = node.corners[2].z;
        if (x < x0 || x > x1 || (part.height > 0 && (z < z0 || z > z1))) continue;
        const int quarter = (x > (x0 + x1) / 2 ? 1 : 0) + (z > (z0 + z1) / 2 ? 2 : 0);
        if (((chosen.quarters >> quarter) & 1) == 0) continue;
        // In a band, children 2 and 3 lie on 0 and 1, and are chosen alike.
        if (expected != -1) {
          EXPECT_TRUE(part.height == 0 && expected == chosen.level)
              << "two drawn quarters over one piece";
        }
        expected = chosen.level;
        if (!counted[i]) ++drawing[chosen.level];
        counted[i] = true;
      }
      int seen = -1;
      for (const LevelOutline& region : plan.regions) {
        const double atColumn = u * region.across - region.column0;
        const double atRow = v * region.down - region.row0;
        if (Winding(region.loops, 1, atColumn, atRow) == 0) continue;
        EXPECT_EQ(seen, -1) << "two levels' outlines around one point";
        seen = region.treeLevel;
      }
      anyNotDrawn = anyNotDrawn || expected == -1;
      EXPECT_EQ(seen, expected) << "column " << column << ", row " << row;
    }
  }
  EXPECT_EQ(plan.nodesByLevel, drawing);
  EXPECT_EQ(plan.notDrawn, anyNotDrawn);
}

// The camera lies where it is over the part, or on the part's edge on the way
// from the part's middle to it.
TEST_P(PlanSelectionTest, MarksTheCameraWhereItIsOrOnTheEdgeTowardsIt) {
  const SelectionPlan& plan = layout_.selection;
  // A band has no room for the camera and its view.
  ASSERT_EQ(plan.camerasView, layout_.part.height > 0);
  if (!plan.camerasView) return;
  const Placement& place = layout_.place;
  const double x = place.left + (camera_.position.x - place.x0) * place.across;
  const double y = place.top + (camera_.position.z - place.z0) * place.down;
  if (plan.cameraInside) {
    EXPECT_DOUBLE_EQ(plan.cameraX, x);
    EXPECT_DOUBLE_EQ(plan.cameraY, y);
    return;
  }
  const double left = place.left, right = left + place.width;
  const double top = place.top, bottom = top + place.height;
  EXPECT_TRUE(plan.cameraX == left || plan.cameraX == right || plan.cameraY == top ||
              plan.cameraY == bottom);
  // On the line from the middle to the camera, between them.
  const double mx = (left + right) / 2, my = (top + bottom) / 2;
  const double cross = (plan.cameraX - mx) * (y - my) - (plan.cameraY - my) * (x - mx);
  EXPECT_NEAR(cross / std::hypot(x - mx, y - my), 0, 1e-6);
  EXPECT_GT((plan.cameraX - mx) * (x - mx) + (plan.cameraY - my) * (y - my), 0);
}

// The finest levels' ranges are circled where their circle shows over the
// part and is half a pixel wide or more one way; the key names exactly the
// circles drawn.
TEST_P(PlanSelectionTest, CirclesTheRangesThatShowAndNoneUnderHalfAPixel) {
  const SelectionPlan& plan = layout_.selection;
  if (!plan.camerasView) return;
  const Placement& place = layout_.place;
  for (const int level : plan.rangeLevels) {
    const double range = selection_.ranges[level].range;
    const double rx = range * place.across, ry = range * place.down;
    const RangeCircle* drawn = nullptr;
    for (const RangeCircle& circle : plan.circles) {
      if (circle.treeLevel == level) drawn = &circle;
    }
    if (std::max(rx, ry) < 0.5) {
      EXPECT_EQ(drawn, nullptr) << "level " << level << ": radii " << rx << ", " << ry;
      continue;
    }
    // Its curve crosses the part where the part's nearest point to the camera
    // lies inside it and its farthest corner outside.
    const double cx = place.left + (camera_.position.x - place.x0) * place.across;
    const double cy = place.top + (camera_.position.z - place.z0) * place.down;
    const double left = place.left, right = left + place.width;
    const double top = place.top, bottom = top + place.height;
    const auto reach = [&](double x, double y) { return std::hypot((x - cx) / rx, (y - cy) / ry); };
    const double nearest = reach(std::clamp(cx, left, right), std::clamp(cy, top, bottom));
    const double farthest = reach(std::abs(left - cx) > std::abs(right - cx) ? left : right,
                                  std::abs(top - cy) > std::abs(bottom - cy) ? top : bottom);
    const bool overThePart = nearest < 1 && farthest > 1;
    if (overThePart) {
      ASSERT_NE(drawn, nullptr) << "level " << level;
    }
  }
  bool keyed = false;
  for (const KeyLine& line : plan.key) keyed = keyed || line.swatch == KeySwatch::kRangeCircle;
  EXPECT_EQ(keyed, !plan.circles.empty());
}

// The caption says what the report says of the selection, in the report's
// own words and order, all but its levels' lines (the legend's key counts the
// levels): the camera, its view and counts, why nothing is selected, the
// land looked at or none, and a seam's warning.
TEST_P(PlanSelectionTest, CaptionGivesTheReportsSentencesButTheLevelsLines) {
  std::ostringstream report;
  PrintSelection(report, tree_, pictureCamera_);
  std::vector<std::string> expected;
  std::istringstream lines(report.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Level ", 0) != 0) expected.push_back(line);
  }
  const std::vector<std::string> caption = CaptionSentences(layout_);
  const auto first = std::find(caption.begin(), caption.end(), expected.front());
  ASSERT_NE(first, caption.end()) << report.str();
  ASSERT_GE(caption.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + expected.size()), expected) << report.str();
  for (const std::string& sentence : caption) EXPECT_NE(sentence.rfind("Level ", 0), 0u);
}

// Whether the point (x, 0, z) lies in the camera's view, worked out from its
// frame here: forward, right level with the ground (against north looking
// straight down or up), up square to both; within half the fields of view of
// forward each way and within the view distance.
bool InView(const Camera& camera, double x, double z) {
  const Vec3& f = camera.forward;
  const bool vertical = f.x == 0 && f.z == 0;
  // f x (0, 1, 0) = (-f.z, 0, f.x); f x (0, 0, -1) = (-f.y, f.x, 0).
  Vec3 r = vertical ? Vec3{-f.y, f.x, 0} : Vec3{-f.z, 0, f.x};
  const double length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  r = {r.x / length, r.y / length, r.z / length};
  const Vec3 u{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
  const Vec3 d{x - camera.position.x, -camera.position.y, z - camera.position.z};
  const auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const double ahead = dot(d, f);
  const double pi = std::acos(-1.0);
  return ahead > 0 && std::abs(dot(d, r)) <= ahead * std::tan(camera.horizontalFov * pi / 360) &&
         std::abs(dot(d, u)) <= ahead * std::tan(camera.verticalFov * pi / 360) &&
         std::sqrt(dot(d, d)) <= camera.viewDistance;
}

double DistanceToSegment(double x, double y, const Segment& s) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double squared = dx * dx + dy * dy;
  const double t =
      squared > 0 ? std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / squared, 0.0, 1.0) : 0;
  return std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy);
}

// The footprint's outline (over a flat grid, on the ground at 0) against the
// view worked out point by point: wherever two neighbouring points of a fine
// lattice over the part differ, an edge passes between them, and across each
// edge, away from its ends and the part's rim, one side is in view and the
// other not.
TEST_P(PlanSelectionTest, TheFootprintOutlinesWhereTheViewMeetsTheGround) {
  const SelectionPlan& plan = layout_.selection;
  if (!plan.camerasView) return;
  const Placement& place = layout_.place;
  const auto toCellX = [&](double px) { return place.x0 + (px - place.left) / place.across; };
  const auto toCellZ = [&](double py) { return place.z0 + (py - place.top) / place.down; };
  constexpr int kSteps = 150;
  const double stepX = place.width / kSteps, stepY = place.height / kSteps;
  bool anyInView = false;
  for (int j = 0; j <= kSteps; ++j) {
    for (int i = 0; i <= kSteps; ++i) {
      const double px = place.left + i * stepX, py = place.top + j * stepY;
      const bool here = InView(camera_, toCellX(px), toCellZ(py));
      anyInView = anyInView || here;
      for (const auto& [nx, ny] : {std::pair{px + stepX, py}, std::pair{px, py + stepY}}) {
        if (nx > place.left + place.width || ny > place.top + place.height) continue;
        if (InView(camera_, toCellX(nx), toCellZ(ny)) == here) continue;
        double nearest = 1e9;
        for (const Segment& edge : plan.footprint) {
          nearest = std::min(nearest, DistanceToSegment((px + nx) / 2, (py + ny) / 2, edge));
        }
        EXPECT_LE(nearest, std::max(stepX, stepY)) << "at " << px << ", " << py;
      }
    }
  }
  EXPECT_EQ(plan.footprintMet || !anyInView, true);
  constexpr double kAside = 1.5;  // pixels either side of an edge
  for (const Segment& edge : plan.footprint) {
    const double length = std::hypot(edge.x2 - edge.x1, edge.y2 - edge.y1);
    if (length < 8 * kAside) continue;
    const double nx = -(edge.y2 - edge.y1) / length, ny = (edge.x2 - edge.x1) / length;
    for (double t = 4 * kAside; t <= length - 4 * kAside; t += 2) {
      const double x = edge.x1 + (edge.x2 - edge.x1) * t / length;
      const double y = edge.y1 + (edge.y2 - edge.y1) * t / length;
      const double ax = x + nx * kAside, ay = y + ny * kAside;
      const double bx = x - nx * kAside, by = y - ny * kAside;
      const auto over = [&](double px, double py) {
        return px >= place.left && px <= place.left + place.width && py >= place.top &&
               py <= place.top + place.height;
      };
      if (!over(ax, ay) || !over(bx, by)) continue;
      EXPECT_NE(InView(camera_, toCellX(ax), toCellZ(ay)),
                InView(camera_, toCellX(bx), toCellZ(by)))
          << "across the edge at " << x << ", " << y;
    }
  }
  bool keyed = false;
  for (const KeyLine& line : plan.key) keyed = keyed || line.swatch == KeySwatch::kFootprint;
  EXPECT_EQ(keyed, !plan.footprint.empty());
}

// The key's triangles, level by level, add up to the report's count of the
// selection's triangles, which counts them without building the mesh, and
// the root's children's parts share them out; and the
// node the seam warning names is outlined where it lies, and keyed.
TEST_P(PlanSelectionTest, KeysTheMeshsNumbersAndTheSeamsNode) {
  const SelectionPlan& plan = layout_.selection;
  if (!plan.camerasView) return;
  if (plan.meshBuilt) {
    std::uint64_t triangles = 0;
    for (const MeshLevel& level : plan.mesh) triangles += level.triangleCount;
    // Levels drawn only outside the part are not in the key.
    if (layout_.part.rootId == 0) {
      EXPECT_EQ(triangles, SelectedTriangles(tree_, selection_));
      // No triangle crosses the edge between the root's children: their
      // parts' keys share the whole's triangles out.
      std::uint64_t inParts = 0;
      for (const std::int32_t child : tree_.nodes[0].children) {
        const Layout part =
            LayOut(tree_, static_cast<std::uint32_t>(child), nullptr, 0, &pictureCamera_);
        for (const MeshLevel& level : part.selection.mesh) inParts += level.triangleCount;
      }
      EXPECT_EQ(inParts, triangles);
    }
    for (const MeshLevel& level : plan.mesh) EXPECT_GT(level.vertexCount, 0u);
  }
  bool keyed = false;
  for (const KeyLine& line : plan.key) keyed = keyed || line.swatch == KeySwatch::kSeam;
  EXPECT_EQ(keyed, plan.seamShown);
  EXPECT_EQ(plan.seamShown, selection_.seam && layout_.part.rootId == 0);
  if (plan.seamShown) {
    const Box box = NodeBox(layout_.place, tree_.nodes[selection_.seamId]);
    EXPECT_EQ(plan.seamBox.x, box.x);
    EXPECT_EQ(plan.seamBox.width, box.width);
  }
  // In the parts of the root's children and grandchildren, some inside the
  // node named, its outline is clipped to the part: never beyond it.
  for (std::uint32_t id = 1; id < tree_.nodeCount && id <= 21; ++id) {
    const Layout part = LayOut(tree_, id, nullptr, 0, &pictureCamera_);
    if (!part.selection.seamShown) continue;
    const Box& seam = part.selection.seamBox;
    const Placement& place = part.place;
    EXPECT_GE(seam.x, place.left) << "part " << id;
    EXPECT_GE(seam.y, place.top) << "part " << id;
    EXPECT_LE(seam.x + seam.width, place.left + place.width) << "part " << id;
    EXPECT_LE(seam.y + seam.height, place.top + place.height) << "part " << id;
    EXPECT_GT(seam.width, 0) << "part " << id;
  }
}

// The node the seam warning names drawn over a part inside it: its outline
// is the part's own edges, not a rectangle reaching beyond the picture. From
// the corner of 16 x 16 cells at 90 degrees and 67.5 pixels a cell, the
// warning names node 16, the root's last child; parts 17 to 20 are its
// quarters.
TEST(PlanSeam, ClipsTheNodesOutlineToAPartInsideIt) {
  const GridSize size = WholeGridSize(16, 16);
  const TreeView tree = BuiltTree(BuildTestTree(size), size, nullptr);
  CameraRequest request;
  request.position = Vec3{2, 5, 2};
  request.lookAtGiven = true;
  request.lookAt = Vec3{16, 0, 16};
  request.verticalFov = 90;
  request.cellPixels = 67.5;
  const CameraOutcome outcome = ComputeCameraOutcome(tree, request);
  ASSERT_TRUE(outcome.selection.seam);
  ASSERT_EQ(outcome.selection.seamId, 16u);
  for (std::uint32_t id = 17; id <= 20; ++id) {
    const Layout part = LayOut(tree, id, nullptr, 0, &outcome);
    ASSERT_TRUE(part.selection.seamShown) << "part " << id;
    const Box& seam = part.selection.seamBox;
    EXPECT_EQ(seam.x, part.place.left) << "part " << id;
    EXPECT_EQ(seam.y, part.place.top) << "part " << id;
    EXPECT_EQ(seam.width, part.place.width) << "part " << id;
    EXPECT_EQ(seam.height, part.place.height) << "part " << id;
  }
  ReleaseTestTree();
}

// Each level draws its triangles where its cells (its stride in grid cells)
// span 3 px or more, else its cell lines at the fewest cells, a power of
// two, that are 3 px apart, each line across or down a drawn quarter of its
// level (its sides among them), on the grid's lines at that spacing.
TEST_P(PlanSelectionTest, DrawsTrianglesOfThreePixelsOrCellLinesAsFarApart) {
  const SelectionPlan& plan = layout_.selection;
  if (!plan.camerasView) return;
  const Placement& place = layout_.place;
  const double cellPixels = std::min(place.across, place.down);
  const auto depth = static_cast<int>(TreeDepth(tree_.size));
  for (const MeshLevel& level : plan.mesh) {
    const std::uint32_t stride = 1u << (depth - level.treeLevel);
    EXPECT_EQ(level.triangles, plan.meshBuilt && stride * cellPixels >= 3) << level.treeLevel;
    if (level.triangles) continue;
    EXPECT_GE(level.lineCells * cellPixels, 3);
    if (level.lineCells > stride) {
      EXPECT_LT(level.lineCells / 2 * cellPixels, 3);
    }
    for (const Segment& line : level.lines) {
      ASSERT_TRUE(line.x1 == line.x2 || line.y1 == line.y2);
      const double x1 = place.x0 + (line.x1 - place.left) / place.across;
      const double z1 = place.z0 + (line.y1 - place.top) / place.down;
      const double x2 = place.x0 + (line.x2 - place.left) / place.across;
      const double z2 = place.z0 + (line.y2 - place.top) / place.down;
      const double on = line.x1 == line.x2 ? x1 : z1;
      EXPECT_NEAR(std::fmod(on + 1e-6, level.lineCells), 0, 1e-5) << "off the spacing";
      bool inQuarter = false;
      for (const SelectedNode& chosen : selection_.nodes) {
        if (chosen.level != level.treeLevel) continue;
        const QuadNode& node = tree_.nodes[chosen.id];
        const double mx = (node.corners[0].x + node.corners[1].x) / 2;
        const double mz = (node.corners[0].z + node.corners[2].z) / 2;
        for (int k = 0; k < 4; ++k) {
          if ((chosen.quarters >> k & 1) == 0) continue;
          const double qx0 = k % 2 ? mx : node.corners[0].x, qx1 = k % 2 ? node.corners[1].x : mx;
          const double qz0 = k / 2 ? mz : node.corners[0].z, qz1 = k / 2 ? node.corners[2].z : mz;
          const double midX = (x1 + x2) / 2, midZ = (z1 + z2) / 2;
          inQuarter = inQuarter || (midX >= qx0 - 1e-6 && midX <= qx1 + 1e-6 &&
                                    midZ >= qz0 - 1e-6 && midZ <= qz1 + 1e-6);
        }
      }
      EXPECT_TRUE(inQuarter) << "a line of level " << level.treeLevel << " outside its quarters";
    }
  }
  if (GetParam().width == 1024) {
    const auto lines = std::count_if(plan.mesh.begin(), plan.mesh.end(),
                                     [](const MeshLevel& m) { return !m.triangles; });
    const auto triangles = std::count_if(plan.mesh.begin(), plan.mesh.end(),
                                         [](const MeshLevel& m) { return m.triangles; });
    EXPECT_GT(lines, 0);
    EXPECT_GT(triangles, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, PlanSelectionTest,
    ::testing::Values(
        // Low over a corner, looking across: fine near it, coarse far away.
        PlanCase{"LowOverACorner", 64, 64, 0, {3, 4, 3}, {60, 0, 60}, 0},
        // Its part in the corner, and one far from it.
        PlanCase{"LowOverACornerItsPart", 64, 64, 1, {3, 4, 3}, {60, 0, 60}, 0},
        PlanCase{"LowOverACornerAFarPart", 64, 64, 256, {3, 4, 3}, {60, 0, 60}, 0},
        // Looking away from most of the grid: much of it culled.
        PlanCase{"LookingOut", 128, 128, 0, {64, 6, 64}, {0, 0, 64}, 0},
        // Beyond the grid, so far that every leaf is in range.
        PlanCase{"BeyondWithEveryLeaf", 32, 32, 0, {-40, 10, 16}, {16, 0, 16}, 1e8},
        // A grid twice as wide as high, and a band of one row.
        PlanCase{"Wide", 64, 32, 0, {10, 3, 30}, {50, 0, 5}, 0},
        // Four times as wide as high: nodes of one row, no drawn mesh.
        PlanCase{"NoMeshOnIt", 64, 16, 0, {10, 5, 8}, {60, 0, 8}, 0},
        PlanCase{"Band", 64, 0, 0, {10, 3, 0}, {50, 0, 0}, 0},
        // On the land, so that levels are selected around it, with ranges of
        // no pixel at all (the least view distance there is), and ranges
        // about half a pixel wide.
        PlanCase{"RangesOfNoPixel", 16, 16, 0, {8, 0, 8}, {16, 0, 16}, 4.9e-324},
        PlanCase{"RangesAboutHalfAPixel", 16, 16, 0, {8, 0, 8}, {16, 0, 16}, 0.05},
        // Low and near, with a view distance short enough to warn of a seam;
        // and beyond the grid looking away from it: nothing selected, no land
        // looked at.
        PlanCase{"NearWithASeam", 64, 64, 0, {32, 3, 32}, {40, 0, 40}, 9},
        PlanCase{"LookingAwayFromTheGrid", 16, 16, 0, {100, 10, 100}, {200, 0, 200}, 0},
        // Straight down (a rectangle), looking up from below the ground and
        // from above it (no footprint), and over a grid whose leaves' cells
        // are under a pixel, so that fine levels draw cell lines.
        PlanCase{"StraightDown", 64, 64, 0, {20, 10, 24}, {20, 0, 24}, 1000},
        PlanCase{"LookingUpFromBelow", 64, 64, 0, {20, -10, 24}, {30, 0, 24}, 0},
        PlanCase{"LookingUp", 64, 64, 0, {20, 10, 24}, {30, 20, 24}, 0},
        PlanCase{"FineCellsUnderAPixel", 1024, 1024, 0, {500, 30, 500}, {900, 0, 800}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
