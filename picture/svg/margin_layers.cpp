#include "picture/plan/labels.h"
#include "picture/plan/legend.h"
#include "picture/plan/placement.h"
#include "picture/svg/layers.h"
#include "picture/svg/line_style.h"
#include "report_text/report_text.h"

// Every power-of-two cells that leaves room between the numbers, so that they
// also mark the tree's divisions.
void WriteAxes(SvgText& out, const Layout& layout) {
  const Placement& place = layout.place;
  const Part& part = layout.part;
  std::uint32_t step = 1;
  while (step < part.width &&
         step * place.across < DigitsOf(part.x0 + part.width) * kDigitPixels + 2 * kMargin) {
    step *= 2;
  }
  for (std::uint32_t x = part.x0; x <= part.x0 + part.width; x += step) {
    out << "<text class=\"x\" x=\"" << PixelX(place, static_cast<float>(x)) << "\" y=\""
        << place.top - kTopAxisGap << "\">" << x << "</text>\n";
  }
  step = 1;
  while (step < part.height && step * place.down < kLineHeight) step *= 2;
  for (std::uint32_t z = part.z0; z <= part.z0 + part.height; z += step) {
    const double y = place.down > 0 ? PixelY(place, static_cast<float>(z)) : place.top;
    out << "<text class=\"z\" x=\"" << place.left - kAxisGap << "\" y=\"" << y << "\">" << z
        << "</text>\n";
    if (part.height == 0) break;
  }
}

// Each level's swatch, a line drawn as its nodes' edges are, and its node
// count and its nodes' size.
void WriteLegend(SvgText& out, const Layout& layout) {
  out << "<text x=\"" << layout.legendX << "\" y=\"" << kMargin + kLineHeight / 2
      << "\">Levels</text>\n";
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    const double y = kMargin + kLineHeight * (level + 1);
    // Over a map, on its casing, as its outlines are drawn (but under a
    // camera, whose selection leads).
    const double x1 = layout.legendX + 1, x2 = layout.legendX + 1 + kSwatchLength;
    if (layout.heightmap != nullptr && layout.camera == nullptr) {
      // No further than the swatch's ends, clear of its text.
      const double reach = CasingReach(LevelLineStyle(TreeLevel(layout, level)).weight);
      WriteCasing(out, TreeLevel(layout, level), {y + kSwatchMiddle}, x1 + reach, x2 - reach, {}, 0,
                  0);
    }
    out << "<line class=\"l" << TreeLevel(layout, level) << "\" x1=\"" << x1 << "\" y1=\""
        << y + kSwatchMiddle << "\" x2=\"" << x2 << "\" y2=\"" << y + kSwatchMiddle << "\"/>\n";
    out << "<text x=\"" << layout.legendX + kLegendTextX << "\" y=\"" << y + 11 << "\">"
        << LegendLine(layout, level).c_str() << "</text>\n";
  }
  double y = kMargin + kLineHeight * LevelRows(layout);
  if (layout.heightmap == nullptr) {
    WriteSelectionKey(out, layout, y);
    return;
  }
  // The colour bar: its title, the bar with its ticks' heights under it, the
  // heights' unit, a part's range, then the relief's lines, and the key to a
  // camera's selection.
  out << "<text x=\"" << layout.legendX << "\" y=\"" << y + 11 << "\">Heights</text>\n";
  y += kLineHeight;
  WriteHeightBar(out, layout, y);
  y += kLineHeight;
  for (const std::string& line : BarLegendLines(layout)) {
    y += kLineHeight;
    out << "<text x=\"" << layout.legendX << "\" y=\"" << y + 11 << "\">";
    AppendEscaped(out, line);
    out << "</text>\n";
  }
  WriteSelectionKey(out, layout, y + kLineHeight);
}

void WriteCaption(SvgText& out, const Layout& layout) {
  for (std::size_t line = 0; line < layout.caption.size(); ++line) {
    out << "<text class=\"caption\" x=\"" << kMargin << "\" y=\""
        << layout.captionTop + kLineHeight * (line + 1) << "\">";
    // The heightmap's name is the user's: it may hold what XML reserves.
    AppendEscaped(out, layout.caption[line]);
    out << "</text>\n";
  }
}
