#pragma once

#include "picture/plan/layout.h"

// Lines and ellipses cut to a box of the picture, for the camera's view and
// ranges over the part. Private to the picture's files.

// The parts of the ellipse at (cx, cy) with radii rx, ry (greater than 0) that
// lie inside `box`, its edges included, clockwise on the screen.
RangeCircle ClipEllipse(double cx, double cy, double rx, double ry, const Box& box);

// The part of the segment inside `box`; false where none of it is.
bool ClipSegment(const Box& box, Segment* segment);
