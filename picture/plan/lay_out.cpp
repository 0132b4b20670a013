#include "picture/plan/lay_out.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "picture/plan/caption.h"
#include "picture/plan/height_ticks.h"
#include "picture/plan/labels.h"
#include "picture/plan/legend.h"
#include "picture/plan/placement.h"
#include "picture/plan/selection_plan.h"
#include "picture/tree_picture.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"

namespace {

Part FindPart(const TreeView& tree, std::uint32_t rootId) {
  const QuadNode& node = tree.nodes[rootId];
  Part part;
  part.rootId = rootId;
  part.rootLevel = static_cast<int>(NodeLevel(tree.size, node));
  part.x0 = static_cast<std::uint32_t>(node.corners[0].x);
  part.z0 = static_cast<std::uint32_t>(node.corners[0].z);
  part.width = static_cast<std::uint32_t>(node.corners[1].x) - part.x0;
  part.height = static_cast<std::uint32_t>(node.corners[2].z) - part.z0;
  return part;
}

Placement PlacePart(const Part& part) {
  const double cellsAcross = part.width;
  const double cellsDown = part.height;
  double scale = kPictureBox / cellsAcross;
  if (cellsDown > 0 && kPictureBox / cellsDown < scale) scale = kPictureBox / cellsDown;
  Placement place;
  place.across = scale;
  place.down = scale;
  place.width = cellsAcross * scale;
  place.height = cellsDown * scale;
  place.x0 = part.x0;
  place.z0 = part.z0;
  if (place.width < kMinPictureSide) {
    place.width = kMinPictureSide;
    place.across = kMinPictureSide / cellsAcross;
    place.stretched = true;
  }
  if (place.height < kMinPictureSide) {
    place.height = kMinPictureSide;
    place.down = cellsDown > 0 ? kMinPictureSide / cellsDown : 0;
    place.stretched = true;
  }
  // Whole pixels, so that the grid's edges fall on pixel boundaries.
  place.left =
      static_cast<int>(kMargin + DigitsOf(part.z0 + part.height) * kDigitPixels + kAxisGap) + 1;
  place.top = kMargin + kLineHeight + kTopAxisGap - kAxisGap;
  return place;
}

// The ids of the nodes at each level of the subtree of `rootId`, `deepest`
// levels below it at most, read from the tree: it, its children, theirs, ...
std::vector<std::vector<std::uint32_t>> NodesByLevel(const TreeView& tree, std::uint32_t rootId,
                                                     int deepest) {
  std::vector<std::vector<std::uint32_t>> levels{{rootId}};
  while (static_cast<int>(levels.size()) <= deepest) {
    std::vector<std::uint32_t> next;
    for (const std::uint32_t id : levels.back()) {
      const QuadNode& node = tree.nodes[id];
      if (node.hasChildren == 0) continue;
      for (const std::int32_t child : node.children)
        next.push_back(static_cast<std::uint32_t>(child));
    }
    if (next.empty()) break;
    levels.push_back(std::move(next));
  }
  return levels;
}

// The widest label of a level, from the widest id it can hold.
double WidestLabel(const Layout& layout, int level) {
  return LabelWidth(LabelOf(layout.tree, layout.levels[level].back()));
}

// Which levels get their labels: the deepest whose labels fit inside their
// nodes, and each level above whose labels keep clear of every other drawn
// level's. A label sits at its node's centre, where the four children meet;
// the nearest label of a deeper level is half that level's node away on each
// axis (on none vertically in a band, where all labels share one line).
void ChooseLabelledLevels(Layout* layout) {
  const int drawn = static_cast<int>(layout->levels.size());
  layout->labelled.assign(drawn, false);
  layout->labelsFit.assign(drawn, false);
  layout->labelsHideLand.assign(drawn, false);
  std::vector<Box> nodeSize(drawn);
  for (int level = 0; level < drawn; ++level) {
    nodeSize[level] = NodeBox(layout->place, layout->tree.nodes[layout->levels[level].front()]);
  }
  const auto fits = [&](int level) {
    return nodeSize[level].width >= WidestLabel(*layout, level) + 2 * kLabelPad &&
           nodeSize[level].height >= kLabelHeight + 2 * kLabelPad;
  };
  const auto clear = [&](int upper, int lower) {
    const bool apartAcross =
        nodeSize[lower].width / 2 >=
        (WidestLabel(*layout, upper) + WidestLabel(*layout, lower)) / 2 + kLabelPad;
    const bool apartDown =
        !layout->degenerate && nodeSize[lower].height / 2 >= kLabelHeight + kLabelPad;
    return apartAcross || apartDown;
  };
  for (int level = drawn - 1; level >= 0; --level) {
    layout->labelsFit[level] = fits(level);
    layout->labelsHideLand[level] =
        layout->heightmap != nullptr &&
        (nodeSize[level].width < kLandLabelPixels || nodeSize[level].height < kLandLabelPixels);
    if (!layout->labelsFit[level] || layout->labelsHideLand[level]) continue;
    bool clearOfAll = true;
    for (int lower = level + 1; lower < drawn; ++lower) {
      if (layout->labelled[lower] && !clear(level, lower)) clearOfAll = false;
    }
    layout->labelled[level] = clearOfAll;
  }
}

// The colour bar's ticks, length and place: long enough that its tick labels
// lie kTickPixels apart at least, and further apart than the widest is wide
// (a digit's width a character bounds any of theirs), and set in from the
// legend's left by half the widest, so that a label at its end stays inside.
// A flat tree's bar has one label, at its middle. The legend's right edge
// lies as far past the bar's.
void PlaceHeightBar(Layout* layout) {
  const HeightBounds& whole = layout->wholeHeights;
  double widest = 0;
  double perLabel = kTickPixels;
  double labels = 1;  // the tick steps along the range
  if (whole.lowest < whole.highest) {
    layout->ticks = TicksFor(whole.lowest, whole.highest);
    for (int i = 0; i < layout->ticks.count; ++i) {
      widest =
          std::max(widest, TickText(layout->ticks, layout->ticks.first + i).size() * kDigitPixels);
    }
    perLabel = std::max(kTickPixels, widest + 2 * kLabelPad);
    labels = (static_cast<double>(whole.highest) - whole.lowest) / layout->ticks.step;
  } else {
    widest = HeightText(whole.lowest).size() * kDigitPixels;
  }
  layout->barLength = std::ceil(std::max(kBarLength, labels * perLabel));
  layout->barLeft = std::ceil(layout->legendX + 1 + widest / 2);
  layout->legendWidth = std::max(
      layout->legendWidth, layout->barLeft + layout->barLength + widest / 2 - layout->legendX);
}

// Splits `text` into lines of at most `width` pixels, at spaces.
void WrapInto(std::vector<std::string>* lines, const std::string& text, double width) {
  const auto most = static_cast<std::size_t>(width / kCharPixels);
  std::size_t at = 0;
  while (text.size() - at > most) {
    std::size_t cut = text.rfind(' ', at + most);
    if (cut == std::string::npos || cut <= at) cut = at + most;  // a word longer than the line
    lines->push_back(text.substr(at, cut - at));
    at = cut < text.size() && text[cut] == ' ' ? cut + 1 : cut;
  }
  lines->push_back(text.substr(at));
}

// The legend's place and size: kMargin past the grid, and at least
// kLegendGap past the last cell number along the top, which is centred on the
// grid's right edge; a line for each drawn level, and with a heightmap the
// colour bar's title, bar, ticks' heights and unit, a part's range, and the
// relief's lines.
void PlaceLegend(Layout* layout) {
  const Placement& place = layout->place;
  const double lastNumberHalf = DigitsOf(layout->part.x0 + layout->part.width) * kDigitPixels / 2;
  // A whole pixel, so that the number written is not rounded below it.
  layout->legendX =
      std::ceil(place.left + place.width + std::max(kMargin, lastNumberHalf + kLegendGap));
  double widest = 0;
  for (int level = 0; level < static_cast<int>(layout->levels.size()); ++level) {
    const double width = LegendLine(*layout, level).size() * kCharPixels;
    if (width > widest) widest = width;
  }
  layout->legendWidth = kLegendTextX + widest;
  layout->legendRows = LevelRows(*layout);
  if (layout->heightmap != nullptr) {
    const std::vector<std::string> lines = BarLegendLines(*layout);
    layout->legendRows += 3 + static_cast<int>(lines.size());
    for (const std::string& line : lines) {
      layout->legendWidth = std::max(layout->legendWidth, line.size() * kCharPixels);
    }
    PlaceHeightBar(layout);
  }
}

// The legend's key to the selection, a row apart under the rest: its rows,
// and the width its title and lines take. Needs the selection planned.
void AddSelectionKey(Layout* layout) {
  layout->legendRows += SelectionKeyRows(*layout);
  layout->legendWidth =
      std::max(layout->legendWidth, std::string(kSelectionKeyTitle).size() * kCharPixels);
  for (const KeyLine& line : layout->selection.key) {
    layout->legendWidth =
        std::max(layout->legendWidth, kLegendTextX + line.text.size() * kCharPixels);
  }
}

// The picture's width from the legend's right edge, the caption wrapped to
// it, and the picture's height: under the grid or the legend, whichever
// reaches further down, the caption's lines. Needs every other field set.
void PlaceCaption(Layout* layout) {
  // Whole pixels, as a renderer makes its image.
  layout->pictureWidth = static_cast<int>(layout->legendX + layout->legendWidth + kMargin) + 1;
  const double lineWidth = layout->pictureWidth - 2 * kMargin;
  for (const std::string& sentence : CaptionSentences(*layout)) {
    WrapInto(&layout->caption, sentence, lineWidth);
  }
  const double legendBottom = kMargin + kLineHeight * layout->legendRows;
  const double gridBottom = layout->place.top + layout->place.height + kMargin;
  layout->captionTop = gridBottom > legendBottom + kMargin ? gridBottom : legendBottom + kMargin;
  layout->pictureHeight =
      static_cast<int>(layout->captionTop + kLineHeight * layout->caption.size() + kMargin) + 1;
  // Every number the picture writes lies inside it (svg_text.h).
  assert(layout->pictureWidth < kMaxPicturePixels && layout->pictureHeight < kMaxPicturePixels);
}

}  // namespace

Layout LayOut(const TreeView& tree, std::uint32_t rootId, const PictureHeightmap* heightmap,
              int reliefHalvings, const CameraOutcome* camera) {
  assert(rootId < tree.nodeCount);
  assert(heightmap == nullptr || tree.bounds != nullptr);
  Layout layout;
  layout.tree = tree;
  layout.heightmap = heightmap;
  if (heightmap != nullptr) {
    layout.heights = tree.bounds[rootId];
    layout.wholeHeights = tree.bounds[0];
  }
  layout.part = FindPart(tree, rootId);
  layout.place = PlacePart(layout.part);
  layout.treeLevels = static_cast<int>(HalvingsToLeaves(layout.part.width)) + 1;
  layout.degenerate = tree.size.rows == 1;
  const Placement& place = layout.place;
  // The deepest level whose rectangles are still as wide as the picture's
  // kind asks: the whole tree's or a part's.
  layout.narrowest = rootId == 0 ? kWholeTreeNodePixels : kPartNodePixels;
  int deepest = 0;
  while (deepest + 1 < layout.treeLevels && place.width / (2 << deepest) >= layout.narrowest) {
    ++deepest;
  }
  layout.levels = NodesByLevel(tree, rootId, deepest);
  ChooseLabelledLevels(&layout);
  layout.drawMesh = place.across >= kMinCellPixels && place.down >= kMinCellPixels;
  if (heightmap != nullptr) {
    // The picture's pixels, 1000 x 1000 at most (kPictureBox), each halving
    // leaving one at least.
    assert(reliefHalvings >= 0 && place.width <= kPictureBox && place.height <= kPictureBox);
    layout.reliefHalvings = reliefHalvings;
    layout.reliefAcross = std::max(1u, static_cast<std::uint32_t>(place.width) >> reliefHalvings);
    layout.reliefDown = std::max(1u, static_cast<std::uint32_t>(place.height) >> reliefHalvings);
  }

  PlaceLegend(&layout);
  if (camera != nullptr) {
    layout.camera = camera;
    layout.selection = PlanSelection(layout);
    AddSelectionKey(&layout);
  }
  PlaceCaption(&layout);
  return layout;
}
