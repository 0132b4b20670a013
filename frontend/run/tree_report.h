#pragma once

#include <iosfwd>

#include "frontend/keyboard/keyboard.h"
#include "quadtree/quadtree.h"

// Writes the root's id and bounding corners and those of its four children to
// `out`, flushing and waiting for key presses on `keyboard` after each block
// (1, 1, 2, 2 and 1 keys); when `out` has failed, it waits for none. With
// `bounds` (indexed by node id), each block is followed by the line
// "Heights from MIN to MAX" before its wait. Needs a finished tree whose root is subdivided.
void PrintTreeReport(const QuadNode* store, std::ostream& out, Keyboard* keyboard,
                     const HeightBounds* bounds = nullptr);
