#pragma once

#include <iosfwd>
#include <string>

#include "grid/grid.h"
#include "lod/lod.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"

// The report's words and numbers, written once for everything that shows the
// tree: the report itself, the heightmap's loaded line and the picture, whose
// titles and labels read as the report does.

// The names that the tree report gives the root and its four children, in the
// order of the root's children list; the picture labels those nodes with them.
constexpr const char* kRootName = "Root";
constexpr const char* kChildNames[kBranching] = {"Child 0", "Child 1", "Child 2", "Child 3"};

// The longest text FormatVertex writes, its end included.
constexpr int kVertexTextLength = 48;

// Writes `v` as "x,y,z" at `text`, each number widened to double and written
// as printf's %g writes it (6 significant digits: 16 as 16, 0.5 as 0.5,
// 1000000 as 1e+06), the same on every platform. Needs room for
// kVertexTextLength characters; returns the end of what it wrote (no NUL is
// added).
char* FormatVertex(char* text, const Vertex& v);

// The longest text FormatCoordinate or FormatDouble writes: 13 characters
// (-2.22507e-308; a float's take 12 at most), and room to spare.
constexpr int kCoordinateTextLength = 16;

// Writes one number as FormatVertex writes each of a vertex's. Needs room for
// kCoordinateTextLength characters; returns the end of what it wrote (no NUL).
char* FormatCoordinate(char* text, float value);

// Writes a double as FormatCoordinate writes a float, for numbers that a float
// cannot hold (8e+40). Needs a finite value and room for kCoordinateTextLength
// characters; returns the end of what it wrote (no NUL).
char* FormatDouble(char* text, double value);

// Writes one number (a coordinate or a height) to `out` as FormatCoordinate does.
void PrintReportNumber(std::ostream& out, float value);
// Writes a double as FormatDouble does, -0 as 0. Needs a finite value.
void PrintReportNumber(std::ostream& out, double value);

// A height as the report writes it (FormatCoordinate), as a string.
std::string HeightText(float height);

// Writes the level of detail that the camera of `outcome` selects over `tree`
// to `out`, in plain words, each line ended: the camera, the look-at point,
// both fields of view, the view distance; the nodes selected, the quarters and
// triangles they draw, the nodes visited and culled; a line for each level
// with selected nodes (its count, range and morph range), or why nothing is
// selected; the land the camera looks at (its pick), or that it sees none; and
// last the warning of a seam, if any, with the seam-free view distance (left
// out when beyond the 1e9 that --view-distance takes). Every count is written
// with its noun, singular for 1. Numbers are written as %g writes a double (6
// significant digits), -0 as 0. Needs the outcome that ComputeCameraOutcome
// gave over `tree`.
void PrintSelection(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome);
