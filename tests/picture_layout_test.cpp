/*
 * Lays out pictures of quadtrees and checks the geometry and the caption against each other,
 * without drawing anything. For each case the fixture builds the shared test tree, raises it to
 * land when the case names a heightmap, and passes it to LayOut; the parameterised tests then only
 * read the resulting layout. The tree and its height bounds must outlive those tests, so they are
 * released in TearDown. The tests at the end need no tree: they give height ranges straight to
 * TicksFor and check the step, the number of ticks and their texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "picture/plan/caption.h"
#include "picture/plan/height_ticks.h"
#include "picture/plan/labels.h"
#include "picture/plan/lay_out.h"
#include "picture/plan/layout.h"
#include "picture/plan/legend.h"
#include "picture/plan/placement.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "support/tree_check.h"

namespace {

// A picture as the program lays it out: of the subtree of `rootId`, over a
// flat grid or, with a heightmap, over land that runs from under the sea in
// the west to hills in the east.
struct PictureCase {
  // Also the last part of the test's name, so it must be unique in the table and hold only
  // characters googletest allows there.
  const char* name;
  std::uint32_t width, height;  // the grid's, in cells
  std::uint32_t rootId;
  const char* heightmap;  // the map's name as the caption shows it, or null
};

// A map's name with no space to cut it at, longer than a narrow picture's line.
constexpr const char* kLongName =
    "a-heightmap-whose-name-runs-on-and-on-without-a-single-space-anywhere-in-it.asc";

// A case whose last field is null is flat; one with a name gets heights and bounds in SetUp. A
// height of 0 makes a band, and a root other than 0 draws only that node's subtree.
constexpr PictureCase kPictures[] = {
    {"Whole32x32", 32, 32, 0, nullptr},
    {"Node23Of64x64", 64, 64, 23, nullptr},      // down to its 4 px leaves
    {"Whole1024x1024", 1024, 1024, 0, nullptr},  // drawn 5 levels deep of 9
    {"WholeBand", 64, 0, 0, nullptr},            // one row: children 2 and 3 on 0 and 1
    {"Node2OfBand", 64, 0, 2, nullptr},
    {"Narrow8x64", 8, 64, 0, kLongName},   // stretched across, its caption wraps most
    {"Node1Of8x128", 8, 128, 1, nullptr},  // stretched, no id fits: none is drawn
    {"Relief512x256", 512, 256, 0, "land.asc"},
    {"ReliefNode3Of64x64", 64, 64, 3, kLongName},
    {"ReliefBand", 32, 0, 0, "land.asc"},
};

// Found by googletest through argument-dependent lookup, so that a failure shows the case's name
// and not its bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// SetUp leaves the finished layout in layout_, whose tree the tests still follow node by node.
class PictureLayoutTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    const PictureCase& c = GetParam();
    const GridSize size = WholeGridSize(c.width, c.height);
    const std::uint32_t nodeCount = BuildTestTree(size);
    if (c.heightmap != nullptr) {
      // Heights rise 3 per cell eastwards and half a unit per cell southwards: over 64 x 64 cells
      // from -40 at 0,0 to 3 * 64 - 40 + 32 = 184 at the opposite corner. They must be in place
      // before the bounds are computed from them.
      for (std::uint32_t i = 0; i < size.cols * size.rows; ++i) {
        vertexArray[i].y = 3 * vertexArray[i].x - 40 + vertexArray[i].z / 2;
      }
      // The assertion below is fatal: if it fails, SetUp returns early and googletest skips the
      // test's body but still runs TearDown.
      bounds_ = AllocateHeightBounds(nodeCount);
      ASSERT_NE(bounds_, nullptr);
      // The tree is viewed without bounds here, since they are what is being computed; LayOut gets
      // a view that has them.
      ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds_);
      map_ = PictureHeightmap{c.heightmap, 200, 100, "metres", 0};
    }
    layout_ = LayOut(BuiltTree(nodeCount, size, bounds_), c.rootId,
                     c.heightmap != nullptr ? &map_ : nullptr);
  }
  void TearDown() override {
    ReleaseHeightBounds(bounds_);
    ReleaseTestTree();
  }

  HeightBounds* bounds_ = nullptr;
  // A member and not a local, because LayOut takes its address and the tests read
  // layout_.heightmap after SetUp has returned.
  PictureHeightmap map_{};
  Layout layout_;
};

// Slack for rounding: pixels where edges are compared, square pixels for overlaps, and a fraction
// of the parent's area for the sum of its children.
constexpr double kEpsilon = 1e-9;

// Shared edges count as inside, as a child's edge often lies on its parent's.
bool Inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x - kEpsilon && inner.y >= outer.y - kEpsilon &&
         inner.x + inner.width <= outer.x + outer.width + kEpsilon &&
         inner.y + inner.height <= outer.y + outer.height + kEpsilon;
}

// Both extents must be positive before they are multiplied: boxes 2 apart across and 3 apart down
// give -2 and -3, whose product would pass for an overlap of 6.
double OverlapArea(const Box& a, const Box& b) {
  const double across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double down = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return across > 0 && down > 0 ? across * down : 0;
}

// Exact comparison is enough for boxes that NodeBox computes from equal corners.
bool SameBox(const Box& a, const Box& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_P(PictureLayoutTest, NodesLieInTheGridsPlaceAndChildrenTileTheirParent) {
  const Placement& place = layout_.place;
  const Box grid{place.left, place.top, place.width, place.height};
  for (std::size_t level = 0; level < layout_.levels.size(); ++level) {
    for (const std::uint32_t id : layout_.levels[level]) {
      const QuadNode& node = layout_.tree.nodes[id];
      const Box box = NodeBox(place, node);
      EXPECT_TRUE(Inside(box, grid)) << "node " << id;
      if (level + 1 == layout_.levels.size()) continue;
      ASSERT_EQ(node.hasChildren, 1) << "node " << id << " is drawn above the deepest level";
      // The children's boxes, those that lie on another (in a band) once.
      std::vector<Box> children;
      for (const std::int32_t child : node.children) {
        const Box childBox = NodeBox(place, layout_.tree.nodes[child]);
        // Without this, each half of a band would enter the sum of areas twice.
        if (std::none_of(children.begin(), children.end(),
                         [&](const Box& seen) { return SameBox(seen, childBox); })) {
          children.push_back(childBox);
        }
      }
      double area = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_TRUE(Inside(children[i], box)) << "a child of node " << id;
        for (std::size_t j = i + 1; j < children.size(); ++j) {
          EXPECT_LE(OverlapArea(children[i], children[j]), kEpsilon) << "children of " << id;
        }
        area += children[i].width * children[i].height;
      }
      // Children that lie inside the parent, do not overlap and add up to its area leave no gap
      // either.
      EXPECT_NEAR(area, box.width * box.height, kEpsilon * box.width * box.height) << "node " << id;
    }
  }
}

TEST_P(PictureLayoutTest, LegendStartsRightOfTheGridsLastCellNumber) {
  // The cell numbers along the top end with the part's last column, centred
  // on the grid's right edge.
  const std::uint32_t last = layout_.part.x0 + layout_.part.width;
  // Half of the centred number sticks out past the grid: for 1024, two of its four digits. The
  // column is counted from the whole grid's edge, so a subtree's x0 is added.
  const double lastNumberEnd =
      PixelX(layout_.place, static_cast<float>(last)) + DigitsOf(last) * kDigitPixels / 2;
  EXPECT_GE(layout_.legendX, lastNumberEnd + kLegendGap);
  EXPECT_GE(layout_.legendX, layout_.place.left + layout_.place.width + kMargin);
  EXPECT_LE(layout_.legendX + layout_.legendWidth, layout_.pictureWidth - kMargin);
}

// The text without its spaces: what wrapping at spaces keeps.
std::string WithoutSpaces(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ') kept += c;
  }
  return kept;
}

TEST_P(PictureLayoutTest, CaptionIsWrappedToThePictureBelowTheGridAndTheLegend) {
  std::string sentences, lines;
  // Joined without a separator, since spaces are dropped before the comparison.
  for (const std::string& sentence : CaptionSentences(layout_)) sentences += sentence;
  for (const std::string& line : layout_.caption) {
    EXPECT_LE(line.size() * kCharPixels, layout_.pictureWidth - 2 * kMargin) << line;
    lines += line;
  }
  // Wrapping may turn a space into a line break or cut a long name anywhere; either way no other
  // character may be lost, added or moved.
  EXPECT_EQ(WithoutSpaces(lines), WithoutSpaces(sentences));
  const double gridBottom = layout_.place.top + layout_.place.height;
  const double legendBottom = kMargin + kLineHeight * layout_.legendRows;
  EXPECT_GE(layout_.captionTop, gridBottom);
  EXPECT_GE(layout_.captionTop, legendBottom);
  EXPECT_LE(layout_.captionTop + kLineHeight * layout_.caption.size(), layout_.pictureHeight);
}

// The tree levels whose ids the caption says are left out: "ids of level 4
// are left out", "ids of levels 2, 3 and 4 are left out".
std::set<int> LevelsLeftOut(const std::string& caption) {
  std::set<int> levels;
  // The class takes digits, commas, spaces and the letters of "and", so "ids of levels 2, 3 and 4
  // are left out" captures "2, 3 and 4", from which the second expression takes 2, 3 and 4.
  const std::regex leftOut("ids of levels? ([0-9, and]+) are left out");
  const std::regex number("[0-9]+");
  for (auto said = std::sregex_iterator(caption.begin(), caption.end(), leftOut);
       said != std::sregex_iterator(); ++said) {
    // A named copy, because the inner iterator refers to the string's characters for as long as it
    // runs.
    const std::string list = (*said)[1];
    for (auto n = std::sregex_iterator(list.begin(), list.end(), number);
         n != std::sregex_iterator(); ++n) {
      levels.insert(std::stoi(n->str()));
    }
  }
  return levels;
}

TEST_P(PictureLayoutTest, CaptionLeavesOutTheIdsOfExactlyTheUnlabelledLevels) {
  std::string caption;
  for (const std::string& sentence : CaptionSentences(layout_)) caption += sentence + ' ';
  std::set<int> unlabelled;
  for (int level = 0; level < static_cast<int>(layout_.levels.size()); ++level) {
    // The layout counts levels from the drawn root, the caption from the tree's: when node 1 is
    // drawn, level 0 here is level 1 there.
    if (!layout_.labelled[level]) unlabelled.insert(TreeLevel(layout_, level));
    EXPECT_EQ(LabelledNodes(layout_, level).empty(), !layout_.labelled[level]) << level;
  }
  EXPECT_EQ(LevelsLeftOut(caption), unlabelled);
  // A picture without ids must both list all its levels as left out and say outright that no id is
  // drawn; no other picture may say the latter.
  const bool noneLabelled = unlabelled.size() == layout_.levels.size();
  EXPECT_EQ(caption.find("no id is drawn") != std::string::npos, noneLabelled);
}

TEST_P(PictureLayoutTest, OverLandIdsAreWrittenOnlyInNodesOfAtLeast96PxAndTheCaptionSaysHowDeep) {
  int deepestLabelled = -1;
  bool leftOutForTheLand = false;
  for (int level = 0; level < static_cast<int>(layout_.levels.size()); ++level) {
    const Box box = NodeBox(layout_.place, layout_.tree.nodes[layout_.levels[level].front()]);
    const bool large = box.width >= kLandLabelPixels && box.height >= kLandLabelPixels;
    // Checked one way only: a small node over land must go without its id, but a large one need
    // not have it.
    if (layout_.heightmap != nullptr && !large) {
      EXPECT_FALSE(layout_.labelled[level]) << level;
      leftOutForTheLand = true;
    }
    if (layout_.labelled[level]) deepestLabelled = level;
  }
  std::string caption;
  for (const std::string& sentence : CaptionSentences(layout_)) caption += sentence + ' ';
  const std::string said = "ids are written down to level ";
  // The sentence is due only if the size limit left out a level and some other level kept its ids.
  // Flat pictures, and those with no ids at all, must not have it.
  if (leftOutForTheLand && deepestLabelled >= 0) {
    // The semicolon ends the number, so that level 1 is not found in "level 10".
    EXPECT_NE(caption.find(said + std::to_string(TreeLevel(layout_, deepestLabelled)) + ";"),
              std::string::npos)
        << caption;
  } else {
    EXPECT_EQ(caption.find(said), std::string::npos) << caption;
  }
}

TEST_P(PictureLayoutTest, OverLandTheBarsTickLabelsLieApartAndTheRasterHasAPixelPerDrawnPixel) {
  if (layout_.heightmap == nullptr) return;
  EXPECT_EQ(layout_.reliefAcross, static_cast<std::uint32_t>(layout_.place.width));
  EXPECT_EQ(layout_.reliefDown, static_cast<std::uint32_t>(layout_.place.height));
  const HeightTicks& ticks = layout_.ticks;
  ASSERT_GE(ticks.count, 3);
  // Labels centred on their ticks: kTickPixels apart at least, none wider
  // than the room between, and every one inside the legend.
  double before = -1e9;
  // A tick is a whole number and its height is that number times the step. The first one passes
  // the spacing checks because before starts far to the left.
  for (std::int64_t tick = ticks.first; tick < ticks.first + ticks.count; ++tick) {
    const double x = BarX(layout_, static_cast<double>(tick) * ticks.step);
    const double half = TickText(ticks, tick).size() * kDigitPixels / 2;
    EXPECT_GE(x - before, kTickPixels) << tick;
    EXPECT_GE(x - before, 2 * half + kLabelPad) << tick;
    EXPECT_GE(x - half, layout_.legendX) << tick;
    EXPECT_LE(x + half, layout_.legendX + layout_.legendWidth) << tick;
    before = x;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureLayoutTest, ::testing::ValuesIn(kPictures),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// The texts run from the lowest tick up, so they also fix the first tick and the count.
struct TickCase {
  double lowest, highest;
  double step;
  std::vector<std::string> texts;
};

TEST(HeightTicks, TheSmallestRoundStepOfAtMost8TicksWrittenShort) {
  // In the first case a step of 100 gives the multiples 3 to 10, which is 8 ticks; 50 would give 5
  // to 21, which is 17.
  const TickCase cases[] = {
      {238.662, 1070.46, 100, {"300", "400", "500", "600", "700", "800", "900", "1000"}},
      {0, 1000, 200, {"0", "200", "400", "600", "800", "1000"}},
      {-480, 480, 200, {"-400", "-200", "0", "200", "400"}},
      {0, 0.3, 0.05, {"0", "0.05", "0.1", "0.15", "0.2", "0.25", "0.3"}},
      {8190.5, 8191.5, 0.2, {"8190.6", "8190.8", "8191", "8191.2", "8191.4"}},
      {0, 1e-40, 2e-41, {"0", "2e-41", "4e-41", "6e-41", "8e-41", "1e-40"}},
      {1.5e20,
       5.2e20,
       5e19,
       {"1.5e20", "2e20", "2.5e20", "3e20", "3.5e20", "4e20", "4.5e20", "5e20"}},
      // Too long written out: as many digits as the step needs, with an exponent.
      {-1.23456e7,
       -1.2345e7,
       100,
       {"-1.23456e7", "-1.23455e7", "-1.23454e7", "-1.23453e7", "-1.23452e7", "-1.23451e7",
        "-1.2345e7"}},
  };
  for (const TickCase& c : cases) {
    const HeightTicks ticks = TicksFor(c.lowest, c.highest);
    EXPECT_NEAR(ticks.step, c.step, c.step * 1e-12) << c.lowest << " to " << c.highest;
    std::vector<std::string> texts;
    for (std::int64_t tick = ticks.first; tick < ticks.first + ticks.count; ++tick) {
      texts.push_back(TickText(ticks, tick));
    }
    EXPECT_EQ(texts, c.texts) << c.lowest << " to " << c.highest;
  }
}

TEST(HeightTicks, EveryRangeGets3To8AndTheNextSmallerStepWouldGiveMore) {
  // Ranges from a hair to far, at many offsets, across sea level and not.
  for (double range = 1e-3; range < 1e6; range *= 1.37) {
    for (const double lowest : {-range / 3, 0.0, 17.25, -9000.5}) {
      const HeightTicks ticks = TicksFor(lowest, lowest + range);
      // At least 3 follows from the steps' spacing: if the next smaller step gives 9 ticks or
      // more, the range spans 8 of those steps, which is at least 3.2 of the chosen ones.
      EXPECT_GE(ticks.count, 3) << lowest << " + " << range;
      EXPECT_LE(ticks.count, 8) << lowest << " + " << range;
      const double mantissa = ticks.step / std::pow(10, ticks.exponent);
      EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                  std::abs(mantissa - 5) < 1e-9)
          << ticks.step;
      // The step before: 0.5 before 1, 1 before 2, 2 before 5.
      const double smaller = mantissa < 3 ? ticks.step / 2 : ticks.step * 0.4;
      // Counts the multiples of the smaller step in the range. The 1e-9 keeps an end that is
      // itself a multiple: from 0 to 0.001 by 0.0001 there are 11, even if the division gives
      // slightly under 10.
      const double count =
          std::floor((lowest + range) / smaller + 1e-9) - std::ceil(lowest / smaller - 1e-9) + 1;
      EXPECT_GT(count, 8) << lowest << " + " << range;
      // Tick 0 is height 0, so a range across sea level must have its first tick at or below 0 and
      // its last at or above it.
      if (lowest < 0 && lowest + range > 0) {
        EXPECT_TRUE(ticks.first <= 0 && ticks.first + ticks.count > 0) << "0 is a tick";
      }
    }
  }
}

}  // namespace
