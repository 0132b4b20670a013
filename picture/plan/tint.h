#pragma once

#include "quadtree/quadtree.h"

// The relief's height tint, which colours its raster and the legend's colour
// bar alike. Private to the picture's files.

// The heights that one half of the tint spans in a picture.
struct HalfSpan {
  bool used;
  double from, to;
};

// How one picture's heights take the tint.
struct Tint {
  HalfSpan sea, land;
};

// The tint of a picture that draws the heights `drawn`: heights drawn on one
// side of sea level span that side's half; drawn on both sides, sea level (0)
// is where the halves meet.
Tint TintFor(const HeightBounds& drawn);

// The colour of `height` under `tint`, red, green and blue from 0 to 255,
// between the nearest two colours of its half; a height past its half's span
// takes the colour of the nearer end.
void TintAt(const Tint& tint, double height, double colour[3]);
