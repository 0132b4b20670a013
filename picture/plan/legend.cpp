#include "picture/plan/legend.h"

#include <algorithm>
#include <cmath>

#include "picture/plan/height_ticks.h"
#include "picture/plan/placement.h"
#include "report_text/report_text.h"

std::string LegendLine(const Layout& layout, int level) {
  return "level " + FormatDecimal(TreeLevel(layout, level)) + ": " +
         FormatCount(layout.levels[level].size(), "node", "nodes") + ", " +
         FormatDecimal(layout.part.width >> level) + " x " +
         FormatDecimal(layout.part.height >> level) + " cells";
}

double ReliefExaggeration(const Layout& layout) {
  // Two floats differ by 2^-149 (1.4e-45) at least, so the factor is at most
  // 8192 / 4 * 2^149, about 1.5e48: a double's, far beyond a float's range.
  const double range = static_cast<double>(layout.heights.highest) - layout.heights.lowest;
  const double side = std::max(layout.part.width, layout.part.height);
  return range > 0 ? side * kReliefRise / range : 0;
}

std::vector<std::string> ReliefLegendLines(const Layout& layout) {
  if (layout.heights.lowest == layout.heights.highest) {
    return {"Shaded relief: the land drawn is flat", "and has nothing to shade"};
  }
  // The shading multiplies the grid's slopes by the exaggeration; the heights
  // written (the titles, the bar, the caption) are the grid's own. Where the
  // map's spacing on the ground is known, the words measure the shaded slopes
  // against the land's own (heights in metres over cells of the ground's
  // size), whatever the height scale; a factor beyond a double's range (a
  // spacing no land has) is measured against the grid's.
  const double onGround = ReliefExaggeration(layout) * layout.heightmap->gridSlopePerGroundSlope;
  const double exaggeration =
      std::isfinite(onGround) && onGround > 0 ? onGround : ReliefExaggeration(layout);
  const auto written = [](double factor) { return ShortNumber(factor, 3); };
  return {"Shaded relief, lit from the north-west", "(azimuth 315, altitude 45 degrees);",
          exaggeration >= 1
              ? "the shading steepens the slopes " + written(exaggeration) + " times"
              : "steep slopes: the shading flattens them to 1/" + written(1 / exaggeration),
          "(not the heights) so that the relief reads"};
}

int LevelRows(const Layout& layout) { return 1 + static_cast<int>(layout.levels.size()); }

std::vector<std::string> BarLegendLines(const Layout& layout) {
  std::vector<std::string> lines = {layout.heightmap->heightUnit};
  if (layout.part.rootId != 0) lines.emplace_back("above the bar: this part's heights");
  for (std::string& line : ReliefLegendLines(layout)) lines.push_back(std::move(line));
  return lines;
}

double BarX(const Layout& layout, double height) {
  const HeightBounds& whole = layout.wholeHeights;
  const double range = static_cast<double>(whole.highest) - whole.lowest;
  const double along = range > 0 ? (height - whole.lowest) / range : 0.5;
  return layout.barLeft + layout.barLength * std::clamp(along, 0.0, 1.0);
}

int SelectionKeyRows(const Layout& layout) {
  return layout.camera == nullptr ? 0 : 2 + static_cast<int>(layout.selection.key.size());
}
