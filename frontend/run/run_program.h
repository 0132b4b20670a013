#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "frontend/files/saved_file.h"
#include "lod/camera.h"

// What a run is asked for beyond its dialogue: the command line's options.
struct RunRequest {
  const char* picturePath = nullptr;  // --svg FILE: where to save the picture, or null
  // --svg-node ID: the node whose subtree the picture shows; 0, the root, by default.
  std::uint32_t pictureNode = 0;
  const char* heightmapPath = nullptr;  // --heightmap FILE: the grid's heights, or null
  float heightScale = 1.0f;             // --height-scale S: the heights' factor, greater than 0
  // --height-scale true: the factor that makes a unit of height one grid cell
  // on the ground (TrueHeightScale), worked out once the grid's size is known.
  bool trueHeightScale = false;
  // --camera X,Y,Z (with --look-at, --fov, --viewport, --view-distance): the
  // level of detail that camera selects, reported after the size line.
  bool cameraGiven = false;
  CameraRequest camera;
  const char* nodesPath = nullptr;  // --nodes FILE: where to save the tree as a table, or null
  // --selected FILE (with --camera): where to save the nodes it selects as a table, or null.
  const char* selectedPath = nullptr;
  // --mesh FILE (with --camera): where to save the mesh it selects as glTF 2.0 binary, or null.
  const char* meshPath = nullptr;
  // --tiles DIR: where to save the whole tree as a 3D Tiles tileset, or null.
  const char* tilesPath = nullptr;
  // --tile-cells N (with --tiles): a tile's cells across; 0 for the default
  // (DefaultTileCells), a given one checked against the grid's width.
  std::uint32_t tileCells = 0;
  // --no-wait: the report's waits end at once, as without a console (the
  // caller opens no keyboard for the run).
  bool noWait = false;
};

// What messages call the node table's file, the selected nodes' table's and the mesh's.
constexpr const char* kNodeTableFile = "the node table";
constexpr const char* kSelectedNodesFile = "the selected nodes";
constexpr const char* kMeshFile = "the mesh";

// The files `request` asks the run to save, in the order it saves them: the
// picture, the node table, the selected nodes, the mesh, then the tileset's
// folder (kTilesetFolder).
std::vector<SavedFilePath> SavedFiles(const RunRequest& request);

// One run of the program: asks for the grid's width and height on `in`/`out`,
// builds the grid and its quadtree, reports the tree, prints its size and
// releases every array; messages go to `err`. The report waits for keys from
// the console at `keyboardDevice` (normally ConsoleKeyboardDevice()); with
// none there, or a null device, it prints straight through.
// With a heightmap, it is read before the first prompt and its line written
// first; the grid's heights are its own times the scale, and the report gives
// each block's heights. With a camera, its selection follows the size line.
// With a picture, a node table (WriteNodeTable), the selected nodes
// (WriteSelectedNodes), the mesh (MeshContent) and the tileset (SaveTileset,
// its errors in the node table too), each is saved after that, in this order
// (never once a write to `out` has failed); with a mesh, the
// selection's lines end with a line saying so where it has no triangles.
// Returns the process's exit status, its cause said on `err` (but for failed
// reads and writes of the standard streams, the caller's to say):
// - 0 after a full run;
// - 1 when input ended or could not be read before both sizes were accepted,
//   a prompt could not be written, memory ran out, or the picture could not
//   be saved (or the tileset);
// - 2, with nothing built, when the heightmap cannot be read or used or is
//   the picture's own file (nothing asked), the picture's node lies beyond
//   the tree of the sizes typed (said with the tree's ids), or a mesh is asked
//   for over a grid it is not defined on (said with the heights it takes),
//   or tiles wider than the grid (said with the widths it takes).
// Leaves nothing held, the tree's ids included, so that runs may follow one another.
int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
               const RunRequest& request = RunRequest{});
