#include "picture/tree_picture.h"

#include <cassert>
#include <charconv>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "vertex_text/vertex_text.h"

namespace {

// The picture's text, gathered a piece at a time in a small buffer that goes
// to the output whenever it fills. Numbers are written with to_chars, the same
// on every platform and far faster than a stream's formatting of tens of
// thousands of nodes.
struct SvgText {
  std::ostream& out;
  std::string text;
};

constexpr std::size_t kSvgBufferBytes = std::size_t{1} << 16;

// Hands the gathered text to the output: when the buffer is nearly full, or
// all of it at the end.
void Flush(SvgText& svg, bool all) {
  if (all || svg.text.size() > kSvgBufferBytes - 1024) {
    svg.out.write(svg.text.data(), static_cast<std::streamsize>(svg.text.size()));
    svg.text.clear();
  }
}

SvgText& operator<<(SvgText& svg, const char* piece) {
  svg.text += piece;
  return svg;
}

SvgText& operator<<(SvgText& svg, char c) {
  svg.text += c;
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
  svg.text.append(number, end);
  return svg;
}

template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
SvgText& operator<<(SvgText& svg, Integer value) {
  char number[24];
  svg.text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
  return svg;
}

SvgText& operator<<(SvgText& svg, const Vertex& v) {
  char corner[kVertexTextLength];
  svg.text.append(corner, FormatVertex(corner, v));
  return svg;
}

// Room around the grid, the legend's column to its right and the caption's
// lines below it, in pixels.
constexpr double kMargin = 20;
constexpr double kLegendWidth = 240;
constexpr double kLineHeight = 18;
constexpr int kCaptionLines = 3;

// One colour per level, the root's first; deeper levels than colours reuse them.
constexpr const char* kLevelColours[] = {"#1f3a93", "#c0392b", "#27ae60", "#8e44ad",
                                         "#d35400", "#16a085", "#2c3e50", "#f39c12",
                                         "#7f8c8d", "#e84393", "#0984e3", "#6ab04c"};
constexpr int kColourCount = sizeof kLevelColours / sizeof kLevelColours[0];

// Where the grid lies in the picture: pixels per cell across and down, and its
// size in pixels. A grid of one row (height 0) is drawn as a band.
struct Placement {
  double across;   // pixels per cell along x
  double down;     // pixels per cell along z
  double width;    // the grid's width in pixels
  double height;   // the grid's height in pixels
  bool stretched;  // a side was widened to kMinPictureSide
};

Placement PlaceGrid(const GridSize& size) {
  const double cellsAcross = size.cols - 1;
  const double cellsDown = size.rows - 1;
  double scale = kPictureBox / cellsAcross;
  if (cellsDown > 0 && kPictureBox / cellsDown < scale) scale = kPictureBox / cellsDown;
  Placement place{scale, scale, cellsAcross * scale, cellsDown * scale, false};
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
  return place;
}

// The picture's point for a vertex; a grid of one row fills the band.
double PixelX(const Placement& place, float x) { return kMargin + x * place.across; }
double PixelY(const Placement& place, float z) { return kMargin + z * place.down; }

// The ids of the nodes at each level down to `deepest`, read from the tree:
// the root, its children, theirs, ...
std::vector<std::vector<std::uint32_t>> NodesByLevel(int deepest) {
  std::vector<std::vector<std::uint32_t>> levels{{0}};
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

// The number of levels of a tree over a grid `width` cells wide: the root's,
// and one for each halving down to the leaves.
int TreeLevels(std::uint32_t width) {
  int levels = 1;
  for (std::uint32_t w = width; w > kLeafWidth; w /= 2) ++levels;
  return levels;
}

void WriteNode(SvgText& out, const Placement& place, const QuadNode& node, int level) {
  const double x = PixelX(place, node.corners[0].x);
  const double width = PixelX(place, node.corners[1].x) - x;
  const double y = place.down > 0 ? PixelY(place, node.corners[0].z) : kMargin;
  const double height = place.down > 0 ? PixelY(place, node.corners[2].z) - y : place.height;
  out << "<rect class=\"l" << level % kColourCount << "\" x=\"" << x << "\" y=\"" << y
      << "\" width=\"" << width << "\" height=\"" << height << "\"><title>node " << node.id
      << ", parent " << node.parentId << ':';
  for (const Vertex& corner : node.corners) out << ' ' << corner;
  out << "</title></rect>\n";
  Flush(out, false);
  // The id inside while it fits: about 7 pixels a digit, 12 pixels high.
  int digits = 1;
  for (std::uint32_t id = node.id; id >= 10; id /= 10) ++digits;
  if (width >= 7.0 * digits + 6 && height >= 16) {
    out << "<text x=\"" << x + width / 2 << "\" y=\"" << y + height / 2 << "\">" << node.id
        << "</text>\n";
  }
}

// The mesh's triangles, from the index list: one path of closed outlines.
void WriteTriangles(SvgText& out, const Placement& place, const GridSize& size) {
  const std::uint64_t indexCount = IndexListBytes(size.cols, size.rows) / sizeof(std::uint32_t);
  out << "<path class=\"mesh\" d=\"";
  for (std::uint64_t i = 0; i < indexCount; i += 3) {
    for (int corner = 0; corner < 3; ++corner) {
      const Vertex& v = vertexArray[indexList[i + corner]];
      out << (corner == 0 ? "M" : "L") << PixelX(place, v.x) << ' ' << PixelY(place, v.z);
    }
    out << 'Z';
    Flush(out, false);
  }
  out << "\"/>\n";
}

}  // namespace

void WriteTreePicture(std::ostream& picture, const GridSize& size, std::uint32_t nodeCount) {
  assert(nodeStore != nullptr && vertexArray != nullptr);
  SvgText out{picture, {}};
  out.text.reserve(kSvgBufferBytes);
  const Placement place = PlaceGrid(size);
  const std::uint32_t width = size.cols - 1;
  const int treeLevels = TreeLevels(width);
  // The deepest level whose rectangles are still kMinNodePixels wide.
  int deepest = 0;
  while (deepest + 1 < treeLevels && place.width / (2 << deepest) >= kMinNodePixels) ++deepest;
  const std::vector<std::vector<std::uint32_t>> levels = NodesByLevel(deepest);
  const bool drawMesh = place.across >= kMinCellPixels && place.down >= kMinCellPixels;

  const double legendHeight = kLineHeight * (levels.size() + 2);
  const double gridBottom = kMargin + place.height + kMargin;
  const double pictureWidth = kMargin + place.width + kMargin + kLegendWidth;
  const double captionTop =
      gridBottom > legendHeight + kMargin ? gridBottom : legendHeight + kMargin;
  const double pictureHeight = captionTop + kLineHeight * kCaptionLines + kMargin;

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << pictureWidth
      << "\" height=\"" << pictureHeight << "\" viewBox=\"0 0 " << pictureWidth << ' '
      << pictureHeight << "\">\n"
      << "<title>Quadtree over a " << width << " x " << size.rows - 1 << " terrain grid</title>\n"
      << "<style type=\"text/css\">\n"
      << "rect { fill: none; stroke-width: 1; }\n"
      << "text { font-family: sans-serif; font-size: 12px; text-anchor: middle; "
         "dominant-baseline: central; fill: #333333; }\n"
      << "text.caption, text.legend { text-anchor: start; dominant-baseline: auto; }\n"
      << ".mesh { fill: none; stroke: #bbbbbb; stroke-width: 0.5; }\n"
      << ".outline { fill: #fafafa; stroke: none; }\n";
  for (int level = 0; level < kColourCount; ++level) {
    out << ".l" << level << " { stroke: " << kLevelColours[level] << "; }\n";
  }
  // The root and its children draw over deeper levels, along their shared edges.
  out << "rect.l0 { stroke-width: 3; }\nrect.l1 { stroke-width: 2; }\n"
      << "</style>\n";

  out << "<rect class=\"outline\" x=\"" << kMargin << "\" y=\"" << kMargin << "\" width=\""
      << place.width << "\" height=\"" << place.height << "\"/>\n";
  if (drawMesh) WriteTriangles(out, place, size);
  for (int level = static_cast<int>(levels.size()) - 1; level >= 0; --level) {
    out << "<g>\n";
    for (const std::uint32_t id : levels[level]) WriteNode(out, place, nodeStore[id], level);
    out << "</g>\n";
  }

  // The legend: each level's colour, its node count and width in cells.
  const double legendX = kMargin + place.width + kMargin;
  out << "<text class=\"legend\" x=\"" << legendX << "\" y=\"" << kMargin + kLineHeight / 2
      << "\">Levels</text>\n";
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const double y = kMargin + kLineHeight * (level + 1);
    out << "<rect class=\"l" << level % kColourCount << "\" x=\"" << legendX << "\" y=\"" << y
        << "\" width=\"12\" height=\"12\"/>\n"
        << "<text class=\"legend\" x=\"" << legendX + 18 << "\" y=\"" << y + 11 << "\">level "
        << level << ": " << levels[level].size() << " nodes, " << (width >> level)
        << " cells wide</text>\n";
  }

  // The caption: the grid, the tree, and what the picture leaves out or widens.
  const double captionX = kMargin;
  out << "<text class=\"caption\" x=\"" << captionX << "\" y=\"" << captionTop + kLineHeight
      << "\">Grid " << width << " x " << size.rows - 1 << " cells; " << nodeCount
      << " nodes, tree size " << TreeBytes(nodeCount) << " bytes.</text>\n";
  out << "<text class=\"caption\" x=\"" << captionX << "\" y=\"" << captionTop + 2 * kLineHeight
      << "\">";
  if (static_cast<int>(levels.size()) < treeLevels) {
    out << "Tree drawn to level " << levels.size() - 1 << " of " << treeLevels - 1
        << " (deeper nodes are under " << kMinNodePixels << " px wide).";
  } else {
    out << "Tree drawn whole, " << treeLevels << " levels.";
  }
  out << (drawMesh ? " Mesh triangles drawn." : " Mesh triangles too small to draw.")
      << "</text>\n";
  if (place.stretched) {
    out << "<text class=\"caption\" x=\"" << captionX << "\" y=\"" << captionTop + 3 * kLineHeight
        << "\">Not to scale: a side is stretched to " << kMinPictureSide
        << " px so that it can be seen.</text>\n";
  }
  out << "</svg>\n";
  Flush(out, true);
}
