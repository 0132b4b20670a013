#include "picture/level_fill.h"

#include <cassert>

#include "quadtree/tree_size.h"

namespace {

// The root's first. Chosen by a search over sRGB (steps of 17) for the
// largest least distance between neighbours, seen as they are and through
// the three deficiencies' simulations, with lightness 35 to 88, chroma 25 at
// least, and no green (CIELAB hue 95 to 215 degrees, the land's).
constexpr unsigned char kLevelFills[kLevelFillCount][3] = {
    {0xee, 0xbb, 0x99}, {0x00, 0x88, 0xdd}, {0xaa, 0x00, 0x00}, {0xee, 0xcc, 0xff},
    {0x66, 0x44, 0x99}, {0xdd, 0x88, 0x11}, {0x99, 0xaa, 0xff}, {0xbb, 0x11, 0x44},
    {0xff, 0xcc, 0x55}, {0x11, 0x55, 0xaa}, {0x77, 0xcc, 0xee}, {0xff, 0x00, 0x11}};

// The leaves of the widest grid, 4 cells wide, lie 11 halvings below its root.
static_assert(kLevelFillCount == 12 && (kMaxWidth >> 11) == 4, "a colour for every level");

}  // namespace

void LevelFillColour(int treeLevel, int rgb[3]) {
  assert(treeLevel >= 0 && treeLevel < kLevelFillCount);
  for (int c = 0; c < 3; ++c) rgb[c] = kLevelFills[treeLevel][c];
}
