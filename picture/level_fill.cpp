#include "picture/level_fill.h"

#include <algorithm>
#include <cassert>

namespace {

// The palette's stops, the root's first and the leaves' last.
constexpr unsigned char kFillStops[][3] = {{0x2c, 0x11, 0x5f},
                                           {0x72, 0x1f, 0x81},
                                           {0xb7, 0x37, 0x79},
                                           {0xf1, 0x60, 0x5d},
                                           {0xfe, 0xb0, 0x78}};
constexpr int kFillStopCount = sizeof kFillStops / sizeof kFillStops[0];

}  // namespace

void LevelFillColour(int treeLevel, int deepest, int rgb[3]) {
  assert(treeLevel >= 0 && treeLevel <= deepest);
  const double at =
      (deepest > 0 ? static_cast<double>(treeLevel) / deepest : 1) * (kFillStopCount - 1);
  const int stop = std::min(static_cast<int>(at), kFillStopCount - 2);
  const double along = at - stop;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(kFillStops[stop][c] +
                              (kFillStops[stop + 1][c] - kFillStops[stop][c]) * along + 0.5);
  }
}
