#pragma once

#include <iosfwd>

#include "quadtree/quadtree.h"

// What the tree report waits on between its blocks: wait(context, keys)
// returns once `keys` keys have been pressed (the front end's keyboard, or
// nothing at all where none is read).
struct KeyWait {
  void (*wait)(void* context, int keys);
  void* context;
};

// Writes the root's id and bounding corners and those of its four children to
// `out`, flushing it and waiting through `keyWait` after each block (for 1,
// 1, 2, 2 and 1 keys); when `out` has failed, it waits for none. With
// tree.bounds, each block is followed by the line "Heights from MIN to MAX"
// before its wait. Needs a finished tree whose root is subdivided.
void PrintTreeReport(std::ostream& out, const TreeView& tree, KeyWait keyWait);
