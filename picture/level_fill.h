#pragma once

// The colour each level of a camera's selection is drawn in, wherever it is
// drawn: the picture's fills and the mesh's materials. A sequential palette
// from deep violet for the root to pale orange for the leaves, the levels of
// the tree spread evenly over it, so that coarse and fine read as dark and
// light; its hues (violet, magenta, red, orange) stand apart from the land's
// blues, greens and browns.

// The colour of level `treeLevel` (0 to `deepest`, the tree's leaves' level)
// as red, green and blue from 0 to 255, into `rgb`.
void LevelFillColour(int treeLevel, int deepest, int rgb[3]);
