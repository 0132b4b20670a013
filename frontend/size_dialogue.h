#pragma once

#include <cstddef>
#include <iosfwd>

#include "grid/grid.h"

// The dialogue that asks for the grid's width and height: the program's
// boundary, where typed numbers are checked against the sizes the grid and the
// tree support.

// The longest number the dialogue reads, in characters: far beyond any that a
// float can tell apart. A longer one is read to its end without being kept.
constexpr std::size_t kMaxNumberLength = 64;

// Prompts on `out` and reads the width, then the height, from `in`, answering
// every unusable value with a message on `err` and asking again. Returns true
// with `size` filled once both values are accepted (a supported whole size:
// fractions that truncate to it are taken as it), false at end of input.
// Holds no more than kMaxNumberLength characters of input at a time.
bool ReadGridSize(std::istream& in, std::ostream& out, std::ostream& err, GridSize* size);
