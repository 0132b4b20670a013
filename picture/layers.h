#pragma once

#include "picture/layout.h"
#include "picture/svg_text.h"

// The picture's layers, each written from the finished layout, in the order
// that WriteTreePicture writes them: what comes later lies on top. Private to
// the picture's files.

// The document's start: its size, title and style sheet.
void WriteHeader(SvgText& out, const Layout& layout);

// The style sheet's colour class (".lN") of a tree level: levels deeper than
// the palette reuse its colours.
int ColourClass(int treeLevel);

// The grid's ground, the mesh's triangles where they are drawn, and every drawn
// node's rectangle with its title, the deepest level first.
void WriteNodes(SvgText& out, const Layout& layout);

// The ids of the labelled levels, each at its node's centre.
void WriteLabels(SvgText& out, const Layout& layout);

// The cell numbers along the top and the left of the grid.
void WriteAxes(SvgText& out, const Layout& layout);

// The legend beside the grid: a line for each drawn level.
void WriteLegend(SvgText& out, const Layout& layout);

// The caption's lines under the grid and the legend.
void WriteCaption(SvgText& out, const Layout& layout);
