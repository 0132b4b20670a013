#include "picture/tree_picture.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "vertex_text/vertex_text.h"

namespace {

// The picture's text, gathered a piece at a time in a buffer that goes to the
// output whenever the next piece would not fit, and at the end. Numbers are
// written with to_chars, the same on every platform and far faster than a
// stream's formatting of thousands of nodes.
constexpr std::size_t kSvgBufferBytes = std::size_t{1} << 16;

struct SvgText {
  std::ostream& out;
  std::vector<char> buffer;  // kSvgBufferBytes long
  std::size_t used;
};

// Hands the gathered text to the output.
void Flush(SvgText& svg) {
  svg.out.write(svg.buffer.data(), static_cast<std::streamsize>(svg.used));
  svg.used = 0;
}

void Append(SvgText& svg, const char* piece, std::size_t length) {
  if (length > kSvgBufferBytes - svg.used) Flush(svg);
  if (length > kSvgBufferBytes) {
    svg.out.write(piece, static_cast<std::streamsize>(length));
    return;
  }
  std::memcpy(svg.buffer.data() + svg.used, piece, length);
  svg.used += length;
}

SvgText& operator<<(SvgText& svg, const char* piece) {
  Append(svg, piece, std::strlen(piece));
  return svg;
}

SvgText& operator<<(SvgText& svg, char c) {
  Append(svg, &c, 1);
  return svg;
}

// Pixels, to a hundredth: the integer part, then up to two decimals.
SvgText& operator<<(SvgText& svg, double pixels) {
  assert(pixels >= 0 && pixels < 1e9);
  const auto hundredths = static_cast<std::uint64_t>(pixels * 100 + 0.5);
  char number[32];
  char* end = std::to_chars(number, number + sizeof number, hundredths / 100).ptr;
  if (const std::uint64_t fraction = hundredths % 100; fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
  }
  Append(svg, number, static_cast<std::size_t>(end - number));
  return svg;
}

template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
SvgText& operator<<(SvgText& svg, Integer value) {
  char number[24];
  const char* end = std::to_chars(number, number + sizeof number, value).ptr;
  Append(svg, number, static_cast<std::size_t>(end - number));
  return svg;
}

SvgText& operator<<(SvgText& svg, const Vertex& v) {
  char corner[kVertexTextLength];
  const char* end = FormatVertex(corner, v);
  Append(svg, corner, static_cast<std::size_t>(end - corner));
  return svg;
}

// The text's font and what its characters take, at kFontPixels: DejaVu Sans
// (Verdana's metrics alike) gives every digit 0.636 em; kCharPixels bounds the
// average of the picture's sentences, so that a line estimated with it is
// never wider than it shows.
constexpr double kFontPixels = 12;
constexpr double kDigitPixels = 0.636 * kFontPixels;
constexpr double kCharPixels = 0.6 * kFontPixels;
constexpr double kLabelHeight = 14;  // a label's box: the font's line and a pixel each side
constexpr double kLabelPad = 2;      // room between a label's box and what is near it

// Room around the grid and the height of a line of the legend and caption, in pixels.
constexpr double kMargin = 20;
constexpr double kLineHeight = 18;
constexpr double kAxisGap = 6;      // between the grid and the cell numbers along its left
constexpr double kTopAxisGap = 10;  // and along its top, clear of those along the left

// One colour per level, the root's first: the Okabe-Ito palette, told apart
// by readers with the common colour-vision deficiencies, in an order where
// neighbouring levels differ most (its yellow left out: too faint on white).
// Deeper levels than colours reuse them, told apart by their line weight.
constexpr const char* kLevelColours[] = {"#000000", "#d55e00", "#0072b2", "#e69f00",
                                         "#009e73", "#cc79a7", "#56b4e9"};
constexpr int kColourCount = sizeof kLevelColours / sizeof kLevelColours[0];

// A level's line weight: thicker near the root, so that upper edges read over
// deeper ones and a reused colour comes with another weight.
double LineWeight(int level) { return level < 8 ? 3.2 - 0.35 * level : 0.5; }

// The part of the grid that the picture shows: the rectangle of the node whose
// subtree it draws (the root's: the whole grid), in cells, and that node's
// level in the tree.
struct Part {
  std::uint32_t rootId;
  int rootLevel;
  std::uint32_t x0, z0;         // its first column and row
  std::uint32_t width, height;  // in cells
};

Part PartOf(std::uint32_t rootId) {
  const QuadNode& node = nodeStore[rootId];
  int level = 0;
  for (std::uint32_t id = rootId; id != 0;
       id = static_cast<std::uint32_t>(nodeStore[id].parentId)) {
    ++level;
  }
  const auto x0 = static_cast<std::uint32_t>(node.corners[0].x);
  const auto z0 = static_cast<std::uint32_t>(node.corners[0].z);
  return Part{rootId,
              level,
              x0,
              z0,
              static_cast<std::uint32_t>(node.corners[1].x) - x0,
              static_cast<std::uint32_t>(node.corners[2].z) - z0};
}

// Where the part lies in the picture: pixels per cell across and down, and its
// size in pixels. A part of no height (a grid of one row) is drawn as a band.
struct Placement {
  double across;   // pixels per cell along x
  double down;     // pixels per cell along z; 0 for a grid of one row
  double width;    // the grid's width in pixels
  double height;   // the grid's height in pixels
  bool stretched;  // a side was widened to kMinPictureSide
  double left;     // where the part starts, past the cell numbers along its left
  double top;      // and past those along its top
  double x0, z0;   // the part's first column and row
};

int DigitsOf(std::uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

Placement PlacePart(const Part& part) {
  const double cellsAcross = part.width;
  const double cellsDown = part.height;
  double scale = kPictureBox / cellsAcross;
  if (cellsDown > 0 && kPictureBox / cellsDown < scale) scale = kPictureBox / cellsDown;
  Placement place{scale, scale, cellsAcross * scale,          cellsDown * scale,           false,
                  0,     0,     static_cast<double>(part.x0), static_cast<double>(part.z0)};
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

// The picture's point for a vertex.
double PixelX(const Placement& place, float x) {
  return place.left + (x - place.x0) * place.across;
}
double PixelY(const Placement& place, float z) { return place.top + (z - place.z0) * place.down; }

// A node's rectangle in the picture; a grid of one row fills the band.
struct Box {
  double x, y, width, height;
};

Box NodeBox(const Placement& place, const QuadNode& node) {
  const double x = PixelX(place, node.corners[0].x);
  const double y = place.down > 0 ? PixelY(place, node.corners[0].z) : place.top;
  return Box{x, y, PixelX(place, node.corners[1].x) - x,
             place.down > 0 ? PixelY(place, node.corners[2].z) - y : place.height};
}

// The ids of the nodes at each level of the subtree of `rootId`, `deepest`
// levels below it at most, read from the tree: it, its children, theirs, ...
std::vector<std::vector<std::uint32_t>> NodesByLevel(std::uint32_t rootId, int deepest) {
  std::vector<std::vector<std::uint32_t>> levels{{rootId}};
  while (static_cast<int>(levels.size()) <= deepest) {
    std::vector<std::uint32_t> next;
    for (const std::uint32_t id : levels.back()) {
      const QuadNode& node = nodeStore[id];
      if (node.hasChildren == 0) continue;
      for (const std::int32_t child : node.children)
        next.push_back(static_cast<std::uint32_t>(child));
    }
    if (next.empty()) break;
    levels.push_back(std::move(next));
  }
  return levels;
}

// The number of levels of a tree over a part `width` cells wide: its root's,
// and one for each halving down to the leaves.
int TreeLevels(std::uint32_t width) {
  int levels = 1;
  for (std::uint32_t w = width; w > kLeafWidth; w /= 2) ++levels;
  return levels;
}

std::string Number(std::uint64_t value) {
  char number[24];
  return std::string(number, std::to_chars(number, number + sizeof number, value).ptr);
}

// How the report names the root and its children, which the picture names too.
constexpr const char* kReportNames[1 + kBranching] = {"Root", "Child 0", "Child 1", "Child 2",
                                                      "Child 3"};

// A node's label: its id, and for the root and its children the report's name
// before it, such as "Child 1 (6)".
std::string LabelOf(std::uint32_t id) {
  int name = id == 0 ? 0 : -1;
  if (id != 0 && nodeStore[id].parentId == 0) {
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if (static_cast<std::uint32_t>(nodeStore[0].children[k]) == id) {
        name = 1 + static_cast<int>(k);
      }
    }
  }
  return name < 0 ? Number(id) : std::string(kReportNames[name]) + " (" + Number(id) + ")";
}

// The width of a label's box: digits at their own width, other characters at most kCharPixels.
double LabelWidth(const std::string& label) {
  double width = 2 * kLabelPad;
  for (const char c : label) width += c >= '0' && c <= '9' ? kDigitPixels : kCharPixels;
  return width;
}

// Everything the picture is laid out from.
struct Layout {
  GridSize size;
  std::uint32_t nodeCount;
  Part part;
  Placement place;
  int treeLevels;                                  // the levels of the part's subtree
  std::vector<std::vector<std::uint32_t>> levels;  // the drawn levels' nodes, from the part's root
  std::vector<bool> labelled;                      // whether a drawn level's labels are drawn
  bool degenerate;  // a grid of one row: children 2 and 3 lie on 0 and 1
  bool drawMesh;
  double legendX, legendWidth;
  std::vector<std::string> caption;  // its lines, wrapped to the picture's width
  double captionTop;
  double pictureWidth, pictureHeight;
};

// The widest label of a level, from the widest id it can hold.
double WidestLabel(const Layout& layout, int level) {
  return LabelWidth(LabelOf(layout.levels[level].back()));
}

// Which levels get their labels: the deepest whose labels fit inside their
// nodes, and each level above whose labels keep clear of every other drawn
// level's. A label sits at its node's centre, where the four children meet;
// the nearest label of a deeper level is half that level's node away on each
// axis (on none vertically in a band, where all labels share one line).
void ChooseLabelledLevels(Layout* layout) {
  const int drawn = static_cast<int>(layout->levels.size());
  layout->labelled.assign(drawn, false);
  std::vector<Box> nodeSize(drawn);
  for (int level = 0; level < drawn; ++level) {
    nodeSize[level] = NodeBox(layout->place, nodeStore[layout->levels[level].front()]);
  }
  const auto fits = [&](int level) {
    return nodeSize[level].width >= WidestLabel(*layout, level) + 2 * kLabelPad &&
           nodeSize[level].height >= kLabelHeight + 2 * kLabelPad;
  };
  const auto clear = [&](int upper, int lower) {
    const bool apartAcross = nodeSize[lower].width / 2 >=
                             (WidestLabel(*layout, upper) + WidestLabel(*layout, lower)) / 2;
    const bool apartDown = !layout->degenerate && nodeSize[lower].height / 2 >= kLabelHeight;
    return apartAcross || apartDown;
  };
  for (int level = drawn - 1; level >= 0; --level) {
    if (!fits(level)) continue;
    bool clearOfAll = true;
    for (int lower = level + 1; lower < drawn; ++lower) {
      if (layout->labelled[lower] && !clear(level, lower)) clearOfAll = false;
    }
    layout->labelled[level] = clearOfAll;
  }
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

std::string Plural(std::uint64_t count, const char* one, const char* many) {
  return Number(count) + ' ' + (count == 1 ? one : many);
}

// A drawn level's place in the whole tree, which names it and gives its colour and weight.
int TreeLevel(const Layout& layout, int drawnLevel) { return layout.part.rootLevel + drawnLevel; }

// The legend's line for a drawn level: its node count and its nodes' size in cells.
std::string LegendLine(const Layout& layout, int level) {
  return "level " + Number(TreeLevel(layout, level)) + ": " +
         Plural(layout.levels[level].size(), "node, ", "nodes, ") +
         Number(layout.part.width >> level) + " x " + Number(layout.part.height >> level) +
         " cells";
}

Layout LayOut(const GridSize& size, std::uint32_t nodeCount, std::uint32_t rootId) {
  const Part part = PartOf(rootId);
  Layout layout{size,
                nodeCount,
                part,
                PlacePart(part),
                TreeLevels(part.width),
                {},
                {},
                size.rows == 1,
                false,
                0,
                0,
                {},
                0,
                0,
                0};
  const Placement& place = layout.place;
  // The deepest level whose rectangles are still as wide as the picture's
  // kind asks: the whole tree's or a part's.
  const double narrowest = rootId == 0 ? kWholeTreeNodePixels : kPartNodePixels;
  int deepest = 0;
  while (deepest + 1 < layout.treeLevels && place.width / (2 << deepest) >= narrowest) {
    ++deepest;
  }
  layout.levels = NodesByLevel(rootId, deepest);
  ChooseLabelledLevels(&layout);
  layout.drawMesh = place.across >= kMinCellPixels && place.down >= kMinCellPixels;

  layout.legendX = place.left + place.width + kMargin;
  double widest = 0;
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const double width = LegendLine(layout, level).size() * kCharPixels;
    if (width > widest) widest = width;
  }
  layout.legendWidth = 18 + widest;
  // Whole pixels, as a renderer makes its image.
  layout.pictureWidth = static_cast<int>(layout.legendX + layout.legendWidth + kMargin) + 1;

  // The caption, wrapped to the picture's width.
  const std::uint32_t width = size.cols - 1;
  const std::uint32_t height = size.rows - 1;
  const int firstLevel = part.rootLevel;
  const int lastLevel = firstLevel + layout.treeLevels - 1;
  const int drawnDeepest = TreeLevel(layout, static_cast<int>(layout.levels.size()) - 1);
  const std::string drawn = drawnDeepest < lastLevel
                                ? "drawn to level " + Number(drawnDeepest) +
                                      ", as deeper nodes are under " +
                                      Number(static_cast<std::uint64_t>(narrowest)) +
                                      " px wide (--svg-node ID draws a node's part further down)."
                                : std::string("drawn whole.");
  // A complete subtree of k levels has 1 + 4 + ... + 4^(k-1) nodes.
  const std::uint64_t partNodes = ((std::uint64_t{1} << (2 * layout.treeLevels)) - 1) / 3;
  const double lineWidth = layout.pictureWidth - 2 * kMargin;
  std::vector<std::string> sentences;
  if (rootId == 0) {
    sentences = {"Grid " + Number(width) + " x " + Number(height) +
                     " cells, seen from above: cell numbers along the top (x) and the left (z).",
                 "Quadtree of " + Plural(nodeCount, "node", "nodes") + " on " +
                     Plural(layout.treeLevels, "level", "levels") + " (0 to " + Number(lastLevel) +
                     "), tree size " + Number(TreeBytes(nodeCount)) + " bytes; " + drawn};
  } else {
    sentences = {"Node " + Number(rootId) + "'s part of the grid of " + Number(width) + " x " +
                     Number(height) + " cells: columns " + Number(part.x0) + " to " +
                     Number(part.x0 + part.width) + " and rows " + Number(part.z0) + " to " +
                     Number(part.z0 + part.height) +
                     ", seen from above, numbered along the top (x) and the left (z).",
                 "Its subtree: " + Plural(partNodes, "node", "nodes") + " on " +
                     Plural(layout.treeLevels, "level", "levels") + " (" + Number(firstLevel) +
                     " to " + Number(lastLevel) + ") of the tree's " + Number(nodeCount) + "; " +
                     drawn};
  }
  sentences.insert(
      sentences.end(),
      {"Ids run in depth-first order: a node, then the whole subtree of its first child, "
       "then of the next; the report's Root and Child 0 to Child 3 are named.",
       layout.drawMesh ? "Mesh triangles drawn." : "Mesh triangles too small to draw."});
  if (place.stretched) {
    sentences.push_back("Not to scale: a side is stretched to " +
                        Number(static_cast<std::uint64_t>(kMinPictureSide)) +
                        " px so that it can be seen.");
  }
  for (const std::string& sentence : sentences) WrapInto(&layout.caption, sentence, lineWidth);

  const double legendBottom = kMargin + kLineHeight * (layout.levels.size() + 1);
  const double gridBottom = place.top + place.height + kMargin;
  layout.captionTop = gridBottom > legendBottom + kMargin ? gridBottom : legendBottom + kMargin;
  layout.pictureHeight =
      static_cast<int>(layout.captionTop + kLineHeight * layout.caption.size() + kMargin) + 1;
  return layout;
}

void WriteHeader(SvgText& out, const Layout& layout) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << layout.pictureWidth
      << "\" height=\"" << layout.pictureHeight << "\" viewBox=\"0 0 " << layout.pictureWidth << ' '
      << layout.pictureHeight << "\">\n"
      << "<title>Quadtree over a " << layout.size.cols - 1 << " x " << layout.size.rows - 1
      << " terrain grid";
  if (layout.part.rootId != 0) out << ": the subtree of node " << layout.part.rootId;
  out << "</title>\n"
      << "<style type=\"text/css\">\n"
      << "rect { fill: none; }\n"
      << "text { font-family: 'DejaVu Sans', Verdana, sans-serif; font-size: " << kFontPixels
      << "px; fill: #222222; }\n"
      << "text.label, text.halo { text-anchor: middle; dominant-baseline: central; }\n"
      << "text.halo { fill: none; stroke: #ffffff; stroke-width: 4; stroke-linejoin: round; }\n"
      << "text.x { text-anchor: middle; }\ntext.z { text-anchor: end; dominant-baseline: central; "
         "}\n"
      << ".mesh { fill: none; stroke: #bbbbbb; stroke-width: 0.5; }\n"
      << ".outline { fill: #fafafa; stroke: none; }\n";
  for (int level = 0; level < kColourCount; ++level) {
    out << ".l" << level << " { stroke: " << kLevelColours[level] << "; }\n";
  }
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const int treeLevel = TreeLevel(layout, level);
    out << ".w" << treeLevel << " { stroke-width: " << LineWeight(treeLevel) << "; }\n";
  }
  out << "</style>\n";
}

// The mesh's triangles over the part, from the index list: one path of closed
// outlines. The index list holds six indices a cell, cells row by row.
void WriteTriangles(SvgText& out, const Layout& layout) {
  const Part& part = layout.part;
  const std::uint64_t cellsInARow = layout.size.cols - 1;
  out << "<path class=\"mesh\" d=\"";
  for (std::uint64_t row = part.z0; row < part.z0 + part.height; ++row) {
    for (std::uint64_t column = part.x0; column < part.x0 + part.width; ++column) {
      const std::uint32_t* cell = indexList + 6 * (row * cellsInARow + column);
      for (int i = 0; i < 6; ++i) {
        const Vertex& v = vertexArray[cell[i]];
        out << (i % 3 == 0 ? "M" : "L") << PixelX(layout.place, v.x) << ' '
            << PixelY(layout.place, v.z);
        if (i % 3 == 2) out << 'Z';
      }
    }
  }
  out << "\"/>\n";
}

// Every drawn node's rectangle in its level's colour and weight, with its
// title; the deepest level first, so that upper edges lie over deeper ones.
void WriteNodes(SvgText& out, const Layout& layout) {
  const Placement& place = layout.place;
  out << "<rect class=\"outline\" x=\"" << place.left << "\" y=\"" << place.top << "\" width=\""
      << place.width << "\" height=\"" << place.height << "\"/>\n";
  if (layout.drawMesh) WriteTriangles(out, layout);
  for (int level = static_cast<int>(layout.levels.size()) - 1; level >= 0; --level) {
    const int treeLevel = TreeLevel(layout, level);
    out << "<g class=\"l" << treeLevel % kColourCount << " w" << treeLevel << "\">\n";
    for (const std::uint32_t id : layout.levels[level]) {
      const QuadNode& node = nodeStore[id];
      const Box box = NodeBox(place, node);
      out << "<rect x=\"" << box.x << "\" y=\"" << box.y << "\" width=\"" << box.width
          << "\" height=\"" << box.height << "\"><title>node " << node.id << ", parent "
          << node.parentId << ':';
      for (const Vertex& corner : node.corners) out << ' ' << corner;
      out << "</title></rect>\n";
    }
    out << "</g>\n";
  }
}

// The labels of the labelled levels, at their nodes' centres, each on a halo
// that no edge crosses. In a band, children 2 and 3 lie on children 0 and 1,
// and so do their subtrees: each place gets the first label that falls on it.
void WriteLabels(SvgText& out, const Layout& layout) {
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    if (!layout.labelled[level]) continue;
    const std::vector<std::uint32_t>& nodes = layout.levels[level];
    std::vector<bool> placeTaken(layout.degenerate ? std::size_t{1} << level : 0,
                                 false);  // in a band, by column of nodes
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Box box = NodeBox(layout.place, nodeStore[nodes[i]]);
      if (layout.degenerate) {
        const auto column = static_cast<std::size_t>((box.x - layout.place.left) / box.width + 0.5);
        if (placeTaken[column]) continue;
        placeTaken[column] = true;
      }
      const std::string label = LabelOf(nodes[i]);
      for (const char* kind : {"halo", "label"}) {
        out << "<text class=\"" << kind << "\" x=\"" << box.x + box.width / 2 << "\" y=\""
            << box.y + box.height / 2 << "\">" << label.c_str() << "</text>\n";
      }
    }
  }
}

// Cell numbers along the top (x) and the left (z) of the part, every
// power-of-two cells that leaves room between them, so that they also mark the
// tree's divisions.
void WriteAxes(SvgText& out, const Layout& layout) {
  const Placement& place = layout.place;
  const Part& part = layout.part;
  std::uint32_t step = 1;
  while (step < part.width &&
         step * place.across < DigitsOf(part.x0 + part.width) * kDigitPixels + 2 * kMargin) {
    step *= 2;
  }
  for (std::uint32_t x = part.x0; x <= part.x0 + part.width; x += step) {
    out << "<text class=\"x\" x=\"" << PixelX(place, static_cast<float>(x)) << "\" y=\""
        << place.top - kTopAxisGap << "\">" << x << "</text>\n";
  }
  step = 1;
  while (step < part.height && step * place.down < kLineHeight) step *= 2;
  for (std::uint32_t z = part.z0; z <= part.z0 + part.height; z += step) {
    const double y = place.down > 0 ? PixelY(place, static_cast<float>(z)) : place.top;
    out << "<text class=\"z\" x=\"" << place.left - kAxisGap << "\" y=\"" << y << "\">" << z
        << "</text>\n";
    if (part.height == 0) break;
  }
}

// The legend: each level's colour and weight, its node count and its nodes' size.
void WriteLegend(SvgText& out, const Layout& layout) {
  out << "<text x=\"" << layout.legendX << "\" y=\"" << kMargin + kLineHeight / 2
      << "\">Levels</text>\n";
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const double y = kMargin + kLineHeight * (level + 1);
    const int treeLevel = TreeLevel(layout, level);
    out << "<rect class=\"l" << treeLevel % kColourCount << " w" << treeLevel << "\" x=\""
        << layout.legendX + 1 << "\" y=\"" << y + 1 << "\" width=\"10\" height=\"10\"/>\n"
        << "<text x=\"" << layout.legendX + 18 << "\" y=\"" << y + 11 << "\">"
        << LegendLine(layout, level).c_str() << "</text>\n";
  }
}

void WriteCaption(SvgText& out, const Layout& layout) {
  for (std::size_t line = 0; line < layout.caption.size(); ++line) {
    out << "<text class=\"caption\" x=\"" << kMargin << "\" y=\""
        << layout.captionTop + kLineHeight * (line + 1) << "\">" << layout.caption[line].c_str()
        << "</text>\n";
  }
}

}  // namespace

void WriteTreePicture(std::ostream& picture, const GridSize& size, std::uint32_t nodeCount,
                      std::uint32_t rootId) {
  assert(nodeStore != nullptr && vertexArray != nullptr);
  SvgText out{picture, std::vector<char>(kSvgBufferBytes), 0};
  assert(rootId < nodeCount);
  const Layout layout = LayOut(size, nodeCount, rootId);
  WriteHeader(out, layout);
  WriteNodes(out, layout);
  WriteLabels(out, layout);
  WriteAxes(out, layout);
  WriteLegend(out, layout);
  WriteCaption(out, layout);
  out << "</svg>\n";
  Flush(out);
}
