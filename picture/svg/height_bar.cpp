/*
 * Draws the legend's height scale as SVG: a gradient sampled from the tint, the bar it fills, a
 * line marking a part's own heights, and the ticks with their labels. The bar's colours follow the
 * whole tree's heights, whichever part is drawn. It takes two legend rows from `top`, the bar's
 * and the labels', which WriteLegend steps over before its next text.
 */
#include <cmath>
#include <cstdio>

#include "picture/plan/height_ticks.h"
#include "picture/plan/legend.h"
#include "picture/plan/tint.h"
#include "picture/svg/layers.h"
#include "report_text/report_text.h"

void WriteHeightBar(SvgText& out, const Layout& layout, double top) {
  const HeightBounds& whole = layout.wholeHeights;
  const double range = static_cast<double>(whole.highest) - whole.lowest;
  const Tint tint = TintFor(whole);
  const auto stop = [&](double offset, double height) {
    double colour[3];
    TintAt(tint, height, colour);
    // Room for '#', six digits and the terminator, so each channel must round to 0 to 255.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(colour[0] + 0.5),
                  static_cast<int>(colour[1] + 0.5), static_cast<int>(colour[2] + 0.5));
    out << "<stop offset=\"" << offset << "\" stop-color=\"" << hex << "\"/>\n";
  };
  // The tint sampled evenly from the lowest height to the highest; sea level,
  // where it lies inside, as a sharp edge between the halves.
  constexpr int kBarStops = 33;
  // True only where the range is above zero, so the division by it below is sound.
  const bool shore = whole.lowest < 0 && whole.highest > 0;
  // The style sheet's rect.bar fills itself by this id.
  out << "<linearGradient id=\"heights\">\n";
  for (int i = 0; i < kBarStops; ++i) {
    const double offset = static_cast<double>(i) / (kBarStops - 1);
    const double height = whole.lowest + offset * range;
    // True at the first sample at or above sea level. From -5 to 315 the samples are 10 apart: at
    // i = 1 the height is 5 and the one before -5, so both shore stops go in at 5 / 320 =
    // 0.015625, between offsets 0 and 0.03125, keeping the offsets in ascending order.
    if (shore && height >= 0 && height - range / (kBarStops - 1) < 0) {
      const double atShore = -whole.lowest / range;
      stop(atShore, std::nextafter(0.0, -1.0));
      stop(atShore, 0);
    }
    stop(offset, height);
  }
  const double barTop = top + kBarTop;
  out << "</linearGradient>\n"
      << "<rect class=\"bar\" x=\"" << layout.barLeft << "\" y=\"" << barTop << "\" width=\""
      << layout.barLength << "\" height=\"" << kBarHeight << "\"/>\n";
  // A part's own heights, marked just above the bar.
  if (layout.part.rootId != 0) {
    // Three pixels thick, the line ends half a pixel above the bar's top.
    out << "<line class=\"range\" x1=\"" << BarX(layout, layout.heights.lowest) << "\" y1=\""
        << barTop - 2 << "\" x2=\"" << BarX(layout, layout.heights.highest) << "\" y2=\""
        << barTop - 2 << "\"/>\n";
  }
  // The ticks, each with its height under it; a flat tree's one height at the middle.
  const double labelY = top + kLineHeight + 11;
  if (range == 0) {
    out << "<text class=\"tick\" x=\"" << BarX(layout, whole.lowest) << "\" y=\"" << labelY << "\">"
        << HeightText(whole.lowest).c_str() << "</text>\n";
    return;
  }
  for (int i = 0; i < layout.ticks.count; ++i) {
    // Counted in whole steps and multiplied out, so that no rounding error builds up along the
    // bar.
    const std::int64_t tick = layout.ticks.first + i;
    const double x = BarX(layout, static_cast<double>(tick) * layout.ticks.step);
    out << "<line class=\"tick\" x1=\"" << x << "\" y1=\"" << barTop + kBarHeight << "\" x2=\"" << x
        << "\" y2=\"" << barTop + kBarHeight + kTickLength << "\"/>\n"
        << "<text class=\"tick\" x=\"" << x << "\" y=\"" << labelY << "\">"
        << TickText(layout.ticks, tick).c_str() << "</text>\n";
  }
}
