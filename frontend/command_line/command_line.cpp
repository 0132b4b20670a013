#include "frontend/command_line/command_line.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>
#include <string>

#include "export/tileset.h"
#include "frontend/command_line/option_values.h"
#include "frontend/files/saved_file.h"
#include "frontend/files/tileset_file.h"
#include "frontend/run/size_dialogue.h"
#include "frontend/text/quoted_text.h"
#include "heightmap/heightmap.h"
#include "quadtree/tree_size.h"
#include "version.h"

namespace {

constexpr const char* kName = kProgramName;

// What the options given so far have said: the request they fill, and what
// the checks after the last of them need.
struct GivenOptions {
  RunRequest* request;
  bool answered = false;             // --help, -h or --version came
  bool versionAnswered = false;      //   and the first of them was --version
  const char* cameraText = nullptr;  // --camera's value as given, for a message
  const char* lookAtText = nullptr;  // --look-at's value as given, for a message
};

struct CommandLineOption;

// Takes `value`, the option's own (null for an option without an argument),
// into `given`; otherwise says on `err` why it is refused and returns false.
using TakeValue = bool (*)(const CommandLineOption& option, const char* value, GivenOptions* given,
                           std::ostream& err);

// One option of the command line, from which both the parser and --help are made.
struct CommandLineOption {
  const char* name;      // as typed, such as "--svg"
  const char* alias;     // another name for it, such as "-h", or null
  const char* argument;  // its value as the usage names it, such as "FILE"; null for none
  const char* needs;     // the option that must be given with it, or null
  const char* role;      // what it does for the option it needs, said when that is missing
  const char* accepted;  // what its number must be, said when it is refused (the camera's)
  // Its lines in --help's list of options, after its name; "{}" stands for
  // the largest heightmap's number of samples.
  const char* usage;
  TakeValue take;
};

// Says on `err` that `option` needs the file name it lacks; returns false.
bool RefuseNoFileName(const CommandLineOption& option, std::ostream& err) {
  err << kName << ": option '" << option.name << "' needs a file name; see '" << kName
      << " --help'.\n";
  return false;
}

// Says on `err` why `text`, the value of `option`, is refused (`read`, or out
// of the option's own range), with what it was read as (`readAs`, ReadAsNote's)
// where that decided; returns false.
bool RefuseValue(std::ostream& err, const CommandLineOption& option, const char* text,
                 ValueRead read, const std::string& readAs = {}) {
  err << kName << ": option '" << option.name << "' needs ";
  if (read == ValueRead::kTooLong) {
    err << "numbers of " << kMaxNumberLength << " characters at most";
  } else {
    err << option.accepted;
  }
  err << ", not '";
  WriteQuoted(err, text);
  err << '\'';
  if (!readAs.empty()) err << " (read as " << readAs << ')';
  err << "; see '" << kName << " --help'.\n";
  return false;
}

bool TakeAnswer(const CommandLineOption& option, const char*, GivenOptions* given, std::ostream&) {
  // The first of --help, -h and --version decides.
  if (!given->answered) given->versionAnswered = std::strcmp(option.name, "--version") == 0;
  given->answered = true;
  return true;
}

bool TakeNoWait(const CommandLineOption&, const char*, GivenOptions* given, std::ostream&) {
  given->request->noWait = true;
  return true;
}

bool TakePicturePath(const CommandLineOption& option, const char* path, GivenOptions* given,
                     std::ostream& err) {
  if (*path == '\0') return RefuseNoFileName(option, err);
  given->request->picturePath = path;
  return true;
}

bool TakeNodesPath(const CommandLineOption& option, const char* path, GivenOptions* given,
                   std::ostream& err) {
  if (*path == '\0') return RefuseNoFileName(option, err);
  given->request->nodesPath = path;
  return true;
}

bool TakeSelectedPath(const CommandLineOption& option, const char* path, GivenOptions* given,
                      std::ostream& err) {
  if (*path == '\0') return RefuseNoFileName(option, err);
  given->request->selectedPath = path;
  return true;
}

bool TakeMeshPath(const CommandLineOption& option, const char* path, GivenOptions* given,
                  std::ostream& err) {
  if (*path == '\0') return RefuseNoFileName(option, err);
  given->request->meshPath = path;
  return true;
}

bool TakeTilesPath(const CommandLineOption& option, const char* path, GivenOptions* given,
                   std::ostream& err) {
  if (*path == '\0') {
    err << kName << ": option '" << option.name << "' needs a folder name; see '" << kName
        << " --help'.\n";
    return false;
  }
  given->request->tilesPath = path;
  return true;
}

bool TakeTileCells(const CommandLineOption& option, const char* cells, GivenOptions* given,
                   std::ostream& err) {
  std::uint32_t value = 0;
  for (const char* at = cells; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return RefuseValue(err, option, cells, ValueRead::kRefused);
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(*at - '0'),
                                    kMaxTileCells + 1);  // held below any overflow
  }
  if (!IsTileCellCount(value)) return RefuseValue(err, option, cells, ValueRead::kRefused);
  given->request->tileCells = value;
  return true;
}

bool TakeHeightmapPath(const CommandLineOption& option, const char* path, GivenOptions* given,
                       std::ostream& err) {
  if (*path == '\0') return RefuseNoFileName(option, err);
  given->request->heightmapPath = path;
  return true;
}

bool TakePictureNode(const CommandLineOption&, const char* node, GivenOptions* given,
                     std::ostream& err) {
  const NodeIdRead read = ReadNodeId(node, &given->request->pictureNode);
  if (read == NodeIdRead::kRead) return true;
  err << kName << ": option '--svg-node' needs a node id, ";
  if (read == NodeIdRead::kNotANumber) {
    err << "a whole number such as 6, not '";
    WriteQuoted(err, node);
    err << "'";
  } else {
    err << "but '";
    WriteQuoted(err, node);
    err << "' is beyond every tree's ids (the largest tree's are 0 to "
        << TreeNodeCount(WholeGridSize(kMaxWidth, 0)) - 1 << ")";
  }
  err << "; see '" << kName << " --help'.\n";
  return false;
}

bool TakeHeightScale(const CommandLineOption&, const char* scale, GivenOptions* given,
                     std::ostream& err) {
  // A repeated option is taken as the last one says.
  RunRequest& request = *given->request;
  request.trueHeightScale = std::strcmp(scale, "true") == 0;
  return request.trueHeightScale || ReadHeightScale(scale, &request.heightScale, err);
}

bool TakeCamera(const CommandLineOption& option, const char* position, GivenOptions* given,
                std::ostream& err) {
  const ValueRead read = ReadPoint(position, &given->request->camera.position);
  if (read != ValueRead::kRead) return RefuseValue(err, option, position, read);
  given->request->cameraGiven = true;
  given->cameraText = position;
  return true;
}

bool TakeLookAt(const CommandLineOption& option, const char* lookAt, GivenOptions* given,
                std::ostream& err) {
  const ValueRead read = ReadPoint(lookAt, &given->request->camera.lookAt);
  if (read != ValueRead::kRead) return RefuseValue(err, option, lookAt, read);
  given->request->camera.lookAtGiven = true;
  given->lookAtText = lookAt;
  return true;
}

bool TakeFov(const CommandLineOption& option, const char* fov, GivenOptions* given,
             std::ostream& err) {
  double& degrees = given->request->camera.verticalFov;
  const ValueRead read = ReadOptionNumber(fov, &degrees);
  if (read != ValueRead::kRead) return RefuseValue(err, option, fov, read);
  if (!(degrees > 0 && degrees < kMaxFov)) {
    return RefuseValue(err, option, fov, read, ReadAsNote(fov, &degrees, 1));
  }
  return true;
}

bool TakeViewport(const CommandLineOption& option, const char* viewport, GivenOptions* given,
                  std::ostream& err) {
  CameraRequest& camera = given->request->camera;
  const ValueRead read = ReadViewport(viewport, &camera.viewportWidth, &camera.viewportHeight);
  return read == ValueRead::kRead || RefuseValue(err, option, viewport, read);
}

bool TakeViewDistance(const CommandLineOption& option, const char* distance, GivenOptions* given,
                      std::ostream& err) {
  double& viewDistance = given->request->camera.viewDistance;
  const ValueRead read = ReadOptionNumber(distance, &viewDistance);
  if (read != ValueRead::kRead || !(viewDistance > 0)) {
    return RefuseValue(err, option, distance, read);
  }
  given->request->camera.viewDistanceGiven = true;
  return true;
}

bool TakeCellPixels(const CommandLineOption& option, const char* pixels, GivenOptions* given,
                    std::ostream& err) {
  double& cellPixels = given->request->camera.cellPixels;
  const ValueRead read = ReadOptionNumber(pixels, &cellPixels);
  if (read != ValueRead::kRead) return RefuseValue(err, option, pixels, read);
  if (!(cellPixels > 0 && cellPixels <= kMaxCellPixels)) {
    return RefuseValue(err, option, pixels, read, ReadAsNote(pixels, &cellPixels, 1));
  }
  return true;
}

constexpr const char* kPointRule =
    "a point X,Y,Z, three numbers from -1e9 to 1e9 separated by commas without spaces, such as "
    "64,100,-32";

// The options, in the order --help lists them (and a mistyped one is matched).
constexpr CommandLineOption kOptionTable[] = {
    {"--svg", nullptr, "FILE", nullptr, nullptr, nullptr,
     "after the run, save a picture of the grid and its quadtree\n"
     "to FILE (SVG, for a browser or image viewer); FILE is\n"
     "checked before anything is asked",
     TakePicturePath},
    {"--svg-node", nullptr, "ID", "--svg",
     "it chooses the part of the tree that the picture saved to FILE shows", nullptr,
     "with --svg, draw only the subtree of node ID (ids run depth\n"
     "first: for width 16, 1 to 5 are the root's first quarter)\n"
     "over its part of the grid, down to its leaves",
     TakePictureNode},
    {"--heightmap", nullptr, "FILE", nullptr, nullptr, nullptr,
     "take the grid's heights from the heightmap FILE, read\n"
     "before anything is asked and laid over the whole grid\n"
     "whatever its size, its first row the north edge at z = 0,\n"
     "its heights in its own unit, its void samples filled from\n"
     "their neighbours; 2 x 2 up to {} samples of:\n"
     "  a greyscale PNG, 8 or 16 bits (grey levels, unsigned)\n"
     "  a PGM, P5 (8 or 16 bits big-endian) or P2, unsigned,\n"
     "    its maxval not scaling the samples\n"
     "  a TIFF or GeoTIFF (.tif), one band of 8 to 32-bit\n"
     "    integers or 32 or 64-bit floats, either byte order\n"
     "  a NumPy .npy array (rows, columns) of integers or floats\n"
     "  an ESRI ASCII grid (.asc), decimal numbers\n"
     "  an SRTM tile (.hgt), big-endian signed 16-bit metres\n"
     "  raw samples (.r16, .raw), little-endian unsigned 16-bit,\n"
     "    a square\n"
     "the report then gives each block's heights",
     TakeHeightmapPath},
    {"--height-scale", nullptr, "S", "--heightmap", "it scales the heights that FILE gives",
     nullptr,
     "with --heightmap, multiply its heights by S (a number\n"
     "greater than 0; 1 by default), or with S 'true' by the\n"
     "scale that makes a unit of height one grid cell on the\n"
     "ground (heights in metres; maps whose spacing on the ground\n"
     "is known: said, not past a pole)",
     TakeHeightScale},
    {"--camera", nullptr, "X,Y,Z", nullptr, nullptr, kPointRule,
     "after the size line, report the level of detail that a\n"
     "camera at X,Y,Z selects (x along the columns, y the height,\n"
     "z along the rows); its numbers and those of the five options\n"
     "below are decimal, such as -12.5 or 1e3, from -1e9 to 1e9,\n"
     "in 64 characters at most each, with no spaces; with --svg,\n"
     "the picture shows what it selects, seen from above",
     TakeCamera},
    {"--look-at", nullptr, "X,Y,Z", "--camera",
     "it sets the point that the camera at X,Y,Z looks at", kPointRule,
     "with --camera, the point it looks at, not its own (by\n"
     "default the grid's centre at its lowest height)",
     TakeLookAt},
    {"--fov", nullptr, "DEG", "--camera",
     "it sets the vertical field of view of the camera at X,Y,Z",
     "a vertical field of view in degrees, more than 0 and less than 180, such as 45",
     "with --camera, its vertical field of view in degrees, more\n"
     "than 0 and less than 180 (60 by default)",
     TakeFov},
    {"--viewport", nullptr, "WxH", "--camera",
     "it sets the size in pixels of the view of the camera at X,Y,Z",
     "the view's size in pixels, WxH with W and H whole numbers from 1 to 65535, "
     "such as 1280x720",
     "with --camera, its view's size in pixels, W and H whole\n"
     "numbers from 1 to 65535 (1920x1080 by default)",
     TakeViewport},
    {"--view-distance", nullptr, "D", "--camera", "it sets how far the camera at X,Y,Z sees",
     "a distance greater than 0 and at most 1e9, such as 500",
     "with --camera, how far it sees, greater than 0 (by\n"
     "default as far as the grid's farthest corner)",
     TakeViewDistance},
    {"--cell-pixels", nullptr, "PX", "--camera",
     "it sets how many pixels a drawn cell spans for the camera at X,Y,Z",
     "a number of pixels more than 0 and at most 1000, such as 4",
     "with --camera, how many pixels a drawn cell spans on its\n"
     "screen where its level's range ends (8 by default): a node\n"
     "of level l is drawn at a stride of 2^(d - l) cells (d the\n"
     "leaves' level) up to 2^(d - l) K / PX from the camera,\n"
     "K = H / (2 tan(fov / 2)) for a viewport H pixels high, and\n"
     "never beyond the view distance: at 60 degrees and 1080\n"
     "pixels K = 935.307, and at 8 the leaves reach 116.913; a\n"
     "camera at W/8,W/64,W/8 looking at the middle of a flat\n"
     "grid W wide draws 76080 triangles at 1024, 88312 at 4096\n"
     "and at 8192",
     TakeCellPixels},
    {"--nodes", nullptr, "FILE", nullptr, nullptr, nullptr,
     "after the run, save the whole tree to FILE as a table (CSV:\n"
     "id, parent, level, rectangle, heights, and with --camera each\n"
     "node's distance, drawn quarters and ranges); FILE is\n"
     "checked before anything is asked, and may not be the\n"
     "picture's",
     TakeNodesPath},
    {"--selected", nullptr, "FILE", "--camera",
     "it saves the nodes that the camera at X,Y,Z selects", nullptr,
     "with --camera, after the run, save the nodes it selects to\n"
     "FILE as a table (CSV, a row a node in id order: id, level,\n"
     "rectangle, drawn quarters, patch stride, heights, distance\n"
     "and ranges); FILE is checked before anything is asked, and\n"
     "may not be the picture's or the node table's",
     TakeSelectedPath},
    {"--mesh", nullptr, "FILE", "--camera", "it saves the mesh that the camera at X,Y,Z selects",
     nullptr,
     "with --camera, after the run, save the mesh it selects to\n"
     "FILE as glTF 2.0 binary (.glb): x the column, y the height,\n"
     "z the row, in grid units (in metres with --height-scale\n"
     "true); a primitive a drawn level, in the picture's colours,\n"
     "its vertices welded, morphed and stitched where levels meet,\n"
     "so that no crack shows; a grid's height must then be 0 or a\n"
     "multiple of half its width; FILE is checked before\n"
     "anything is asked, and may not be the picture's or a table's",
     TakeMeshPath},
    {"--tiles", nullptr, "DIR", nullptr, nullptr, nullptr,
     "after the run and the other files, save the whole tree to\n"
     "the folder DIR as a 3D Tiles 1.1 tileset for a globe viewer:\n"
     "tileset.json, subtrees/ (implicit tiling, QUADTREE) and a\n"
     "glTF a tile in content/, every node of the levels whose\n"
     "nodes are N cells wide or wider a tile with skirts, its\n"
     "geometric error as tile metadata (in grid units, in metres\n"
     "with --height-scale true); with --nodes, the table gains a\n"
     "column geometric_error; DIR is checked before anything is\n"
     "asked: it may be new, an empty folder or a tileset this\n"
     "program wrote (then replaced whole), and not the map or\n"
     "another option's file",
     TakeTilesPath},
    {"--tile-cells", nullptr, "N", "--tiles",
     "it sets how many cells across a tile of the tileset saved to DIR has",
     "a power of two from 4 to 256, such as 64",
     "with --tiles, a tile's mesh is N cells across (a power of\n"
     "two from 4 to 256; 64 by default, or the grid's width where\n"
     "that is less; at most the grid's width)",
     TakeTileCells},
    {"--no-wait", nullptr, nullptr, nullptr, nullptr, nullptr,
     "end the report's waits at once, as without a console: the\n"
     "report prints straight through, nothing else changes",
     TakeNoWait},
    {"--help", "-h", nullptr, nullptr, nullptr, nullptr, "show this text and exit", TakeAnswer},
    {"--version", nullptr, nullptr, nullptr, nullptr, nullptr, "show the name and version and exit",
     TakeAnswer},
};

constexpr std::size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

// The column at which --help's option texts start, after "  NAME ARGUMENT"
// and at least two spaces.
constexpr std::size_t kUsageColumn = 15;

// Writes `option`'s entry in --help's list: its names and argument, then its
// lines, each further one at kUsageColumn.
void PrintOptionUsage(std::ostream& out, const CommandLineOption& option) {
  std::string label = "  ";
  if (option.alias != nullptr) label = label + option.alias + ", ";
  label += option.name;
  if (option.argument != nullptr) label = label + ' ' + option.argument;
  const std::size_t gap = label.size() + 2 < kUsageColumn ? kUsageColumn - label.size() : 2;
  out << label << std::string(gap, ' ');
  for (const char* line = option.usage;;) {
    const char* const end = line + std::strcspn(line, "\n");
    const std::string text(line, end);
    const std::size_t limit = text.find("{}");
    if (limit == std::string::npos) {
      out << text << '\n';
    } else {
      out << text.substr(0, limit) << kMaxHeightmapSamples << text.substr(limit + 2) << '\n';
    }
    if (*end == '\0') break;
    line = end + 1;
    out << std::string(kUsageColumn, ' ');
  }
}

void PrintUsage(std::ostream& out) {
  out << "Usage: " << kName << " [--svg FILE [--svg-node ID]] | -h | --help | --version\n"
      << "       " << kName << " [--svg FILE [--svg-node ID]] --heightmap FILE [--height-scale S]\n"
      << "       " << kName << " [--svg ...] [--heightmap ...] --nodes FILE\n"
      << "       " << kName << " [--svg ...] [--heightmap ...] [--nodes ...] [--camera ...]\n"
      << "                        --tiles DIR [--tile-cells N]\n"
      << "       " << kName << " [--svg ...] [--heightmap ...] [--nodes FILE] --camera X,Y,Z\n"
      << "                        [--look-at X,Y,Z] [--fov DEG] [--viewport WxH]\n"
      << "                        [--view-distance D] [--cell-pixels PX]\n"
      << "                        [--selected FILE] [--mesh FILE]\n"
      << "\n"
      << "Asks for a terrain grid's width and height in cells (typed, or piped in),\n"
      << "builds the grid as a triangle mesh and a quadtree over it whose leaves are\n"
      << "4 cells wide, shows the tree's root and its four children with their corners,\n"
      << "and prints the tree's size in bytes.\n"
      << "\n"
      << "Sizes:\n"
      << "  width   8, 16, 32, 64, ... up to " << kMaxWidth << " (each twice the one before)\n"
      << "  height  0 or a multiple of a quarter of the width, with each of the\n"
      << "          grid's arrays below 4 GiB (for width " << kMaxWidth << ": up to "
      << MaxHeight(kMaxWidth) << ")\n"
      << "Anything else is answered on standard error and asked for again.\n"
      << "\n"
      << "Keys: the report waits for a key after each block, seven in all (Child 1\n"
      << "and Child 2 wait for two each), read from the console itself, so the\n"
      << "numbers may be piped in. Nothing typed is echoed and no Enter is needed;\n"
      << "Ctrl+C is an ordinary key. Special keys (arrows, Home, End, Page Up/Down,\n"
      << "Insert, Delete, F1-F12) count twice. Without a console the report prints\n"
      << "straight through.\n"
      << "\n"
      << "Options:\n";
  for (const CommandLineOption& option : kOptionTable) PrintOptionUsage(out, option);
  out << "\n"
      << "An option given more than once takes the value it is given last.\n"
      << "\n"
      << "Exit status: 0 after a full run or an option answered; 1 when input ended\n"
      << "before both sizes were accepted, the input could not be read, memory ran\n"
      << "out, or the output, the picture, a table, the mesh or the tileset could not\n"
      << "be written;\n"
      << "2 for an unknown argument, --svg, --nodes, --selected or --mesh without a\n"
      << "file name, --tiles without a folder name, --svg-node without a whole number\n"
      << "or without --svg, a node beyond the tree, a FILE that cannot be written,\n"
      << "that two of --svg, --nodes, --selected, --mesh and --tiles name or that is\n"
      << "the standard input the sizes are read from, a DIR that is neither new, an\n"
      << "empty folder nor a tileset this program wrote, --tile-cells without --tiles,\n"
      << "not a power of two from 4 to 256 or wider than the grid, a height that\n"
      << "--mesh does not take, a heightmap that cannot be read or used (with\n"
      << "--height-scale true, one that has no known spacing, or heights that the\n"
      << "scale takes beyond a float), --height-scale without 'true' or a number\n"
      << "greater than 0 or without --heightmap, --camera or --look-at without a\n"
      << "point X,Y,Z, --look-at at the camera itself, --fov, --viewport,\n"
      << "--view-distance or --cell-pixels outside its range, or any of these five,\n"
      << "--selected or --mesh without --camera.\n";
}

// The value of the option `name` at argv[*i], given as "name=VALUE" or as
// "name VALUE" (advancing *i); null when argv[*i] is another argument, "" when
// the option has no value.
const char* OptionValue(const char* name, int argc, const char* const* argv, int* i) {
  const char* argument = argv[*i];
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return nullptr;
  if (argument[length] == '=') return argument + length + 1;
  if (argument[length] != '\0') return nullptr;
  return *i + 1 < argc ? argv[++*i] : "";
}

// The option of the table that argv[*i] gives, with its value in `value`
// (advancing *i past a value given apart), or null when it is none of them.
const CommandLineOption* FindOption(int argc, const char* const* argv, int* i, const char** value) {
  const char* const argument = argv[*i];
  for (const CommandLineOption& option : kOptionTable) {
    if (option.argument == nullptr) {
      *value = nullptr;
      if (std::strcmp(argument, option.name) == 0 ||
          (option.alias != nullptr && std::strcmp(argument, option.alias) == 0)) {
        return &option;
      }
    } else if ((*value = OptionValue(option.name, argc, argv, i)) != nullptr) {
      return &option;
    }
  }
  return nullptr;
}

// The edit distance between `a` and `b` (insertions, deletions, substitutions
// and swaps of neighbours), or more than `limit` when it exceeds it. Only
// short names are compared: the rest counts as far.
std::size_t EditDistance(const char* a, std::size_t aLength, const char* b, std::size_t limit) {
  constexpr std::size_t kLongest = 32;
  const std::size_t bLength = std::strlen(b);
  if (aLength > kLongest || bLength > kLongest) return limit + 1;
  // Three rows of the distance table: two back (for swaps), the last and this.
  std::size_t rows[3][kLongest + 1];
  for (std::size_t j = 0; j <= bLength; ++j) rows[1][j] = j;
  for (std::size_t i = 1; i <= aLength; ++i) {
    std::size_t* const row = rows[(i + 1) % 3];
    const std::size_t* const last = rows[i % 3];
    const std::size_t* const twoBack = rows[(i + 2) % 3];
    row[0] = i;
    for (std::size_t j = 1; j <= bLength; ++j) {
      const std::size_t same = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + same});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], twoBack[j - 2] + 1);
      }
    }
  }
  return rows[(aLength + 1) % 3][bLength];
}

// The option that `argument` (its name, before any '=') most likely meant: one
// within two edits, fewer than its own length; null when none is that close.
const char* ResemblingOption(const char* argument) {
  const std::size_t length = std::strcspn(argument, "=");
  const char* closest = nullptr;
  std::size_t closestDistance = std::min<std::size_t>(2, length - 1 + (length == 0));
  for (const CommandLineOption& option : kOptionTable) {
    const std::size_t distance = EditDistance(argument, length, option.name, closestDistance);
    if (distance <= closestDistance && (closest == nullptr || distance < closestDistance)) {
      closest = option.name;
      closestDistance = distance;
    }
  }
  return closest;
}

// Says on `err` that `argument` is none of the options, and which one it
// resembles; returns the exit status 2.
int RefuseUnknownArgument(const char* argument, std::ostream& err) {
  err << kName << ": unknown argument '";
  WriteQuoted(err, argument);
  if (const char* meant = ResemblingOption(argument)) {
    err << "'; did you mean '" << meant << "'? See '" << kName << " --help'.\n";
  } else {
    err << "'; see '" << kName << " --help'.\n";
  }
  return 2;
}

// True when every option given (`order`: the place of each option's first
// time on the command line, -1 for none) comes with the option it needs.
// Otherwise says on `err`, for the first option needed (in the table's order),
// why the first option given that needs it (in the command line's) needs it,
// and returns false.
bool CheckNeededOptions(const int (&order)[kOptionCount], std::ostream& err) {
  for (std::size_t needed = 0; needed < kOptionCount; ++needed) {
    if (order[needed] >= 0) continue;
    const CommandLineOption* first = nullptr;
    int firstOrder = 0;
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const CommandLineOption& option = kOptionTable[i];
      if (option.needs == nullptr || std::strcmp(option.needs, kOptionTable[needed].name) != 0 ||
          order[i] < 0 || (first != nullptr && order[i] > firstOrder)) {
        continue;
      }
      first = &option;
      firstOrder = order[i];
    }
    if (first != nullptr) {
      err << kName << ": option '" << first->name << "' needs '" << kOptionTable[needed].name << ' '
          << kOptionTable[needed].argument << "' too: " << first->role << "; see '" << kName
          << " --help'.\n";
      return false;
    }
  }
  return true;
}

// True unless --look-at names the camera's own point; then says so on `err`,
// with what either text was read as where it names another point.
bool CheckLookAtApart(const GivenOptions& given, std::ostream& err) {
  const CameraRequest& camera = given.request->camera;
  if (!camera.lookAtGiven || camera.lookAt.x != camera.position.x ||
      camera.lookAt.y != camera.position.y || camera.lookAt.z != camera.position.z) {
    return true;
  }
  const std::string lookAtReadAs = ReadAsNote(given.lookAtText, camera.lookAt);
  const std::string cameraReadAs = ReadAsNote(given.cameraText, camera.position);
  err << kName << ": option '--look-at' needs a point other than the camera's own, not '";
  WriteQuoted(err, given.lookAtText);
  err << '\'';
  if (!lookAtReadAs.empty()) err << " (read as " << lookAtReadAs << ')';
  err << ", where '--camera' puts the camera";
  if (!cameraReadAs.empty()) {
    err << " ('";
    WriteQuoted(err, given.cameraText);
    err << "' read as " << cameraReadAs << ')';
  }
  err << "; see '" << kName << " --help'.\n";
  return false;
}

// True when every file the request saves can be written, is not the run's
// standard input, and no two of them are the same file; otherwise says why on
// `err` and returns false.
bool CheckSavedFiles(const RunRequest& request, std::ostream& err) {
  const std::vector<SavedFilePath> saved = SavedFiles(request);
  for (const SavedFilePath& file : saved) {
    // A folder's own check would call standard input's file no folder: the
    // input is named first.
    if (file.folder) {
      if (!CheckSavedFileSparesStandardInput(file, err) || !CheckTilesetFolder(file.path, err)) {
        return false;
      }
    } else if (!CheckSavedFile(file.what, file.path, err) ||
               !CheckSavedFileSparesStandardInput(file, err)) {
      return false;
    }
  }
  return CheckSavedFilesDiffer(saved, err);
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request) {
  assert(argc >= 1);
  *request = RunRequest{};
  GivenOptions given{request};
  int order[kOptionCount];
  std::fill(order, order + kOptionCount, -1);
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    const CommandLineOption* const option = FindOption(argc, argv, &i, &value);
    if (option == nullptr) return RefuseUnknownArgument(argv[i], err);
    if (!option->take(*option, value, &given, err)) return 2;
    const std::size_t index = static_cast<std::size_t>(option - kOptionTable);
    if (order[index] < 0) order[index] = i;
  }
  if (given.answered) {
    if (given.versionAnswered) {
      out << kName << ' ' << kProgramVersion << '\n';
    } else {
      PrintUsage(out);
    }
    return 0;
  }
  if (!CheckNeededOptions(order, err) || !CheckLookAtApart(given, err) ||
      !CheckSavedFiles(*request, err)) {
    return 2;
  }
  return std::nullopt;
}
