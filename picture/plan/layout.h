#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/plan/region_outline.h"
#include "picture/tree_picture.h"
#include "quadtree/quadtree.h"

// The records of where everything in the picture goes, worked out before
// anything is written (LayOut, lay_out.h): the part of the grid shown, its
// place in pixels, the levels drawn and labelled, the legend, the caption and
// a camera's selection. Private to the picture's files.

// The picture's width and height stay below this many pixels (LayOut checks
// them where it computes them), and so does every number written in pixels:
// each is a place or a length inside the picture, or a fraction of one.
constexpr double kMaxPicturePixels = 1e6;

// The text's font and what its characters take, at kFontPixels: DejaVu Sans
// (Verdana's metrics alike) gives every digit 1303 of its 2048 units an em;
// kCharPixels bounds the average of the picture's sentences, so that a line
// estimated with it is never wider than it shows.
constexpr double kFontPixels = 12;
constexpr int kFontUnits = 2048;
constexpr int kDigitUnits = 1303;
constexpr double kDigitPixels = kDigitUnits * kFontPixels / kFontUnits;
constexpr double kCharPixels = 0.6 * kFontPixels;
// A label's box: the font's 12 px and 2 px above and below it, and kLabelPad
// beside the text, which is also the least room between the box and what is near it.
constexpr double kLabelHeight = 16;
constexpr double kLabelPad = 2;

// Room around the grid and the height of a line of the legend and caption, in pixels.
constexpr double kMargin = 20;
constexpr double kLineHeight = 18;
constexpr double kAxisGap = 6;      // between the grid and the cell numbers along its left
constexpr double kTopAxisGap = 10;  // and along its top, clear of those along the left
constexpr double kLegendGap = 12;   // between those along the top and the legend's texts

// A legend's row: its swatch, a line kSwatchLength long at kSwatchMiddle below
// the row's top (the middle of its text's digits), and its text kLegendTextX
// from the legend's left.
constexpr double kSwatchLength = 28;
constexpr double kSwatchMiddle = 7;
constexpr double kLegendTextX = kSwatchLength + 8;

// With a heightmap, the legend's colour bar under its levels: a row for its
// title, one for the bar (kBarHeight high, kBarTop below the row's top, at
// least kBarLength long, and kTickPixels a tick label at least), one for its
// ticks' heights, one for their unit, for a part one for its own range, and
// the relief's lines. A tick mark reaches kTickLength below the bar.
constexpr double kBarLength = 160;
constexpr double kBarHeight = 10;
constexpr double kBarTop = 4;
constexpr double kTickPixels = 40;
constexpr double kTickLength = 3;
// A tick's height written out is at most this long ("-1000.5"); past it, it is
// written with an exponent ("1.5e-41").
constexpr std::size_t kMostTickCharacters = 7;

// The colour bar's ticks: round heights, multiples of `step`, which is 1, 2
// or 5 times 10^exponent; the first is first x step, and there are `count`.
struct HeightTicks {
  double step;
  int exponent;
  std::int64_t first;
  int count;
};

// The shading's vertical exaggeration, the same rule for every map: it shades
// the slopes of heights multiplied so that the part's range of heights rises
// kReliefRise of the part's longer side in cells, steep enough to read and
// never a wall. The heights written stay the grid's own.
constexpr double kReliefRise = 0.25;

// The part of the grid that the picture shows: the rectangle of the node whose
// subtree it draws (the root's: the whole grid), in cells, and that node's
// level in the tree.
struct Part {
  std::uint32_t rootId = 0;
  int rootLevel = 0;
  std::uint32_t x0 = 0, z0 = 0;         // its first column and row
  std::uint32_t width = 0, height = 0;  // in cells
};

// Where the part lies in the picture: pixels per cell across and down, and its
// size in pixels. A part of no height (a grid of one row) is drawn as a band.
struct Placement {
  double across = 0;       // pixels per cell along x
  double down = 0;         // pixels per cell along z; 0 for a grid of one row
  double width = 0;        // the grid's width in pixels
  double height = 0;       // the grid's height in pixels
  bool stretched = false;  // a side was widened to kMinPictureSide
  double left = 0;         // where the part starts, past the cell numbers along its left
  double top = 0;          // and past those along its top
  double x0 = 0, z0 = 0;   // the part's first column and row
};

// A rectangle in the picture, in pixels.
struct Box {
  double x, y, width, height;
};

// A line of the legend's key to a camera's selection: what its swatch shows
// and its text.
enum class KeySwatch { kLevelFill, kNotDrawn, kCamera, kFootprint, kRangeCircle, kLookedAt, kSeam };
struct KeyLine {
  KeySwatch swatch;
  int treeLevel;  // the level whose colour a fill's or a circle's swatch takes
  std::string text;
};

// A line from (x1, y1) to (x2, y2), in the picture's pixels.
struct Segment {
  double x1, y1, x2, y2;
};

// An arc of an ellipse from (x1, y1) to (x2, y2), clockwise on the screen,
// the longer way round where `large`; its ellipse's radii beyond
// kMostArcRadius are drawn as a straight line.
struct Arc {
  double x1, y1, x2, y2;
  bool large;
};

// The arcs that a range's circle leaves over the part: its whole ellipse
// (centre, radii) where it lies wholly inside, else the pieces inside.
struct RangeCircle {
  int treeLevel;
  bool whole;
  double cx, cy, rx, ry;
  std::vector<Arc> arcs;
};

// An arc of a radius beyond this many pixels shows over the picture's 1000 px
// at most as a line less than half a pixel from its chord (1414^2 / (8 r)).
constexpr double kMostArcRadius = 5e5;

// What one level draws in the part: its loops (OutlineRegions' of value 1)
// on the level's own grid of `across` x `down` pieces over the part (a piece
// a node of the level, or a quarter where some of its nodes draw only
// quarters; a band has one row of them), `column0` and `row0` added to every
// corner.
struct LevelOutline {
  int treeLevel;
  std::uint32_t across, down;
  std::uint32_t column0, row0;
  std::vector<OutlineLoop> loops;
};

// One level of the drawn mesh over the part: its lines, in pixels, the
// edges of its triangles joined where they run on in one line, or, where its
// cells are under kLeastMeshCellPixels, its cell lines every `lineCells`
// cells (a power of two) over its drawn quarters; and with the mesh built,
// its triangles over the part and the vertices they use.
struct MeshLevel {
  int treeLevel;
  bool triangles;
  std::uint32_t lineCells;
  std::vector<Segment> lines;
  std::uint64_t triangleCount, vertexCount;
};

// With a camera, its selection over the part as the picture draws it.
struct SelectionPlan {
  std::vector<LevelOutline> regions;        // each level that draws in the part, coarse first
  std::vector<std::uint64_t> nodesByLevel;  // the selected nodes drawn in the part, by tree level
  std::vector<int> rangeLevels;             // the levels whose ranges are circled, finest last
  bool notDrawn = false;                    // some of the part's land is not drawn
  bool camerasView = false;                 // the camera and its view are drawn (not in a band)
  bool cameraInside = false;                // the camera lies over the part
  double cameraX = 0, cameraY = 0;          // its place, or where it is marked on the part's edge
  bool pickShown = false;                   // the point looked at lies in the part
  double pickX = 0, pickY = 0;              // and its place
  // The view's footprint on the ground at the land's lowest height
  // (footprintHeight): its outline's edges, as much as lies over the part;
  // none where the view does not meet that ground within its distance.
  double footprintHeight = 0;
  bool footprintMet = false;  // the view meets that ground at all
  std::vector<Segment> footprint;
  std::vector<RangeCircle> circles;  // the ranges circled, finest last, where any shows
  std::vector<MeshLevel> mesh;       // each level that draws in the part, coarse first
  bool meshBuilt = false;            // the drawn mesh was built: its numbers are known
  bool meshTooLarge = false;         // more than kMostMeshQuarters: not built
  bool meshThinned = false;          // its lines drawn further apart: kMostMeshLines
  bool seamShown = false;            // the node the seam warning names lies in the part
  Box seamBox{};                     // and its rectangle
  std::vector<KeyLine> key;          // the legend's lines under its title
};

// Everything the picture is laid out from.
struct Layout {
  TreeView tree{};  // the tree drawn, its bounds and its grid
  Part part;
  Placement place;
  double narrowest = 0;                            // the narrowest node drawn, in pixels
  int treeLevels = 0;                              // the levels of the part's subtree
  std::vector<std::vector<std::uint32_t>> levels;  // the drawn levels' nodes, from the part's root
  std::vector<bool> labelled;                      // whether a drawn level's labels are drawn
  std::vector<bool> labelsFit;                     // whether they fit inside their nodes
  std::vector<bool> labelsHideLand;  // over a map, whether its nodes are under kLandLabelPixels
  bool degenerate = false;           // a grid of one row: children 2 and 3 lie on 0 and 1
  bool drawMesh = false;
  double legendX = 0, legendWidth = 0;
  int legendRows = 0;  // its title's, each drawn level's and the colour bar's, kLineHeight each
  const PictureHeightmap* heightmap = nullptr;  // where the heights came from; null: a flat grid
  HeightBounds heights{};                       // with a heightmap, the part's lowest and highest
  HeightBounds wholeHeights{};  // and the whole tree's, which the tint and the colour bar span
  HeightTicks ticks{};          // the colour bar's, unless the whole tree is flat
  double barLeft = 0, barLength = 0;
  // The relief's raster: a pixel per drawn pixel (the size rounded down),
  // halved `reliefHalvings` times where that would make too large a file.
  int reliefHalvings = 0;
  std::uint32_t reliefAcross = 0, reliefDown = 0;
  const CameraOutcome* camera = nullptr;  // the selection drawn; null: none
  SelectionPlan selection;                // with a camera
  std::vector<std::string> caption;       // its lines, wrapped to the picture's width
  double captionTop = 0;
  double pictureWidth = 0, pictureHeight = 0;
};
