#include "picture/plan/labels.h"

#include <cassert>
#include <cstddef>

#include "picture/plan/placement.h"
#include "report_text/report_text.h"

namespace {

// The advance width of one of a label's characters in DejaVu Sans, in its
// units: every digit's, and the letters, space and brackets of "Root (0)" and
// "Child 1 (6)".
int AdvanceUnits(char c) {
  if (c >= '0' && c <= '9') return kDigitUnits;
  switch (c) {
    case ' ': return 651;
    case '(':
    case ')': return 799;
    case 'C': return 1430;
    case 'R': return 1423;
    case 'd': return 1300;
    case 'h': return 1298;
    case 'i':
    case 'l': return 569;
    case 'o': return 1253;
    case 't': return 803;
  }
  assert(false && "a label holds ids and the report's names only");
  return kFontUnits;
}

}  // namespace

int DigitsOf(std::uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

std::string LabelOf(const TreeView& tree, std::uint32_t id) {
  const char* name = id == 0 ? kRootName : nullptr;
  if (id != 0 && tree.nodes[id].parentId == 0) {
    for (std::uint32_t k = 0; k < kBranching; ++k) {
      if (static_cast<std::uint32_t>(tree.nodes[0].children[k]) == id) name = kChildNames[k];
    }
  }
  return name == nullptr ? FormatDecimal(id) : std::string(name) + " (" + FormatDecimal(id) + ")";
}

double LabelWidth(const std::string& label) {
  int units = 0;
  for (const char c : label) units += AdvanceUnits(c);
  return units * kFontPixels / kFontUnits + 2 * kLabelPad;
}

std::vector<std::uint32_t> LabelledNodes(const Layout& layout, int level) {
  if (!layout.labelled[level]) return {};
  const std::vector<std::uint32_t>& nodes = layout.levels[level];
  if (!layout.degenerate) return nodes;
  // In a band, by column of nodes: a level holds 2^level of them.
  std::vector<bool> placeTaken(std::size_t{1} << level, false);
  std::vector<std::uint32_t> shown;
  for (const std::uint32_t id : nodes) {
    const Box box = NodeBox(layout.place, layout.tree.nodes[id]);
    const auto column = static_cast<std::size_t>((box.x - layout.place.left) / box.width + 0.5);
    if (placeTaken[column]) continue;
    placeTaken[column] = true;
    shown.push_back(id);
  }
  return shown;
}
