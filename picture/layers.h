#pragma once

#include "picture/layout.h"
#include "picture/svg_text.h"

// The picture's layers, each written from the finished layout, in the order
// that WriteTreePicture writes them: what comes later lies on top. Private to
// the picture's files.

// The document's start: its size, title and style sheet, with a class ".lN"
// for each drawn level N of the tree (its colour, weight and dash).
void WriteHeader(SvgText& out, const Layout& layout);

// The grid's ground, a pale rectangle under everything drawn on the grid.
void WriteGround(SvgText& out, const Layout& layout);

// With a heightmap, the land under the part as shaded relief, tinted by
// height: one PNG raster of at most a pixel per cell, fitted to the grid.
void WriteRelief(SvgText& out, const Layout& layout);

// The legend's colour bar with its gradient, `top` being its row's top:
// the relief's tint from the lowest height drawn (left) to the highest.
void WriteHeightBar(SvgText& out, const Layout& layout, double top);

// The mesh's triangles over the part, from the index list, where they are drawn.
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
