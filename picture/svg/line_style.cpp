#include "picture/svg/line_style.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// One colour per level, the root's first: the Okabe-Ito palette, told apart
// by readers with the common colour-vision deficiencies, in an order where
// neighbouring levels differ most (its yellow left out: too faint on white).
// Levels deeper than the palette take its colours again, dashed; a picture
// draws at most 8 levels, so no two of its levels share colour and dash.
constexpr HexColour kLevelColours[] = {"#000000", "#d55e00", "#0072b2", "#e69f00",
                                       "#009e73", "#cc79a7", "#56b4e9"};
constexpr int kColourCount = sizeof kLevelColours / sizeof kLevelColours[0];

// The casing's two strokes. Black and white differ from every colour by 4.58:1
// at least (against the luminance where the two ratios meet, sqrt(1.05 x 0.05)
// - 0.05), above WCAG's 3:1 for lines.
constexpr HexColour kDarkCasing = "#000000";
constexpr HexColour kLightCasing = "#ffffff";

// A level's line weight: thicker near the root, so that upper edges read over
// deeper ones, and never under 1.2 px, so that a lone node's outline is plain.
double LineWeight(int level) { return level < 6 ? 3.2 - 0.3 * level : 1.2; }

}  // namespace

double RelativeLuminance(const double rgb[3]) {
  const auto linear = [](double value) {
    const double v = value / 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

double RelativeLuminance(HexColour colour) {
  assert(colour[0] == '#' && std::string(colour).size() == 7);
  const long value = std::strtol(colour + 1, nullptr, 16);
  const double rgb[3] = {static_cast<double>(value >> 16), static_cast<double>((value >> 8) & 255),
                         static_cast<double>(value & 255)};
  return RelativeLuminance(rgb);
}

double ContrastRatio(double luminance, double otherLuminance) {
  const double lighter = std::fmax(luminance, otherLuminance);
  const double darker = std::fmin(luminance, otherLuminance);
  return (lighter + 0.05) / (darker + 0.05);
}

LineStyle LevelLineStyle(int treeLevel) {
  assert(treeLevel >= 0);
  LineStyle style;
  style.colour = kLevelColours[treeLevel % kColourCount];
  style.weight = LineWeight(treeLevel);
  style.dashed = treeLevel >= kColourCount;
  const double luminance = RelativeLuminance(style.colour);
  const bool darkUnder = ContrastRatio(luminance, RelativeLuminance(kDarkCasing)) >
                         ContrastRatio(luminance, RelativeLuminance(kLightCasing));
  style.inner = darkUnder ? kDarkCasing : kLightCasing;
  style.outer = darkUnder ? kLightCasing : kDarkCasing;
  return style;
}

CasingSpan CasingSpanOf(double middle, double weight, int stroke) {
  assert(middle > weight && (stroke == kInnerCasing || stroke == kOuterCasing));
  const int past = stroke * kCasingPixels;
  return {std::floor(middle - weight / 2) - past, std::ceil(middle + weight / 2) + past};
}

// A crossing line's outer band starts kOuterCasing x kCasingPixels before the
// pixels its line touches, which start less than a pixel before its edge.
double CasingReach(double weight) {
  return std::ceil(weight / 2) + kOuterCasing * kCasingPixels + 1;
}
