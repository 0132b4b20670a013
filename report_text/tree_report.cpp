#include "report_text/tree_report.h"

#include <cassert>
#include <ostream>

#include "report_text/report_text.h"

namespace {

void PrintVertex(std::ostream& out, const Vertex& v) {
  char text[kVertexTextLength];
  out.write(text, FormatVertex(text, v) - text);
}

// Two lines: the near edge, corner 0 to corner 1, and the far edge, corner 2 to
// corner 3; then, with `bounds`, the node's heights.
void PrintBoundingBlock(std::ostream& out, const QuadNode& node, const HeightBounds* bounds) {
  PrintVertex(out, node.corners[0]);
  out << "--------->";
  PrintVertex(out, node.corners[1]);
  out << '\n';
  PrintVertex(out, node.corners[2]);
  out << "--------->";
  PrintVertex(out, node.corners[3]);
  out << '\n';
  if (bounds != nullptr) {
    out << "Heights from ";
    PrintReportNumber(out, bounds[node.id].lowest);
    out << " to ";
    PrintReportNumber(out, bounds[node.id].highest);
    out << '\n';
  }
}

void WaitForKeys(std::ostream& out, KeyWait keyWait, int keys) {
  if (!(out << std::flush)) return;
  keyWait.wait(keyWait.context, keys);
}

}  // namespace

void PrintTreeReport(std::ostream& out, const TreeView& tree, KeyWait keyWait) {
  const QuadNode& root = tree.nodes[0];
  assert(root.hasChildren == 1);
  out << kRootName << " Node ID: " << root.id;
  out << "\nRoots Bounding Volume:\n";
  PrintBoundingBlock(out, root, tree.bounds);
  WaitForKeys(out, keyWait, 1);
  out << "Roots Children:\n\n";

  // What follows each child's name; the second has a space before its colon.
  static const char* const kAfterChildName[kBranching] = {": ", " : ", ": ", ": "};
  static const int kKeysAfterChild[kBranching] = {1, 2, 2, 1};
  for (std::uint32_t i = 0; i < kBranching; ++i) {
    out << "\n\n"
        << kChildNames[i] << kAfterChildName[i] << root.children[i] << "\nBounding Volume:\n";
    PrintBoundingBlock(out, tree.nodes[root.children[i]], tree.bounds);
    WaitForKeys(out, keyWait, kKeysAfterChild[i]);
  }
}
