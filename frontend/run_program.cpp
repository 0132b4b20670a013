#include "frontend/run_program.h"

#include <cstdlib>
#include <ostream>

#include "frontend/keyboard.h"
#include "frontend/size_dialogue.h"
#include "frontend/tree_report.h"
#include "grid/grid.h"
#include "grid/raw_block.h"
#include "quadtree/quadtree.h"

namespace {

constexpr std::uint32_t kBranching = 4;

void ReportAllocationFailure(std::ostream& err, std::uint64_t bytes, const char* what) {
  err << "Out of memory: could not allocate " << bytes << " bytes for " << what << ".\n";
}

}  // namespace

void ReleaseArrays() {
  std::free(nodeStore);
  std::free(vertexArray);
  std::free(indexList);
  nodeStore = nullptr;
  vertexArray = nullptr;
  indexList = nullptr;
}

int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice) {
  GridSize size;
  if (!ReadGridSize(in, out, err, &size)) {
    return 1;
  }

  const std::uint32_t failedBytes = BuildGrid(size.cols, size.rows);
  if (failedBytes != 0) {
    ReportAllocationFailure(err, failedBytes, "the terrain grid");
    return 1;
  }

  const std::uint32_t nodeCount = CountTreeNodes(size.leafCount, kBranching);
  // Fits 32 bits for every accepted width (at most 1,140,850,620 bytes at 8192).
  const std::uint32_t treeBytes = nodeCount * static_cast<std::uint32_t>(sizeof(QuadNode));
  nodeStore = static_cast<QuadNode*>(AllocateBlock(treeBytes));
  if (nodeStore == nullptr) {
    ReleaseArrays();
    ReportAllocationFailure(err, treeBytes, "the quadtree");
    return 1;
  }
  BuildQuadNode(size.rootCorners, 0, 0);

  Keyboard keyboard;
  OpenKeyboard(&keyboard, keyboardDevice);
  PrintTreeReport(nodeStore, out, &keyboard);
  CloseKeyboard(&keyboard);

  out << "\nSize of tree: " << treeBytes << " bytes" << std::flush;

  ReleaseArrays();
  return 0;
}
