// Numbers as the report writes them, heights far beyond any grid coordinate included.
#include "report_text/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "quadtree/tree_size.h"
#include "report_text/tree_report.h"
#include "support/camera_tree.h"
#include "support/expected_report.h"
#include "support/heightmap_files.h"
#include "support/tree_check.h"

namespace {

struct NumberCase {
  float value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

class CoordinateText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CoordinateText, IsWrittenAsPrintfsG) {
  char text[kCoordinateTextLength];
  EXPECT_EQ(std::string(text, FormatCoordinate(text, GetParam().value)), GetParam().text);
}

// Beyond the range of a 32-bit integer, a whole number is no longer converted
// to one (which was undefined) before its range was checked.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CoordinateText,
    ::testing::Values(NumberCase{0, "0"}, NumberCase{-0.0f, "-0"}, NumberCase{16, "16"},
                      NumberCase{0.5f, "0.5"}, NumberCase{999999, "999999"},
                      NumberCase{-999999, "-999999"}, NumberCase{1000000, "1e+06"},
                      NumberCase{16383.5f, "16383.5"}, NumberCase{3e9f, "3e+09"},
                      NumberCase{-3e9f, "-3e+09"}, NumberCase{3.4e38f, "3.4e+38"},
                      NumberCase{-1.17549435e-38f, "-1.17549e-38"}));

struct DoubleCase {
  double value;
  const char* text;
};

void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.text; }

class DoubleText : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleText, IsWrittenAsPrintfsG) {
  char text[kCoordinateTextLength];
  EXPECT_EQ(std::string(text, FormatDouble(text, GetParam().value)), GetParam().text);
}

// As a float's, and beyond a float's range and precision.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DoubleText,
    ::testing::Values(DoubleCase{0, "0"}, DoubleCase{-0.0, "-0"}, DoubleCase{0.008, "0.008"},
                      DoubleCase{999999, "999999"}, DoubleCase{1000000, "1e+06"},
                      DoubleCase{16777217, "1.67772e+07"}, DoubleCase{0.1, "0.1"},
                      DoubleCase{8.0000397e40, "8.00004e+40"}, DoubleCase{1.5e48, "1.5e+48"},
                      DoubleCase{-1.7976931348623157e308, "-1.79769e+308"},
                      DoubleCase{-2.2250738585072014e-308, "-2.22507e-308"}));

TEST(VertexText, WritesTheThreeNumbersBetweenCommas) {
  char text[kVertexTextLength];
  const Vertex v{8, -4.5e9f, 0.25f};
  EXPECT_EQ(std::string(text, FormatVertex(text, v)), "8,-4.5e+09,0.25");
}

// A count and its noun, as the report and the picture write every count:
// the singular for 1 alone, the largest count in full.
TEST(CountText, IsTheCountInDecimalThenItsNounSingularForOneAlone) {
  EXPECT_EQ(FormatCount(0, "node", "nodes"), "0 nodes");
  EXPECT_EQ(FormatCount(1, "node", "nodes"), "1 node");
  EXPECT_EQ(FormatCount(2, "selected node draws", "selected nodes draw"), "2 selected nodes draw");
  EXPECT_EQ(FormatCount(UINT64_MAX, "level", "levels"), "18446744073709551615 levels");
  EXPECT_EQ(FormatDecimal(0), "0");
  EXPECT_EQ(FormatDecimal(1024), "1024");
}

// A computed number as a string, as the report writes it: as FormatDouble
// does, but -0 as 0.
TEST(ReportNumberText, IsFormatDoublesTextWithMinusZeroAsZero) {
  EXPECT_EQ(FormatReportNumber(-0.0), "0");
  EXPECT_EQ(FormatReportNumber(0.5), "0.5");
  EXPECT_EQ(FormatReportNumber(1000000), "1e+06");
  EXPECT_EQ(FormatReportNumber(-7.696456), "-7.69646");
  EXPECT_EQ(FormatReportNumber(8.0000397e40), "8.00004e+40");
}

// --- The tree report and its key waits. ---

// The report's text as it stood at each key it waited for, one entry a key.
struct WaitLog {
  const std::ostringstream* report;
  std::vector<std::string> seen;
};

KeyWait RecordWaits(WaitLog* log) {
  return KeyWait{[](void* context, int keys) {
                   auto* waits = static_cast<WaitLog*>(context);
                   for (int i = 0; i < keys; ++i) waits->seen.push_back(waits->report->str());
                 },
                 log};
}

// The 8 x 8 tree's report, cut where it waits: each block is written whole
// before the waits that follow it, 1, 1, 2, 2 and 1 keys, as the run shows it.
TEST(TreeReport, WritesEachBlockBeforeItsKeyWaits) {
  const GridSize size = WholeGridSize(8, 8);
  const TreeView tree = BuiltTree(BuildTestTree(size), size, nullptr);
  std::ostringstream report;
  WaitLog log{&report, {}};
  PrintTreeReport(report, tree, RecordWaits(&log));
  ReleaseTestTree();
  ASSERT_EQ(log.seen.size(), 7u);
  for (std::size_t k = 0; k < log.seen.size(); ++k) {
    EXPECT_EQ(log.seen[k], EightByEightUpTo(static_cast<int>(k))) << "wait " << k;
  }
  EXPECT_EQ(report.str(), EightByEightUpTo(6));
}

// With the nodes' bounds, each block ends with its node's heights, and its
// waits come after them.
TEST(TreeReport, GivesEachBlocksHeightsBeforeItsWaits) {
  const GridSize size = WholeGridSize(8, 8);
  const std::uint32_t nodeCount = BuildTestTree(size);
  std::vector<HeightBounds> bounds;
  for (std::uint32_t id = 0; id < nodeCount; ++id) bounds.push_back({1.5f * id, 2.0f + id});
  std::ostringstream report;
  WaitLog log{&report, {}};
  PrintTreeReport(report, BuiltTree(nodeCount, size, bounds.data()), RecordWaits(&log));
  ReleaseTestTree();
  const char* const kHeights[] = {"0 to 2", "1.5 to 3", "3 to 4", "4.5 to 5", "6 to 6"};
  const std::size_t kFirstWaitOfBlock[] = {0, 1, 2, 4, 6};
  ASSERT_EQ(log.seen.size(), 7u);
  for (std::size_t block = 0; block < 5; ++block) {
    const std::string& seen = log.seen[kFirstWaitOfBlock[block]];
    const std::string line = std::string("\nHeights from ") + kHeights[block] + "\n";
    ASSERT_GE(seen.size(), line.size());
    EXPECT_EQ(seen.substr(seen.size() - line.size()), line) << "block " << block;
  }
  EXPECT_EQ(log.seen[3], log.seen[2]);
  EXPECT_EQ(log.seen[5], log.seen[4]);
}

// Once the report cannot be written, it waits for no key.
TEST(TreeReport, WaitsForNoKeyOnceItsOutputHasFailed) {
  const GridSize size = WholeGridSize(8, 8);
  const TreeView tree = BuiltTree(BuildTestTree(size), size, nullptr);
  std::ostringstream report;
  report.setstate(std::ios::badbit);
  WaitLog log{&report, {}};
  PrintTreeReport(report, tree, RecordWaits(&log));
  ReleaseTestTree();
  EXPECT_TRUE(log.seen.empty());
}

// --- The seam warning's advice. ---

// What the report's seam warning advises: the cell pixels at most (0 where
// it names none) and the view distance at least, or -1 for the distance when
// it gives no advice.
struct Advice {
  double cellPixels = 0;
  double viewDistance = -1;
  bool operator==(const Advice& other) const {
    return cellPixels == other.cellPixels && viewDistance == other.viewDistance;
  }
};
Advice AdviceIn(const std::string& report) {
  Advice advice;
  const std::string pixels = "; --cell-pixels ", distance = "a view distance of ";
  const std::size_t cellsAt = report.find(pixels);
  if (cellsAt != std::string::npos) {
    advice.cellPixels = std::strtod(report.c_str() + cellsAt + pixels.size(), nullptr);
    EXPECT_NE(report.find(" or fewer with a view distance of ", cellsAt), std::string::npos)
        << report;
  }
  const std::size_t at = report.find(distance);
  if (at == std::string::npos) return advice;
  const std::string number = report.substr(at + distance.size());
  EXPECT_NE(number.find(" or more avoids them.\n"), std::string::npos) << report;
  advice.viewDistance = std::strtod(number.c_str(), nullptr);
  return advice;
}

// Cameras inside, beside, far from and high over a grid `w` x `h` cells,
// looking at its middle or at a far corner, their cells spanning
// `cellPixels` pixels.
std::vector<CameraRequest> AdviceCameras(double w, double h, double cellPixels) {
  std::vector<CameraRequest> cameras;
  for (const double x : {-0.3 * w, 0.05 * w, 0.5 * w, 0.9 * w, 1.4 * w}) {
    for (const double z : {-0.3 * h, 0.05 * h, 0.5 * h, 0.9 * h, 1.4 * h}) {
      for (const double y : {0.02 * w, 0.1 * w, 0.5 * w, 12.0}) {
        for (const bool corner : {false, true}) {
          CameraRequest request;
          request.position = Vec3{x, y, z};
          request.lookAtGiven = corner;
          request.lookAt = Vec3{x < w / 2 ? w : 0, 0, z < h / 2 ? h : 0};
          request.cellPixels = cellPixels;
          cameras.push_back(request);
        }
      }
    }
  }
  return cameras;
}

struct AdviceCase {
  const char* name;
  std::uint32_t width, height;
  bool overLand;
  double cellPixels;  // the cameras'
  // So many that no view distance alone keeps clear of seams: over a flat
  // grid, where a leaf's range is under about 9.6 cells (a margin of 0.59 of
  // a range under its diagonal of 4 x 1.41), at 935 pixels a unit at 1 unit.
  bool cellsTooLarge;
};

class SeamAdvice : public ::testing::TestWithParam<AdviceCase> {};

// Taken at its word: the view distance the warning names, and any longer
// one, with the cell pixels it names where it names them, leave no seam for
// the camera that saw one, nor for any other; and it is near what is needed,
// not merely large: within 10 times the longest view distance at which a
// camera saw a seam (it allows each node its box's whole diagonal, heights
// included, beyond its range, which over the steep cone is far more than any
// camera reaches). View distances from half each camera's default to six
// times it, then from the advice to a hundred times it.
TEST_P(SeamAdvice, ALongerViewDistanceThanTheAdvisedOneLeavesNoSeam) {
  const AdviceCase& c = GetParam();
  const TreeWithBounds tree(c.width, c.height, c.overLand);
  std::vector<CameraRequest> cameras = AdviceCameras(c.width, c.height, c.cellPixels);
  Advice advised;
  std::vector<CameraRequest> seen;
  double longestSeamed = 0;
  for (CameraRequest& request : cameras) {
    const double byDefault = ResolveCamera(tree.view, request).viewDistance;
    for (const double factor : {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0}) {
      request.viewDistanceGiven = true;
      request.viewDistance = byDefault * factor;
      const CameraOutcome outcome = ComputeCameraOutcome(tree.view, request);
      if (!outcome.selection.seam) continue;
      std::ostringstream report;
      PrintSelection(report, tree.view, outcome);
      const Advice advice = AdviceIn(report.str());
      ASSERT_GT(advice.viewDistance, 0) << report.str();
      if (advice.cellPixels == 0) {
        ASSERT_GT(advice.viewDistance, outcome.camera.viewDistance) << report.str();
      } else {
        ASSERT_LT(advice.cellPixels, c.cellPixels) << report.str();
      }
      // It is the tree's and the screen's, whatever the camera.
      if (advised.viewDistance < 0) advised = advice;
      ASSERT_EQ(advice, advised) << report.str();
      seen.push_back(request);
      longestSeamed = std::max(longestSeamed, request.viewDistance);
    }
  }
  ASSERT_FALSE(seen.empty()) << "no camera saw a seam";
  EXPECT_EQ(advised.cellPixels != 0, c.cellsTooLarge);
  EXPECT_LE(advised.viewDistance, 10 * longestSeamed) << "the advice is far longer than needed";
  for (CameraRequest request : cameras) {
    request.viewDistanceGiven = true;
    if (advised.cellPixels != 0) request.cellPixels = advised.cellPixels;
    for (const double factor : {1.0, 1.001, 1.5, 4.0, 100.0}) {
      request.viewDistance = advised.viewDistance * factor;
      const Selection selection = SelectNodes(tree.view, ResolveCamera(tree.view, request));
      EXPECT_FALSE(selection.seam)
          << "a seam at node " << selection.seamId << " for the camera at " << request.position.x
          << ',' << request.position.y << ',' << request.position.z << " and the view distance "
          << request.viewDistance << ", the advice " << advised.viewDistance;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, SeamAdvice,
                         ::testing::Values(AdviceCase{"Flat16", 16, 16, false, 150, true},
                                           AdviceCase{"Flat64", 64, 64, false, 47, false},
                                           AdviceCase{"Flat64By32", 64, 32, false, 47, false},
                                           AdviceCase{"Flat32By80", 32, 80, false, 110, true},
                                           AdviceCase{"Cone64", 64, 64, true, 47, true},
                                           AdviceCase{"Cone128By32", 128, 32, true, 30, false},
                                           AdviceCase{"OneRow32", 32, 0, false, 47, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Over land so steep that no view distance --view-distance takes (1e9 at
// most) would do, the warning gives no advice, and still ends its sentence.
TEST(SeamAdvice, IsLeftOutWhereNoViewDistanceTheProgramTakesWouldDo) {
  const TreeWithBounds tree(64, 64, ConeMap(9, 9), 1e7);
  int warned = 0;
  for (CameraRequest request : AdviceCameras(64, 64, 8)) {
    request.position.y *= 1e6;
    const CameraOutcome outcome = ComputeCameraOutcome(tree.view, request);
    if (!outcome.selection.seam) continue;
    ++warned;
    std::ostringstream report;
    PrintSelection(report, tree.view, outcome);
    const std::string text = report.str();
    EXPECT_EQ(AdviceIn(text).viewDistance, -1) << text;
    const std::string end = "differ by more than one level there and show seams.\n";
    EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0) << text;
  }
  EXPECT_GT(warned, 0) << "no camera saw a seam";
}

}  // namespace
