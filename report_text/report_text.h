#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"

// The report's words and numbers: the report itself, the heightmap's loaded
// line, and the names and numbers that the picture's titles and labels share
// with it. The picture spells its own counts and plurals with helpers of its
// own (picture/layout.h: Number, Plural), not with these.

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

// `value` in decimal, as the report writes an integer: "1024".
std::string FormatDecimal(std::uint64_t value);

// `count` in decimal and after a space its noun, `one` for 1 and `many` for
// any other count, as the report and the picture write every count with its
// noun: "1 node", "0 nodes", "2 quarters".
std::string FormatCount(std::uint64_t count, const char* one, const char* many);

// A computed number as PrintReportNumber writes a double (6 significant
// digits, -0 as 0), as a string. Needs a finite value.
std::string FormatReportNumber(double value);

// Writes the level of detail that the camera of `outcome` selects over `tree`
// to `out`, in plain words, each line ended: the camera, the look-at point,
// both fields of view, the view distance; the nodes selected, the quarters and
// triangles they draw, the nodes visited and culled; a line for each level
// with selected nodes (its count, range and morph range), or why nothing is
// selected; the land the camera looks at (its pick), or that it sees none;
// and last the warning of a seam, if any, with the view distance from which
// on no camera sees one over `tree` (left out when beyond the 1e9 that
// --view-distance takes). Every count is written with its noun, singular for
// 1. Numbers are written as %g writes a double (6 significant digits), -0 as 0.
// Needs `outcome` worked out over `tree`.
void PrintSelection(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome);

// The sentences that open PrintSelection's lines, each without its line's
// end: the camera and the look-at point, both fields of view and the view
// distance, the counts selected, visited and culled, and why nothing is
// selected where nothing is. Needs `outcome` worked out over `tree`.
std::vector<std::string> ComposeViewSentences(const TreeView& tree, const CameraOutcome& outcome);

// The sentences that close them, after the levels' lines: the land that the
// outcome's pick meets, or that it meets none, and the warning of a seam, if any.
std::vector<std::string> ComposeLookSentences(const CameraOutcome& outcome);
