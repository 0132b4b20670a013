/*
 * Writes the legend's colour bar: a gradient sampled from the same kind of tint that colours
 * heights, then the rectangle for it. Heights become offsets from 0 at the lowest to 1 at the
 * highest.
 */
#include <cmath>
#include <cstdio>

#include "picture/layers.h"
#include "picture/tint.h"

void WriteHeightBar(SvgText& out, const Layout& layout, double top) {
  const double left = layout.legendX + 1;
  const HeightBounds& drawn = layout.heights;
  const double range = static_cast<double>(drawn.highest) - drawn.lowest;
  const Tint tint = TintFor(drawn);
  const auto stop = [&](double offset, double height) {
    double colour[3];
    TintAt(tint, height, colour);
    // Seven characters and the closing zero, which holds only while each channel rounds to 0 to
    // 255.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(colour[0] + 0.5),
                  static_cast<int>(colour[1] + 0.5), static_cast<int>(colour[2] + 0.5));
    out << "<stop offset=\"" << offset << "\" stop-color=\"" << hex << "\"/>\n";
  };
  // The tint sampled evenly from the lowest height to the highest; sea level,
  // where it lies inside, as a sharp edge between the halves.
  constexpr int kBarStops = 33;
  const bool shore = drawn.lowest < 0 && drawn.highest > 0;
  out << "<linearGradient id=\"heights\">\n";
  for (int i = 0; i < kBarStops; ++i) {
    const double offset = static_cast<double>(i) / (kBarStops - 1);
    const double height = drawn.lowest + offset * range;
    // True at the first sample at or above sea level. From -100 to 300 the step is 12.5, so i = 8
    // adds two stops at offset 0.25, one just below 0 and one at 0.
    if (shore && height >= 0 && height - range / (kBarStops - 1) < 0) {
      const double atShore = -drawn.lowest / range;
      stop(atShore, std::nextafter(0.0, -1.0));
      stop(atShore, 0);
    }
    stop(offset, height);
  }
  out << "</linearGradient>\n"
      << "<rect class=\"bar\" x=\"" << left << "\" y=\"" << top + kBarTop << "\" width=\""
      << kBarLength << "\" height=\"" << kBarHeight << "\"/>\n";
}
