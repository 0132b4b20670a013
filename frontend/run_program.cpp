/*
 * Carries one run from optional heightmap to optional picture. RunProgram owns the map and loads
 * it before Run asks for sizes; Run then builds the grid, the tree over it and, with a map, the
 * height bounds, and hands these to the report and the picture. The node store and its bounds are
 * shared globals, so each early return in Run must release what was built so far, while
 * RunProgram's handler covers exceptions.
 */
#include "frontend/run_program.h"

#include <new>
#include <ostream>
#include <sstream>
#include <string>

#include "frontend/heightmap_file.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/picture_file.h"
#include "frontend/quoted_text.h"
#include "frontend/size_dialogue.h"
#include "frontend/tree_report.h"
#include "grid/grid.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"

namespace {

void ReportAllocationFailure(std::ostream& err, std::uint64_t bytes, const char* what) {
  err << "Out of memory: could not allocate " << bytes << " bytes for " << what << ".\n";
}

// The run itself, over `map` when it has samples, read from `heightmapPath` (the run releases them
// once the grid has its heights), whose lowest valid sample is `lowest`; running out of memory
// outside the arrays leaves it by its exception.
int Run(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
        const char* picturePath, std::uint32_t pictureNode, const char* heightmapPath,
        Heightmap* map, float lowest, float heightScale) {
  // Taken now because the samples are released long before the last step that asks whether there
  // was a map.
  const bool overMap = map->samples != nullptr;
  // What the picture says of the map, kept past its release: its name as
  // the messages show it, and its size.
  std::ostringstream shownName;
  if (overMap) WriteQuoted(shownName, heightmapPath);
  const std::string mapName = shownName.str();
  // Holds a pointer into mapName, which must therefore outlive the picture's saving.
  const PictureHeightmap pictureMap{mapName.c_str(), map->width, map->height};
  GridSize size;
  if (ReadGridSize(in, out, err, &size) != SizeDialogueEnd::kAccepted) {
    return 1;
  }
  const std::uint32_t nodeCount = TreeNodeCount(size);
  // Ids start at 0, so the count itself is already out of range: width 8 has 4 leaves under one
  // root, 5 nodes, and node 5 is refused. Checking before any array is built leaves nothing to
  // release here.
  if (picturePath != nullptr && pictureNode >= nodeCount) {
    err << "\nNode " << pictureNode << " is beyond the tree: for width " << size.cols - 1
        << " its nodes are 0 to " << nodeCount - 1 << "; nothing was built.\n";
    return 2;
  }

  // Both builders return 0 on success, otherwise the byte count that could not be allocated.
  const std::uint32_t failedBytes = overMap ? BuildGridOver(size.cols, size.rows, SamplesOf(*map), lowest,
                                                          heightScale)
                                            : BuildGrid(size.cols, size.rows);
  // Comes before the failure check so that both outcomes free the samples, and before the tree's
  // allocation so that the two never occupy memory together. RunProgram releases the map again, so
  // a repeated release must stay harmless.
  ReleaseHeightmap(map);
  if (failedBytes != 0) {
    ReportAllocationFailure(err, failedBytes, "the terrain grid");
    return 1;
  }

  const std::uint32_t treeBytes = TreeBytes(nodeCount);
  if (!AllocateNodeStore(nodeCount)) {
    ReleaseGrid();
    ReportAllocationFailure(err, treeBytes, "the quadtree");
    return 1;
  }
  if (overMap && !AllocateHeightBounds(nodeCount)) {
    ReleaseNodeStore();
    ReleaseGrid();
    ReportAllocationFailure(err, std::uint64_t{nodeCount} * sizeof(HeightBounds),
                            "the nodes' height bounds");
    return 1;
  }
  BuildTree(RootCorners(size));
  if (overMap) ComputeHeightBounds(size);

  Keyboard keyboard;
  OpenKeyboard(&keyboard, keyboardDevice);
  PrintTreeReport(nodeStore, out, &keyboard, nodeHeightBounds);
  CloseKeyboard(&keyboard);

  // The flush brings out a write error still hidden in buffering before `out` is tested.
  out << "\nSize of tree: " << treeBytes << " bytes" << std::flush;
  // Nothing is saved once standard output has failed: the run stopped there.
  const bool outputWritten = static_cast<bool>(out);
  // Without a picture path this is true whatever became of the output.
  const bool pictureSaved = picturePath == nullptr ||
                            (outputWritten && SavePicture(picturePath, size, nodeCount, pictureNode,
                                                          overMap ? &pictureMap : nullptr, err));

  ReleaseNodeStore();
  ReleaseGrid();
  return pictureSaved ? 0 : 1;
}

}  // namespace

int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
               const char* picturePath, std::uint32_t pictureNode, const char* heightmapPath,
               float heightScale) {
  Heightmap map{0, 0, nullptr, 0};
  try {
    HeightRange range{0, 0};
    if (heightmapPath != nullptr) {
      const int status =
          LoadHeightmapFile(heightmapPath, picturePath, heightScale, out, err, &map, &range);
      if (status != 0) return status;
    }
    const int status = Run(in, out, err, keyboardDevice, picturePath, pictureNode, heightmapPath,
                           &map, range.lowest, heightScale);
    ReleaseHeightmap(&map);
    return status;
  } catch (const std::bad_alloc&) {
    // An exception can come at any stage, so these releases must accept arrays that were never
    // allocated.
    ReleaseHeightmap(&map);
    ReleaseNodeStore();
    ReleaseGrid();
    err << "Out of memory.\n";
    return 1;
  }
}
