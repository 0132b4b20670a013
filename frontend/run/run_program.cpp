#include "frontend/run/run_program.h"

#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

#include "export/node_table.h"
#include "frontend/files/heightmap_file.h"
#include "frontend/files/picture_file.h"
#include "frontend/files/saved_file.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/run/map_fit.h"
#include "frontend/run/size_dialogue.h"
#include "frontend/text/quoted_text.h"
#include "grid/grid.h"
#include "lod/lod.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"
#include "report_text/tree_report.h"
#include "version.h"

namespace {

void ReportAllocationFailure(std::ostream& err, std::uint64_t bytes, const char* what) {
  err << "Out of memory: could not allocate " << bytes << " bytes for " << what << ".\n";
}

using OwnedBounds = std::unique_ptr<HeightBounds, void (*)(HeightBounds*)>;

// The run itself, over `map` when it has samples, read from request.heightmapPath (the run
// releases them once the grid has its heights); running out of memory outside the arrays
// leaves it by its exception.
int Run(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
        const RunRequest& request, Heightmap* map, const HeightRange& range) {
  const bool overMap = map->samples != nullptr;
  // What the picture says of the map, kept past its release: its name as
  // the messages show it, and its size.
  std::ostringstream shownName;
  if (overMap) WriteQuoted(shownName, request.heightmapPath);
  const std::string mapName = shownName.str();
  GroundSteps steps{};
  const bool spacingKnown =
      overMap && GroundStepsOf(map->spacing, &steps) == GroundSpacingFault::kKnown;
  // The unit its colour bar gives the heights in.
  const char* heightUnit = request.trueHeightScale    ? "heights in grid cells"
                           : request.heightScale != 1 ? "the map's heights times the height scale"
                           : spacingKnown             ? "metres"
                                                      : "heights in the map's unit";
  PictureHeightmap pictureMap{mapName.c_str(), map->width, map->height, heightUnit, 0};
  GridSize size;
  if (ReadGridSize(in, out, err, &size) != SizeDialogueEnd::kAccepted) {
    return 1;
  }
  const std::uint32_t nodeCount = TreeNodeCount(size);
  if (request.picturePath != nullptr && request.pictureNode >= nodeCount) {
    err << "\nNode " << request.pictureNode << " is beyond the tree: for width " << size.cols - 1
        << " its nodes are 0 to " << nodeCount - 1 << "; nothing was built.\n";
    return 2;
  }

  double scale = request.heightScale;
  if (overMap) {
    SayMapFit(err, size, map->width, map->height, spacingKnown ? &steps : nullptr);
    const GroundCell cell =
        spacingKnown ? GroundCellOf(size, map->width, map->height, steps) : GroundCell{};
    if (request.trueHeightScale) {
      scale = TrueHeightScale(cell);
      HeightRange scaled;
      if (!ScaleHeightRange(range, scale, &scaled)) {
        err << kProgramName << ": cannot use the heightmap '" << mapName
            << "': its heights times the height scale of true proportions (";
        PrintReportNumber(err, scale);
        err << ") do not fit a 32-bit float; nothing was built.\n";
        return 2;
      }
      SayTrueHeightScale(err, cell);
    }
    // Heights in metres: a slope in the grid is the land's times the scale times a cell's side.
    if (spacingKnown) pictureMap.gridSlopePerGroundSlope = scale * cell.side;
  }
  // Over a map the leaves' bounds are gathered as the grid is laid, into the
  // bounds' block taken first. Where holding it early makes a later block
  // fail, the run lets it go and goes on as without it, taking the block
  // after the node store and reading the leaves' bounds off the grid, so that
  // the blocks that fit, and the one named when one does not, stay the same.
  OwnedBounds bounds(overMap ? AllocateHeightBounds(nodeCount) : nullptr, ReleaseHeightBounds);
  LeafBoundsGathering gathering{};
  const RowHeightsReader gatherer{[](void* context, std::uint32_t row, const float* heights) {
                                    GatherLeafBounds(static_cast<LeafBoundsGathering*>(context),
                                                     row, heights);
                                  },
                                  &gathering};
  if (bounds != nullptr) StartLeafBounds(size, bounds.get(), &gathering);
  std::uint32_t failedBytes = overMap ? BuildGridOver(size.cols, size.rows, SamplesOf(*map), scale,
                                                      bounds != nullptr ? &gatherer : nullptr)
                                      : BuildGrid(size.cols, size.rows);
  if (failedBytes != 0 && bounds != nullptr) {
    bounds.reset();
    failedBytes = BuildGridOver(size.cols, size.rows, SamplesOf(*map), scale);
  }
  ReleaseHeightmap(map);
  if (failedBytes != 0) {
    ReportAllocationFailure(err, failedBytes, "the terrain grid");
    return 1;
  }

  const std::uint32_t treeBytes = TreeBytes(nodeCount);
  bool nodeStoreTaken = AllocateNodeStore(nodeCount);
  if (!nodeStoreTaken && bounds != nullptr) {
    bounds.reset();
    nodeStoreTaken = AllocateNodeStore(nodeCount);
  }
  if (!nodeStoreTaken) {
    ReleaseGrid();
    ReportAllocationFailure(err, treeBytes, "the quadtree");
    return 1;
  }
  // Over a map, the run keeps every node's heights beside the node store.
  const bool leavesGathered = bounds != nullptr;
  if (overMap && !leavesGathered) bounds.reset(AllocateHeightBounds(nodeCount));
  if (overMap && bounds == nullptr) {
    ReleaseNodeStore();
    ReleaseGrid();
    ReportAllocationFailure(err, std::uint64_t{nodeCount} * sizeof(HeightBounds),
                            "the nodes' height bounds");
    return 1;
  }
  BuildTree(RootCorners(size));
  if (leavesGathered) {
    FinishHeightBounds(BuiltTree(nodeCount, size, nullptr), gathering);
  } else if (overMap) {
    ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds.get());
  }
  const TreeView tree = BuiltTree(nodeCount, size, bounds.get());

  Keyboard keyboard;
  OpenKeyboard(&keyboard, keyboardDevice);
  const KeyWait keyWait{[](void* context, int keys) {
                          for (int i = 0; i < keys; ++i)
                            WaitForKey(static_cast<Keyboard*>(context));
                        },
                        &keyboard};
  PrintTreeReport(out, tree, keyWait);
  CloseKeyboard(&keyboard);

  out << "\nSize of tree: " << treeBytes << " bytes";
  // The camera's selection and pick, worked out once for the report, the picture and the table.
  CameraOutcome outcome{};
  if (request.cameraGiven) {
    outcome = ComputeCameraOutcome(tree, request.camera);
    out << "\n\n";
    PrintSelection(out, tree, outcome);
  }
  const CameraOutcome* const shownOutcome = request.cameraGiven ? &outcome : nullptr;
  out << std::flush;
  // Nothing is saved once standard output has failed: the run stopped there.
  const bool outputWritten = static_cast<bool>(out);
  const bool pictureSaved =
      request.picturePath == nullptr ||
      (outputWritten && SavePicture(request.picturePath, tree, request.pictureNode,
                                    overMap ? &pictureMap : nullptr, shownOutcome, err));
  const bool tableSaved = request.nodesPath == nullptr ||
                          (outputWritten && SaveFile(
                                                kNodeTableFile, request.nodesPath,
                                                [&](std::ostream& table) {
                                                  WriteNodeTable(table, tree, shownOutcome);
                                                  return std::string();
                                                },
                                                err));

  ReleaseNodeStore();
  ReleaseGrid();
  return pictureSaved && tableSaved ? 0 : 1;
}

}  // namespace

std::vector<SavedFilePath> SavedFiles(const RunRequest& request) {
  std::vector<SavedFilePath> saved;
  if (request.picturePath != nullptr) saved.push_back({kPictureFile, request.picturePath});
  if (request.nodesPath != nullptr) saved.push_back({kNodeTableFile, request.nodesPath});
  return saved;
}

int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
               const RunRequest& request) {
  Heightmap map{};
  try {
    HeightRange range{0, 0};
    if (request.heightmapPath != nullptr) {
      // Under the scale of true proportions, the map's own heights until the grid's width is known.
      const int status = LoadHeightmapFile(request.heightmapPath, SavedFiles(request),
                                           request.trueHeightScale ? 1.0f : request.heightScale,
                                           out, err, &map, &range);
      if (status != 0) return status;
      GroundSteps steps;
      const GroundSpacingFault fault = GroundStepsOf(map.spacing, &steps);
      if (request.trueHeightScale && fault != GroundSpacingFault::kKnown) {
        err << kProgramName << ": cannot use the heightmap '";
        WriteQuoted(err, request.heightmapPath);
        err << "' with --height-scale true: ";
        SayWhySpacingIsUnknown(err, fault, map.spacing);
        ReleaseHeightmap(&map);
        return 2;
      }
    }
    const int status = Run(in, out, err, keyboardDevice, request, &map, range);
    ReleaseHeightmap(&map);
    return status;
  } catch (const std::bad_alloc&) {
    ReleaseHeightmap(&map);
    ReleaseNodeStore();
    ReleaseGrid();
    err << "Out of memory.\n";
    return 1;
  }
}
