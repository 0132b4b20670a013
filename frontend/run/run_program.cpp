#include "frontend/run/run_program.h"

#include <cassert>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

#include "export/node_table.h"
#include "export/tileset.h"
#include "frontend/files/heightmap_file.h"
#include "frontend/files/mesh_file.h"
#include "frontend/files/picture_file.h"
#include "frontend/files/saved_file.h"
#include "frontend/files/tileset_file.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/run/map_fit.h"
#include "frontend/run/map_samples.h"
#include "frontend/run/size_dialogue.h"
#include "frontend/text/quoted_text.h"
#include "grid/grid.h"
#include "lod/drawn_mesh.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"
#include "report_text/tree_report.h"
#include "version.h"

namespace {

// The count is 64-bit because the height bounds' size is worked out in 64 bits, unlike the grid's
// and the tree's.
void ReportAllocationFailure(std::ostream& err, std::uint64_t bytes, const char* what) {
  err << "Out of memory: could not allocate " << bytes << " bytes for " << what << ".\n";
}

// The run's heightmap: released when it goes, unless the run let it go first
// (once the grid has its heights).
struct HeldHeightmap {
  Heightmap map{};
  HeldHeightmap() = default;
  HeldHeightmap(const HeldHeightmap&) = delete;
  HeldHeightmap& operator=(const HeldHeightmap&) = delete;
  ~HeldHeightmap() { ReleaseHeightmap(&map); }
};

// The run's terrain: the grid, the node store (and with it the tree's ids)
// and the nodes' height bounds, each released when it goes, whichever of them
// was had, on every path out of the run (an exception's too).
struct HeldTerrain {
  HeightBounds* bounds = nullptr;  // over a map; null when flat or not had
  HeldTerrain() = default;
  HeldTerrain(const HeldTerrain&) = delete;
  HeldTerrain& operator=(const HeldTerrain&) = delete;
  ~HeldTerrain() {
    ReleaseNodeStore();
    ReleaseGrid();
    ReleaseHeightBounds(bounds);
  }
};

void LetBoundsGo(HeldTerrain* terrain) {
  ReleaseHeightBounds(terrain->bounds);
  terrain->bounds = nullptr;
}

// The unit that the picture's colour bar gives the grid's heights in.
const char* HeightUnitOf(float heightScale, bool trueHeightScale, bool spacingKnown) {
  return trueHeightScale    ? "heights in grid cells"
         : heightScale != 1 ? "the map's heights times the height scale"
         : spacingKnown     ? "metres"
                            : "heights in the map's unit";
}

// True when the picture's node `pictureNode` lies in the tree of `size`
// (`nodeCount` nodes), or there is no picture; otherwise says so on `err`.
bool CheckPictureNode(const char* picturePath, std::uint32_t pictureNode, const GridSize& size,
                      std::uint32_t nodeCount, std::ostream& err) {
  if (picturePath == nullptr || pictureNode < nodeCount) return true;
  err << "\nNode " << pictureNode << " is beyond the tree: for width " << size.cols - 1
      << " its nodes are 0 to " << nodeCount - 1 << "; nothing was built.\n";
  return false;
}

// True when a mesh can be made over the grid of `size`, or none is asked for
// (`meshPath` null); otherwise says on `err` which heights a mesh takes.
bool CheckMeshGrid(const char* meshPath, const GridSize& size, std::ostream& err) {
  if (meshPath == nullptr || MeshTakesGrid(size)) return true;
  err << "\nA mesh takes a height of 0 or a multiple of " << (size.cols - 1) / 2 << " for width "
      << size.cols - 1 << ", not " << size.rows - 1 << ": its nodes' quarters lie on their "
      << "strides only then; nothing was built.\n";
  return false;
}

// True when tiles of `tileCells` cells (0: the default) fit the grid of
// `size`, or no tileset is asked for (`tilesPath` null); otherwise says on
// `err` which the grid takes.
bool CheckTileCells(const char* tilesPath, std::uint32_t tileCells, const GridSize& size,
                    std::ostream& err) {
  if (tilesPath == nullptr || tileCells <= size.cols - 1) return true;
  err << "\nA tile of " << tileCells << " cells is wider than the grid: for width " << size.cols - 1
      << ", --tile-cells takes " << kMinTileCells << " to " << size.cols - 1
      << "; nothing was built.\n";
  return false;
}

// Says how `map` (`range` its heights, `steps` its spacing on the ground or
// null where unknown) lies over the grid of `size`, and sets `scale` to the
// heights' factor: the scale of true proportions with `trueHeightScale`, said
// on `err`; `gridSlopePerGroundSlope` to the picture's where the spacing is
// known, and `cellSide` to a grid cell's side on the ground in metres
// (GroundCell's side) there. False, said on `err` naming `mapName`, when the
// true scale takes the heights beyond a float.
bool FitMapToGrid(const GridSize& size, const Heightmap& map, const GroundSteps* steps,
                  const HeightRange& range, bool trueHeightScale, const std::string& mapName,
                  std::ostream& err, double* scale, double* gridSlopePerGroundSlope,
                  double* cellSide) {
  SayMapFit(err, size, map.width, map.height, steps);
  const GroundCell cell =
      steps != nullptr ? GroundCellOf(size, map.width, map.height, *steps) : GroundCell{};
  if (trueHeightScale) {
    *scale = TrueHeightScale(cell);
    HeightRange scaled;
    if (!ScaleHeightRange(range, *scale, &scaled)) {
      err << kProgramName << ": cannot use the heightmap '" << mapName
          << "': its heights times the height scale of true proportions (";
      PrintReportNumber(err, *scale);
      err << ") do not fit a 32-bit float; nothing was built.\n";
      return false;
    }
    SayTrueHeightScale(err, cell);
  }
  // Heights in metres: a slope in the grid is the land's times the scale times a cell's side.
  if (steps != nullptr) {
    *gridSlopePerGroundSlope = *scale * cell.side;
    *cellSide = cell.side;
  }
  return true;
}

// Lays the grid of `size`, flat or over `map` times `scale`, and then lets the
// map go. Over a map the leaves' bounds are gathered as the grid is laid, into
// terrain->bounds when it was had first (`gathering`); where holding it makes
// the grid fail, the bounds are let go and the grid laid without them.
// Returns the bytes of the grid's block that could not be had, or 0.
std::uint32_t LayGrid(const GridSize& size, Heightmap* map, double scale, HeldTerrain* terrain,
                      LeafBoundsGathering* gathering) {
  if (map->samples == nullptr) return BuildGrid(size.cols, size.rows);
  const RowHeightsReader gatherer{[](void* context, std::uint32_t row, const float* heights) {
                                    GatherLeafBounds(static_cast<LeafBoundsGathering*>(context),
                                                     row, heights);
                                  },
                                  gathering};
  if (terrain->bounds != nullptr) StartLeafBounds(size, terrain->bounds, gathering);
  std::uint32_t failedBytes = BuildGridOver(size.cols, size.rows, LendMapSamples(*map), scale,
                                            terrain->bounds != nullptr ? &gatherer : nullptr);
  if (failedBytes != 0 && terrain->bounds != nullptr) {
    LetBoundsGo(terrain);
    failedBytes = BuildGridOver(size.cols, size.rows, LendMapSamples(*map), scale);
  }
  ReleaseHeightmap(map);
  return failedBytes;
}

// Builds the terrain of `size` (`nodeCount` nodes) into `terrain`: the grid
// (LayGrid), the node store, the tree and, over `map`, every node's heights.
// The bounds' block is taken first over a map; where holding it early makes a
// later block fail, the run lets it go and goes on as without it, taking the
// block after the node store and reading the leaves' bounds off the grid, so
// that the blocks that fit, and the one named when one does not, stay the same.
// Returns 0, or 1 with the block that could not be had said on `err`.
int BuildTerrain(const GridSize& size, std::uint32_t nodeCount, Heightmap* map, double scale,
                 HeldTerrain* terrain, std::ostream& err) {
  const bool overMap = map->samples != nullptr;
  if (overMap) terrain->bounds = AllocateHeightBounds(nodeCount);
  LeafBoundsGathering gathering{};
  const std::uint32_t failedBytes = LayGrid(size, map, scale, terrain, &gathering);
  if (failedBytes != 0) {
    ReportAllocationFailure(err, failedBytes, "the terrain grid");
    return 1;
  }
  bool nodeStoreTaken = AllocateNodeStore(nodeCount);
  if (!nodeStoreTaken && terrain->bounds != nullptr) {
    LetBoundsGo(terrain);
    nodeStoreTaken = AllocateNodeStore(nodeCount);
  }
  if (!nodeStoreTaken) {
    ReportAllocationFailure(err, TreeBytes(nodeCount), "the quadtree");
    return 1;
  }
  const bool leavesGathered = terrain->bounds != nullptr;
  if (overMap && !leavesGathered) terrain->bounds = AllocateHeightBounds(nodeCount);
  if (overMap && terrain->bounds == nullptr) {
    ReportAllocationFailure(err, std::uint64_t{nodeCount} * sizeof(HeightBounds),
                            "the nodes' height bounds");
    return 1;
  }
  BuildTree(RootCorners(size));
  if (leavesGathered) {
    FinishHeightBounds(BuiltTree(nodeCount, size, nullptr), gathering);
  } else if (overMap) {
    ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), terrain->bounds);
  }
  return 0;
}

// Reports the tree on `out`, waiting for keys from the console at
// `keyboardDevice` (none when null or absent).
void ReportTree(const TreeView& tree, const char* keyboardDevice, std::ostream& out) {
  Keyboard keyboard;
  OpenKeyboard(&keyboard, keyboardDevice);
  const KeyWait keyWait{[](void* context, int keys) {
                          for (int i = 0; i < keys; ++i)
                            WaitForKey(static_cast<Keyboard*>(context));
                        },
                        &keyboard};
  PrintTreeReport(out, tree, keyWait);
  CloseKeyboard(&keyboard);
}

// What writes each kind of saved file.
struct SavedContents {
  WriteContent picture, table, selected, mesh;
};

// Saves each of `files` (SavedFiles's, in its order) with what writes it,
// whatever became of those before, but the tileset's folder. Returns 0 when every one was saved,
// else 1.
int SaveFiles(const std::vector<SavedFilePath>& files, const SavedContents& contents,
              std::ostream& err) {
  int status = 0;
  for (const SavedFilePath& file : files) {
    if (file.folder) continue;  // the tileset's folder is saved after the files
    assert(file.what == kPictureFile || file.what == kNodeTableFile ||
           file.what == kSelectedNodesFile || file.what == kMeshFile);
    const WriteContent& write = file.what == kPictureFile         ? contents.picture
                                : file.what == kNodeTableFile     ? contents.table
                                : file.what == kSelectedNodesFile ? contents.selected
                                                                  : contents.mesh;
    if (!SaveFile(file.what, file.path, write, err)) status = 1;
  }
  return status;
}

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
      overMap && MeasureGroundSteps(map->spacing, &steps) == GroundSpacingFault::kKnown;
  PictureHeightmap pictureMap{
      mapName.c_str(), map->width, map->height,
      HeightUnitOf(request.heightScale, request.trueHeightScale, spacingKnown), 0};
  GridSize size;
  if (ReadGridSize(in, out, err, &size) != SizeDialogueEnd::kAccepted) return 1;
  const std::uint32_t nodeCount = TreeNodeCount(size);
  if (!CheckPictureNode(request.picturePath, request.pictureNode, size, nodeCount, err) ||
      !CheckMeshGrid(request.meshPath, size, err) ||
      !CheckTileCells(request.tilesPath, request.tileCells, size, err)) {
    return 2;
  }
  double scale = request.heightScale;
  double cellSide = 0;
  if (overMap &&
      !FitMapToGrid(size, *map, spacingKnown ? &steps : nullptr, range, request.trueHeightScale,
                    mapName, err, &scale, &pictureMap.gridSlopePerGroundSlope, &cellSide)) {
    return 2;
  }
  // Under the scale of true proportions a unit of height is a cell: the mesh
  // is in metres scaled by a cell's side.
  const double* const metresPerCell = request.trueHeightScale && spacingKnown ? &cellSide : nullptr;
  HeldTerrain terrain;
  const int built = BuildTerrain(size, nodeCount, map, scale, &terrain, err);
  if (built != 0) return built;
  const TreeView tree = BuiltTree(nodeCount, size, terrain.bounds);
  ReportTree(tree, keyboardDevice, out);

  out << "\nSize of tree: " << TreeBytes(nodeCount) << " bytes";
  // The camera's selection and pick, worked out once for the report, the
  // picture and the table.
  CameraOutcome outcome{};
  if (request.cameraGiven) {
    outcome = ComputeCameraOutcome(tree, request.camera);
    out << "\n\n";
    PrintSelection(out, tree, outcome);
    if (request.meshPath != nullptr && SelectedTriangles(tree, outcome.selection) == 0) {
      out << "The mesh has no triangles.\n";
    }
  }
  out << std::flush;
  const std::vector<SavedFilePath> files = SavedFiles(request);
  // Nothing is saved once standard output has failed: the run stopped there.
  if (files.empty()) return 0;
  if (!out) return 1;
  const CameraOutcome* const shownOutcome = request.cameraGiven ? &outcome : nullptr;
  SavedContents contents;
  contents.picture =
      PictureContent(tree, request.pictureNode, overMap ? &pictureMap : nullptr, shownOutcome);
  // The tiles' errors, worked out once for the table and the tileset.
  TileErrors tileErrors{};
  if (request.tilesPath != nullptr) {
    const std::uint32_t width = size.cols - 1;
    tileErrors = ComputeTileErrors(
        tree, request.tileCells != 0 ? request.tileCells : DefaultTileCells(width));
  }
  const TileErrors* const shownErrors = request.tilesPath != nullptr ? &tileErrors : nullptr;
  contents.table = [&](std::ostream& table) {
    WriteNodeTable(table, tree, shownOutcome, shownErrors);
    return std::string();
  };
  contents.selected = [&](std::ostream& selected) {
    // --selected is given with --camera alone (the command line's check).
    assert(shownOutcome != nullptr);
    WriteSelectedNodes(selected, tree, outcome);
    return std::string();
  };
  // --mesh too, and its grid was checked once the sizes were known.
  if (request.meshPath != nullptr) contents.mesh = MeshContent(tree, outcome, metresPerCell);
  int status = SaveFiles(files, contents, err);
  if (request.tilesPath != nullptr &&
      !SaveTileset(request.tilesPath, tree, tileErrors, metresPerCell, err)) {
    status = 1;
  }
  return status;
}

// Reads the heightmap at `path` into `map` and `range` (its heights times
// `heightScale`, or its own under `trueHeightScale`), refusing it when it is
// one of `saved`, or has no known spacing under `trueHeightScale`. Returns 0,
// or the exit status with its cause said on `err`.
int LoadMap(const char* path, const std::vector<SavedFilePath>& saved, float heightScale,
            bool trueHeightScale, std::ostream& out, std::ostream& err, Heightmap* map,
            HeightRange* range) {
  // Under the scale of true proportions, the map's own heights until the grid's width is known.
  const int status =
      LoadHeightmapFile(path, saved, trueHeightScale ? 1.0f : heightScale, out, err, map, range);
  if (status != 0) return status;
  GroundSteps steps;
  const GroundSpacingFault fault = MeasureGroundSteps(map->spacing, &steps);
  if (trueHeightScale && fault != GroundSpacingFault::kKnown) {
    err << kProgramName << ": cannot use the heightmap '";
    WriteQuoted(err, path);
    err << "' with --height-scale true: ";
    SayWhySpacingIsUnknown(err, fault, map->spacing);
    return 2;
  }
  return 0;
}

}  // namespace

std::vector<SavedFilePath> SavedFiles(const RunRequest& request) {
  std::vector<SavedFilePath> saved;
  if (request.picturePath != nullptr) saved.push_back({kPictureFile, request.picturePath});
  if (request.nodesPath != nullptr) saved.push_back({kNodeTableFile, request.nodesPath});
  if (request.selectedPath != nullptr) {
    saved.push_back({kSelectedNodesFile, request.selectedPath});
  }
  if (request.meshPath != nullptr) saved.push_back({kMeshFile, request.meshPath});
  if (request.tilesPath != nullptr) saved.push_back({kTilesetFolder, request.tilesPath, true});
  return saved;
}

int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
               const RunRequest& request) {
  try {
    // Released as the run ends, as the terrain is, on every path.
    HeldHeightmap held;
    HeightRange range{0, 0};
    if (request.heightmapPath != nullptr) {
      const int status = LoadMap(request.heightmapPath, SavedFiles(request), request.heightScale,
                                 request.trueHeightScale, out, err, &held.map, &range);
      if (status != 0) return status;
    }
    return Run(in, out, err, keyboardDevice, request, &held.map, range);
  } catch (const std::bad_alloc&) {
    err << "Out of memory.\n";
    return 1;
  }
}
