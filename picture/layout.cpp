#include "picture/layout.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

#include "picture/svg_text.h"
#include "picture/tree_picture.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"

namespace {

Part PartOf(const TreeView& tree, std::uint32_t rootId) {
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

// The advance width of one of a label's characters in DejaVu Sans, in its
// units: every digit's, and the letters, space and brackets of "Root (0)" and
// "Child 1 (6)".
int AdvanceUnits(char c) {
  if (c >= '0' && c <= '9') return kDigitUnits;
  switch (c) {
    case ' ': return 651;
    case '(':
    case ')': return 799;
    case 'C': return 1430;
    case 'R': return 1423;
    case 'd': return 1300;
    case 'h': return 1298;
    case 'i':
    case 'l': return 569;
    case 'o': return 1253;
    case 't': return 803;
  }
  assert(false && "a label holds ids and the report's names only");
  return kFontUnits;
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

}  // namespace

double PixelX(const Placement& place, double x) {
  return place.left + (x - place.x0) * place.across;
}
double PixelY(const Placement& place, double z) { return place.top + (z - place.z0) * place.down; }

Box NodeBox(const Placement& place, const QuadNode& node) {
  const double x = PixelX(place, node.corners[0].x);
  const double y = place.down > 0 ? PixelY(place, node.corners[0].z) : place.top;
  return Box{x, y, PixelX(place, node.corners[1].x) - x,
             place.down > 0 ? PixelY(place, node.corners[2].z) - y : place.height};
}

int TreeLevel(const Layout& layout, int drawnLevel) { return layout.part.rootLevel + drawnLevel; }

int DigitsOf(std::uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

std::string Number(std::uint64_t value) {
  char number[24];
  return std::string(number, std::to_chars(number, number + sizeof number, value).ptr);
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return Number(count) + ' ' + (count == 1 ? one : many);
}

std::string LabelOf(const TreeView& tree, std::uint32_t id) {
  const char* name = id == 0 ? kRootName : nullptr;
  if (id != 0 && tree.nodes[id].parentId == 0) {
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if (static_cast<std::uint32_t>(tree.nodes[0].children[k]) == id) name = kChildNames[k];
    }
  }
  return name == nullptr ? Number(id) : std::string(name) + " (" + Number(id) + ")";
}

double LabelWidth(const std::string& label) {
  int units = 0;
  for (const char c : label) units += AdvanceUnits(c);
  return units * kFontPixels / kFontUnits + 2 * kLabelPad;
}

std::vector<std::uint32_t> LabelledNodes(const Layout& layout, int level) {
  if (!layout.labelled[level]) return {};
  const std::vector<std::uint32_t>& nodes = layout.levels[level];
  if (!layout.degenerate) return nodes;
  // In a band, by column of nodes: a level holds 2^level of them.
  std::vector<bool> placeTaken(std::size_t{1} << level, false);
  std::vector<std::uint32_t> shown;
  for (const std::uint32_t id : nodes) {
    const Box box = NodeBox(layout.place, layout.tree.nodes[id]);
    const auto column = static_cast<std::size_t>((box.x - layout.place.left) / box.width + 0.5);
    if (placeTaken[column]) continue;
    placeTaken[column] = true;
    shown.push_back(id);
  }
  return shown;
}

std::string LegendLine(const Layout& layout, int level) {
  return "level " + Number(TreeLevel(layout, level)) + ": " +
         Plural(layout.levels[level].size(), "node, ", "nodes, ") +
         Number(layout.part.width >> level) + " x " + Number(layout.part.height >> level) +
         " cells";
}

double ReliefExaggeration(const Layout& layout) {
  // Two floats differ by 2^-149 (1.4e-45) at least, so the factor is at most
  // 8192 / 4 * 2^149, about 1.5e48: a double's, far beyond a float's range.
  const double range = static_cast<double>(layout.heights.highest) - layout.heights.lowest;
  const double side = std::max(layout.part.width, layout.part.height);
  return range > 0 ? side * kReliefRise / range : 0;
}

std::vector<std::string> ReliefLegendLines(const Layout& layout) {
  if (layout.heights.lowest == layout.heights.highest) {
    return {"Shaded relief: the land drawn is flat", "and has nothing to shade"};
  }
  // The shading multiplies the grid's slopes by the exaggeration; the heights
  // written (the titles, the bar, the caption) are the grid's own. Where the
  // map's spacing on the ground is known, the words measure the shaded slopes
  // against the land's own (heights in metres over cells of the ground's
  // size), whatever the height scale; a factor beyond a double's range (a
  // spacing no land has) is measured against the grid's.
  const double onGround = ReliefExaggeration(layout) * layout.heightmap->gridSlopePerGroundSlope;
  const double exaggeration =
      std::isfinite(onGround) && onGround > 0 ? onGround : ReliefExaggeration(layout);
  const auto written = [](double factor) { return ShortNumber(factor, 3); };
  return {"Shaded relief, lit from the north-west", "(azimuth 315, altitude 45 degrees);",
          exaggeration >= 1
              ? "the shading steepens the slopes " + written(exaggeration) + " times"
              : "steep slopes: the shading flattens them to 1/" + written(1 / exaggeration),
          "(not the heights) so that the relief reads"};
}

int LevelRows(const Layout& layout) { return 1 + static_cast<int>(layout.levels.size()); }

std::vector<std::string> BarLegendLines(const Layout& layout) {
  std::vector<std::string> lines = {layout.heightmap->heightUnit};
  if (layout.part.rootId != 0) lines.emplace_back("above the bar: this part's heights");
  for (std::string& line : ReliefLegendLines(layout)) lines.push_back(std::move(line));
  return lines;
}

double BarX(const Layout& layout, double height) {
  const HeightBounds& whole = layout.wholeHeights;
  const double range = static_cast<double>(whole.highest) - whole.lowest;
  const double along = range > 0 ? (height - whole.lowest) / range : 0.5;
  return layout.barLeft + layout.barLength * std::clamp(along, 0.0, 1.0);
}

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
  layout.part = PartOf(tree, rootId);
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

  // The legend starts kMargin past the grid, and at least kLegendGap past the
  // last cell number along the top, which is centred on the grid's right edge.
  const double lastNumberHalf = DigitsOf(layout.part.x0 + layout.part.width) * kDigitPixels / 2;
  // A whole pixel, so that the number written is not rounded below it.
  layout.legendX =
      std::ceil(place.left + place.width + std::max(kMargin, lastNumberHalf + kLegendGap));
  double widest = 0;
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const double width = LegendLine(layout, level).size() * kCharPixels;
    if (width > widest) widest = width;
  }
  layout.legendWidth = kLegendTextX + widest;
  layout.legendRows = LevelRows(layout);
  if (heightmap != nullptr) {
    // The colour bar's title, bar, ticks' heights and unit, a part's range,
    // and the relief's lines.
    const std::vector<std::string> lines = BarLegendLines(layout);
    layout.legendRows += 3 + static_cast<int>(lines.size());
    for (const std::string& line : lines) {
      layout.legendWidth = std::max(layout.legendWidth, line.size() * kCharPixels);
    }
    PlaceHeightBar(&layout);
  }
  if (camera != nullptr) {
    // The key to the selection, a row apart under the rest.
    layout.camera = camera;
    layout.selection = PlanSelection(layout);
    layout.legendRows += SelectionKeyRows(layout);
    layout.legendWidth =
        std::max(layout.legendWidth, std::string(kSelectionKeyTitle).size() * kCharPixels);
    for (const KeyLine& line : layout.selection.key) {
      layout.legendWidth =
          std::max(layout.legendWidth, kLegendTextX + line.text.size() * kCharPixels);
    }
  }
  // Whole pixels, as a renderer makes its image.
  layout.pictureWidth = static_cast<int>(layout.legendX + layout.legendWidth + kMargin) + 1;

  // The caption, wrapped to the picture's width.
  const double lineWidth = layout.pictureWidth - 2 * kMargin;
  for (const std::string& sentence : CaptionSentences(layout)) {
    WrapInto(&layout.caption, sentence, lineWidth);
  }

  const double legendBottom = kMargin + kLineHeight * layout.legendRows;
  const double gridBottom = place.top + place.height + kMargin;
  layout.captionTop = gridBottom > legendBottom + kMargin ? gridBottom : legendBottom + kMargin;
  layout.pictureHeight =
      static_cast<int>(layout.captionTop + kLineHeight * layout.caption.size() + kMargin) + 1;
  // Every number the picture writes lies inside it (svg_text.h).
  assert(layout.pictureWidth < kMaxPicturePixels && layout.pictureHeight < kMaxPicturePixels);
  return layout;
}
