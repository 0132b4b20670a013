#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "picture/layout.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "support/tree_check.h"

namespace {

// A picture as the program lays it out: of the subtree of `rootId`, over a
// flat grid or, with a heightmap, over land that runs from under the sea in
// the west to hills in the east.
struct PictureCase {
  const char* name;
  std::uint32_t width, height;  // the grid's, in cells
  std::uint32_t rootId;
  const char* heightmap;  // the map's name as the caption shows it, or null
};

// A map's name with no space to cut it at, longer than a narrow picture's line.
constexpr const char* kLongName =
    "a-heightmap-whose-name-runs-on-and-on-without-a-single-space-anywhere-in-it.asc";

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

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PictureLayoutTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    const PictureCase& c = GetParam();
    const GridSize size = WholeGridSize(c.width, c.height);
    const std::uint32_t nodeCount = BuildTestTree(size);
    if (c.heightmap != nullptr) {
      for (std::uint32_t i = 0; i < size.cols * size.rows; ++i) {
        vertexArray[i].y = 3 * vertexArray[i].x - 40 + vertexArray[i].z / 2;
      }
      bounds_ = AllocateHeightBounds(nodeCount);
      ASSERT_NE(bounds_, nullptr);
      ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds_);
      map_ = PictureHeightmap{c.heightmap, 200, 100};
    }
    layout_ = LayOut(BuiltTree(nodeCount, size, bounds_), c.rootId,
                     c.heightmap != nullptr ? &map_ : nullptr);
  }
  void TearDown() override {
    ReleaseHeightBounds(bounds_);
    ReleaseTestTree();
  }

  HeightBounds* bounds_ = nullptr;
  PictureHeightmap map_{};
  Layout layout_;
};

constexpr double kEpsilon = 1e-9;

bool Inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x - kEpsilon && inner.y >= outer.y - kEpsilon &&
         inner.x + inner.width <= outer.x + outer.width + kEpsilon &&
         inner.y + inner.height <= outer.y + outer.height + kEpsilon;
}

double OverlapArea(const Box& a, const Box& b) {
  const double across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double down = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return across > 0 && down > 0 ? across * down : 0;
}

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
      EXPECT_NEAR(area, box.width * box.height, kEpsilon * box.width * box.height) << "node " << id;
    }
  }
}

TEST_P(PictureLayoutTest, LegendStartsRightOfTheGridsLastCellNumber) {
  // The cell numbers along the top end with the part's last column, centred
  // on the grid's right edge.
  const std::uint32_t last = layout_.part.x0 + layout_.part.width;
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
  for (const std::string& sentence : CaptionSentences(layout_)) sentences += sentence;
  for (const std::string& line : layout_.caption) {
    EXPECT_LE(line.size() * kCharPixels, layout_.pictureWidth - 2 * kMargin) << line;
    lines += line;
  }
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
  const std::regex leftOut("ids of levels? ([0-9, and]+) are left out");
  const std::regex number("[0-9]+");
  for (auto said = std::sregex_iterator(caption.begin(), caption.end(), leftOut);
       said != std::sregex_iterator(); ++said) {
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
    if (!layout_.labelled[level]) unlabelled.insert(TreeLevel(layout_, level));
    EXPECT_EQ(LabelledNodes(layout_, level).empty(), !layout_.labelled[level]) << level;
  }
  EXPECT_EQ(LevelsLeftOut(caption), unlabelled);
  const bool noneLabelled = unlabelled.size() == layout_.levels.size();
  EXPECT_EQ(caption.find("no id is drawn") != std::string::npos, noneLabelled);
}

TEST_P(PictureLayoutTest, OverLandIdsAreWrittenOnlyInNodesOfAtLeast96PxAndTheCaptionSaysHowDeep) {
  int deepestLabelled = -1;
  bool leftOutForTheLand = false;
  for (int level = 0; level < static_cast<int>(layout_.levels.size()); ++level) {
    const Box box = NodeBox(layout_.place, layout_.tree.nodes[layout_.levels[level].front()]);
    const bool large = box.width >= kLandLabelPixels && box.height >= kLandLabelPixels;
    if (layout_.heightmap != nullptr && !large) {
      EXPECT_FALSE(layout_.labelled[level]) << level;
      leftOutForTheLand = true;
    }
    if (layout_.labelled[level]) deepestLabelled = level;
  }
  std::string caption;
  for (const std::string& sentence : CaptionSentences(layout_)) caption += sentence + ' ';
  const std::string said = "ids are written down to level ";
  if (leftOutForTheLand && deepestLabelled >= 0) {
    EXPECT_NE(caption.find(said + std::to_string(TreeLevel(layout_, deepestLabelled)) + ";"),
              std::string::npos)
        << caption;
  } else {
    EXPECT_EQ(caption.find(said), std::string::npos) << caption;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureLayoutTest, ::testing::ValuesIn(kPictures),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
