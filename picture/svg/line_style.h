#pragma once

// How a level's lines look: the nodes' outlines and the legend's swatches,
// and over the relief the casing under them. Private to the picture's files.

// A colour as the picture writes it, "#rrggbb".
using HexColour = const char*;

// A level's line: its colour, weight (px) and whether it is dashed; over the
// relief it lies on a casing of two strokes, as maps draw roads over terrain:
// one dark and one light, the one that contrasts more with the line's colour
// (`inner`) right under it and the other (`outer`) under both, so that the
// colour or a casing stroke stands out on dark valleys and pale ridges alike.
struct LineStyle {
  HexColour colour;
  double weight;
  bool dashed;
  HexColour inner, outer;
};

// A casing stroke's band across a line, in the picture's pixels.
struct CasingSpan {
  double from, to;
};

// The casing strokes: 1 for the inner, 2 for the outer.
constexpr int kInnerCasing = 1, kOuterCasing = 2;

// How wide each casing stroke shows on each side of a line, in whole pixels.
// The casing is drawn with crisp edges (not anti-aliased: a pixel takes the
// colour of what covers its centre), so that scaled down to fit a window its
// black and white do not blur into grey; two pixels, so that scaled down as far
// as 0.65 (a 1280 x 800 window shows a 1459 x 1209 picture at 0.66) each stroke
// still shows a pixel of its own on each side, at most a fifth of it under the
// line's anti-aliased edge.
constexpr int kCasingPixels = 2;

// The band that casing stroke `stroke` covers across a line of `weight` px
// centred on `middle`: whole pixels, `stroke` x kCasingPixels of them on each
// side past those the line touches, so that each stroke shows kCasingPixels of
// its own colour on each side, however the line falls on the pixels. Needs
// middle > weight.
CasingSpan CasingSpanOf(double middle, double weight, int stroke);

// How far past a line's ends its casing reaches, so that the corners where
// lines meet are cased too: as far as the outer stroke reaches across it.
double CasingReach(double weight);

// The look of the lines of level `treeLevel` (0 for the root) of the tree.
LineStyle LevelLineStyle(int treeLevel);

// The dash of a dashed level's lines, as SVG writes it.
constexpr const char* kDash = "3 5";

// WCAG's relative luminance of "#rrggbb" (0 black to 1 white), and the
// contrast ratio of two luminances (1 to 21), as WCAG 2 defines them.
double RelativeLuminance(HexColour colour);
double RelativeLuminance(const double rgb[3]);  // red, green, blue from 0 to 255
double ContrastRatio(double luminance, double otherLuminance);
