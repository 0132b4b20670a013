#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>

#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"

// A picture of the grid and its quadtree as built, for people who would rather
// look than read: an SVG 1.1 document (no scripts, no external references).
//
// The grid is seen from above, x (columns) to the right and z (rows)
// downwards, fitted with its proportions into a square of kPictureBox pixels;
// a side that would come out under kMinPictureSide pixels is stretched to it.
// Every node is a rectangle in its level's style (colour, weight, and a dash
// past the palette's colours), down to the deepest level whose rectangles are
// still kWholeTreeNodePixels wide, each with a title that a browser shows on
// hover ("node ID, parent PARENT: C0 C1 C2 C3", the corners written as the
// report writes them) and its id inside, on an opaque box edged in its
// level's colour, while the level's ids fit (over a heightmap, only in nodes
// of kLandLabelPixels and more, so that the land shows). While a cell is at
// least kMinCellPixels wide and high, the mesh's triangles are drawn from the
// index list. A legend and a caption say what is shown, and only that. The
// picture's width and height are 100%, so that a browser fits it to its
// window; its viewBox gives its size in pixels.
//
// The picture of one node's subtree goes further, down to its leaves where they
// are still kPartNodePixels wide: it is asked for to be seen in detail. The
// whole tree's is saved by every run with a picture, and the larger the file,
// the longer it takes to write, sync and replace: nodes of 32 px keep a large
// tree's to 341 nodes on five levels, every one labelled, where 4 px would
// draw over 20,000 (the README gives the sizes and costs measured).

constexpr double kPictureBox = 1000;
constexpr double kMinPictureSide = 64;
constexpr double kWholeTreeNodePixels = 32;
constexpr double kPartNodePixels = 4;
constexpr double kMinCellPixels = 8;
// Over a heightmap, ids are written only in nodes at least this many pixels
// wide and high: smaller ones would cover the land they stand for (341 boxes
// hid a fifth of a map); their titles still give them on hover.
constexpr double kLandLabelPixels = 96;

// Over a heightmap, the relief's PNG stays under kMostReliefBytes and the
// picture under kMostPictureBytes (wherever the rest of it alone does): the
// relief's raster halves its resolution until they do.
constexpr std::size_t kMostReliefBytes = 3000000;
constexpr std::size_t kMostPictureBytes = 5000000;

// The heightmap that the grid's heights came from, as the picture names it.
struct PictureHeightmap {
  const char* shownName;        // the file's name as the program's messages show it
  std::uint32_t width, height;  // its samples across and down
  const char* heightUnit;       // the grid's heights' unit, as the colour bar says it: "metres"
  // How many times the land's slope on the ground a slope in the grid is, the
  // heights in metres: the height scale times a grid cell's side in metres
  // (GroundCell's); 0 where the map's spacing on the ground is unknown.
  double gridSlopePerGroundSlope;
};

// The relief's PNG encoder failing for another cause than memory: what() says
// so in libspng's words, "the PNG encoder (libspng) failed: " and its error.
struct PictureEncoderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the picture of `tree` and its grid to `out`, lines ending in "\n"
// alone: of the subtree of node `rootId` (below tree.nodeCount) over its part of
// the grid, down to its leaves where they are kPartNodePixels wide; with 0, the
// root, the whole tree, down to kWholeTreeNodePixels. With `heightmap`, the
// land lies under the nodes as shaded relief (a raster pixel per drawn pixel,
// each lit by its mesh triangle, tinted over the whole tree's heights), the
// outlines on it are cased, every title gains its node's heights, the legend
// a colour bar with round ticks and the heights' unit, and the caption the
// map's name and samples; without one, the grid is drawn flat. Needs the whole tree built, and with
// `heightmap` tree.bounds; the grid's heights are read from tree.vertices.
// With `camera` (its selection made over `tree`), the selection is drawn seen
// from above as a level-of-detail debug view, between the land and the marks:
// each drawn quarter filled translucent in its level's colour (the quarters of
// a level that touch as one shape), the land not drawn hatched; the tree's own
// outlines thin and light (uncased, and no grid mesh); over them the drawn
// mesh in each level's colour (its triangles, or its patches' outlines and
// cell lines every kLeastMeshCellPixels or more where they would be smaller);
// then the node the seam warning names, the view's footprint on the ground at
// the land's lowest height, the ranges of the three finest selected levels
// around the camera, the point looked at and the camera, within the part (a
// camera beyond it marked on its edge); the legend and the caption say what is
// drawn and count it, the mesh's triangles and vertices by level included.
// Throws std::bad_alloc when memory runs out, and PictureEncoderError when the
// relief's PNG cannot be encoded for another cause.
void WriteTreePicture(std::ostream& out, const TreeView& tree, std::uint32_t rootId = 0,
                      const PictureHeightmap* heightmap = nullptr,
                      const CameraOutcome* camera = nullptr);
