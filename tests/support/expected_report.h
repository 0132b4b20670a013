#pragma once

#include <string>

// What the 8 x 8 run shows after its prompts, cut at the report's seven key
// waits: piece k is printed after k waits have ended, the last is the size line.
// The Windows console test (tests/wine/console_test.py) reads this table too:
// keep it plain string literals.
inline const std::string kEightByEightPieces[8] = {
    "Root Node ID: 0\nRoots Bounding Volume:\n0,0,0--------->8,0,0\n0,0,8--------->8,0,8\n",
    "Roots Children:\n\n\n\nChild 0: 1\nBounding "
    "Volume:\n0,0,0--------->4,0,0\n0,0,4--------->4,0,4\n",
    "\n\nChild 1 : 2\nBounding Volume:\n4,0,0--------->8,0,0\n4,0,4--------->8,0,4\n",
    "",
    "\n\nChild 2: 3\nBounding Volume:\n0,0,4--------->4,0,4\n0,0,8--------->4,0,8\n",
    "",
    "\n\nChild 3: 4\nBounding Volume:\n4,0,4--------->8,0,4\n4,0,8--------->8,0,8\n",
    "\nSize of tree: 1020 bytes",
};

// The report and size line of the 8 x 8 run up to and including piece `last`.
inline std::string EightByEightUpTo(int last) {
  std::string text;
  for (int k = 0; k <= last; ++k) text += kEightByEightPieces[k];
  return text;
}
