#pragma once

#include <string>
#include <vector>

#include "picture/plan/layout.h"

// The legend's rows and lines, which LayOut measures and the legend's layer
// writes: a line for each drawn level, with a heightmap the colour bar's and
// the relief's, with a camera the key to its selection. Private to the
// picture's files.

// The legend's line for a drawn level: its node count and its nodes' size in cells.
std::string LegendLine(const Layout& layout, int level);

// The legend's rows before the colour bar's: its title's and each drawn level's.
int LevelRows(const Layout& layout);

// The legend's lines under the colour bar's ticks, with a heightmap: the
// heights' unit, for a part what marks its own heights within the whole
// tree's, and the relief's lines (ReliefLegendLines). Needs the layout's part
// and heights set.
std::vector<std::string> BarLegendLines(const Layout& layout);

// The legend's lines under the colour bar, with a heightmap: how the relief is
// lit and how much its shading steepens or flattens the slopes (against the
// land's on the ground where the map's spacing is known, else the grid's), or
// that the part is flat and has nothing to shade.
// Needs the layout's part and heights set.
std::vector<std::string> ReliefLegendLines(const Layout& layout);

// The factor that the shading multiplies the heights by (kReliefRise), in
// double: a tiny range's is beyond a float. 0 for a part of one height. Needs
// the layout's heights set.
double ReliefExaggeration(const Layout& layout);

// The colour bar's place for `height`, in pixels from the picture's left: the
// whole tree's lowest height at the bar's left end, its highest at its right.
// Needs the layout's bar and whole heights set.
double BarX(const Layout& layout, double height);

// The title of the legend's key to the selection.
constexpr const char* kSelectionKeyTitle = "Selected for the camera";

// The legend's rows of the key to the selection, its title's included; 0 without a camera.
int SelectionKeyRows(const Layout& layout);
