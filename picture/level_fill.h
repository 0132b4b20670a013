#pragma once

// The colour each level of a camera's selection is drawn in, wherever it is
// drawn: the picture's fills and mesh, and the mesh's materials. A colour of
// its own for each of the tree's levels (12 at most: the leaves of the widest
// grid, kMaxWidth, lie at level 11), neighbouring levels alternating light
// and dark, so that any two neighbours are at least 40 apart in CIEDE2000 and
// 34 under simulated protanopia, deuteranopia and tritanopia, and any two
// levels 16 apart (the picture test measures the neighbours).

// The number of levels the palette gives a colour.
constexpr int kLevelFillCount = 12;

// The colour of level `treeLevel` (0, the root, to kLevelFillCount - 1) as
// red, green and blue from 0 to 255, into `rgb`.
void LevelFillColour(int treeLevel, int rgb[3]);
