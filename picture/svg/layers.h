#pragma once

#include <vector>

#include "picture/plan/layout.h"
#include "picture/svg/svg_text.h"

// The picture's layers, each written from the finished layout, in the order
// that WriteTreePicture writes them: what comes later lies on top. Private to
// the picture's files.

// The document's start: its size, title and style sheet, with a class ".lN"
// for each drawn level N of the tree (its colour, weight and dash).
void WriteHeader(SvgText& out, const Layout& layout);

// Over the relief, the casing of level `treeLevel`'s lines given as bands
// across (x from `left` to `right` at each y of `across`) and down (y from
// `top` to `bottom` at each x of `down`): a filled path for each stroke, the
// outer's first, its bands CasingSpanOf's, reaching CasingReach past the
// lines' ends.
void WriteCasing(SvgText& out, int treeLevel, const std::vector<double>& across, double left,
                 double right, const std::vector<double>& down, double top, double bottom);

// The grid's ground, a pale rectangle under everything drawn on the grid.
void WriteGround(SvgText& out, const Layout& layout);

// (With a heightmap, the land under the part as shaded relief comes next:
// relief_image.h.)

// The legend's colour bar with its gradient, `top` being its row's top:
// the relief's tint from the lowest height drawn (left) to the highest.
void WriteHeightBar(SvgText& out, const Layout& layout, double top);

// With a camera, its selection over the land: each level's drawn pieces as
// one translucent shape in its colour, and the land not drawn hatched.
void WriteSelectionFills(SvgText& out, const Layout& layout);

// With a camera, over the tree's outlines: its drawn mesh, each level's
// triangles or cell lines in its colour, and the outline of the patches whose
// cells are drawn as lines.
void WriteDrawnMesh(SvgText& out, const Layout& layout);

// With a camera, over the outlines and the ids: the seam warning's node, its
// view's footprint, the circles of its ranges, the point it looks at, and the camera itself.
void WriteCameraMarks(SvgText& out, const Layout& layout);

// With a camera, the legend's key to its selection, `top` being its title's row's top.
void WriteSelectionKey(SvgText& out, const Layout& layout, double top);

// With a camera, the style sheet's classes of the selection's drawing.
void WriteSelectionStyle(SvgText& out, const Layout& layout);

// Without a camera, the mesh's triangles over the part, from the index list, where they are drawn.
void WriteMesh(SvgText& out, const Layout& layout);

// Every drawn node's rectangle with its title, the deepest level first.
void WriteNodes(SvgText& out, const Layout& layout);

// The ids of the labelled levels, each at its node's centre.
void WriteLabels(SvgText& out, const Layout& layout);

// The cell numbers along the top and the left of the grid.
void WriteAxes(SvgText& out, const Layout& layout);

// The legend beside the grid: a line for each drawn level.
void WriteLegend(SvgText& out, const Layout& layout);

// The caption's lines under the grid and the legend.
void WriteCaption(SvgText& out, const Layout& layout);
