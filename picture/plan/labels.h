#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/plan/layout.h"
#include "quadtree/quadtree.h"

// The nodes' labels, which of them are drawn, and the room that text takes.
// Private to the picture's files.

// A node's label: its id, and for the root and its children the report's name
// before it, such as "Child 1 (6)".
std::string LabelOf(const TreeView& tree, std::uint32_t id);

// The nodes of drawn level `level` whose labels are drawn, in the level's
// order: none on a level left unlabelled; in a band, where children 2 and 3
// lie on children 0 and 1, the first node of each place.
std::vector<std::uint32_t> LabelledNodes(const Layout& layout, int level);

// The width of `label`'s box: the text at the font's own advance widths, and
// kLabelPad each side. Needs a label as LabelOf writes it.
double LabelWidth(const std::string& label);

// The number of decimal digits of `value`.
int DigitsOf(std::uint64_t value);
