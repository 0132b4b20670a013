#include "frontend/command_line/command_line.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "frontend/files/saved_file.h"
#include "frontend/run/size_dialogue.h"
#include "frontend/text/quoted_text.h"
#include "heightmap/heightmap.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"
#include "version.h"

namespace {

constexpr const char* kName = kProgramName;

void PrintUsage(std::ostream& out) {
  out << "Usage: " << kName << " [--svg FILE [--svg-node ID]] | -h | --help | --version\n"
      << "       " << kName << " [--svg FILE [--svg-node ID]] --heightmap FILE [--height-scale S]\n"
      << "       " << kName << " [--svg ...] [--heightmap ...] --nodes FILE\n"
      << "       " << kName << " [--svg ...] [--heightmap ...] [--nodes FILE] --camera X,Y,Z\n"
      << "                        [--look-at X,Y,Z] [--fov DEG] [--viewport WxH]\n"
      << "                        [--view-distance D]\n"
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
      << "Options:\n"
      << "  --svg FILE   after the run, save a picture of the grid and its quadtree\n"
      << "               to FILE (SVG, for a browser or image viewer); FILE is\n"
      << "               checked before anything is asked\n"
      << "  --svg-node ID  with --svg, draw only the subtree of node ID (ids run depth\n"
      << "               first: for width 16, 1 to 5 are the root's first quarter)\n"
      << "               over its part of the grid, down to its leaves\n"
      << "  --heightmap FILE  take the grid's heights from the heightmap FILE, read\n"
      << "               before anything is asked and laid over the whole grid\n"
      << "               whatever its size, its first row the north edge at z = 0,\n"
      << "               its heights in its own unit, its void samples filled from\n"
      << "               their neighbours; 2 x 2 up to " << kMaxHeightmapSamples << " samples of:\n"
      << "                 a greyscale PNG, 8 or 16 bits (grey levels, unsigned)\n"
      << "                 a PGM, P5 (8 or 16 bits big-endian) or P2, unsigned,\n"
      << "                   its maxval not scaling the samples\n"
      << "                 a TIFF or GeoTIFF (.tif), one band of 8 to 32-bit\n"
      << "                   integers or 32 or 64-bit floats, either byte order\n"
      << "                 a NumPy .npy array (rows, columns) of integers or floats\n"
      << "                 an ESRI ASCII grid (.asc), decimal numbers\n"
      << "                 an SRTM tile (.hgt), big-endian signed 16-bit metres\n"
      << "                 raw samples (.r16, .raw), little-endian unsigned 16-bit,\n"
      << "                   a square\n"
      << "               the report then gives each block's heights\n"
      << "  --height-scale S  with --heightmap, multiply its heights by S (a number\n"
      << "               greater than 0; 1 by default), or with S 'true' by the\n"
      << "               scale that makes a unit of height one grid cell on the\n"
      << "               ground (heights in metres; maps whose spacing on the ground\n"
      << "               is known: said, not past a pole)\n"
      << "  --camera X,Y,Z  after the size line, report the level of detail that a\n"
      << "               camera at X,Y,Z selects (x along the columns, y the height,\n"
      << "               z along the rows); its numbers and those of the four options\n"
      << "               below are decimal, such as -12.5 or 1e3, from -1e9 to 1e9,\n"
      << "               in 64 characters at most each, with no spaces; with --svg,\n"
      << "               the picture shows what it selects, seen from above\n"
      << "  --look-at X,Y,Z  with --camera, the point it looks at, not its own (by\n"
      << "               default the grid's centre at its lowest height)\n"
      << "  --fov DEG    with --camera, its vertical field of view in degrees, more\n"
      << "               than 0 and less than 180 (60 by default)\n"
      << "  --viewport WxH  with --camera, its view's size in pixels, W and H whole\n"
      << "               numbers from 1 to 65535 (1920x1080 by default)\n"
      << "  --view-distance D  with --camera, how far it sees, greater than 0 (by\n"
      << "               default as far as the grid's farthest corner)\n"
      << "  --nodes FILE  after the run, save the whole tree to FILE as a table (CSV:\n"
      << "               id, parent, level, rectangle, heights, and with --camera each\n"
      << "               node's distance, drawn quarters and ranges); FILE is\n"
      << "               checked before anything is asked, and may not be the\n"
      << "               picture's\n"
      << "  --no-wait    end the report's waits at once, as without a console: the\n"
      << "               report prints straight through, nothing else changes\n"
      << "  -h, --help   show this text and exit\n"
      << "  --version    show the name and version and exit\n"
      << "\n"
      << "An option given more than once takes the value it is given last.\n"
      << "\n"
      << "Exit status: 0 after a full run or an option answered; 1 when input ended\n"
      << "before both sizes were accepted, the input could not be read, memory ran\n"
      << "out, or the output, the picture or the table could not be written; 2 for\n"
      << "an unknown argument, --svg or --nodes without a file name, --svg-node\n"
      << "without a whole number or without --svg, a node beyond the tree, a FILE\n"
      << "that cannot be written, that both --svg and --nodes name or that is the\n"
      << "standard input the sizes are read from, a\n"
      << "heightmap that cannot be read or used (with --height-scale true, one that\n"
      << "has no known spacing, or heights that the scale takes beyond a float),\n"
      << "--height-scale without 'true' or a number greater than 0 or without\n"
      << "--heightmap, --camera or --look-at without a point\n"
      << "X,Y,Z, --look-at at the camera itself, --fov, --viewport or --view-distance\n"
      << "outside its range, or any of these four without --camera.\n";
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

enum class NodeIdRead { kRead, kNotANumber, kBeyondEveryTree };

// A node id: a whole number of decimal digits below the largest tree's node
// count (the tree of the widest grid); the tree of the sizes typed may be smaller.
NodeIdRead ReadNodeId(const char* text, std::uint32_t* id) {
  const std::uint32_t largestCount = TreeNodeCount(WholeGridSize(kMaxWidth, 0));
  std::uint64_t value = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return NodeIdRead::kNotANumber;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(*at - '0'),
                                    largestCount);  // held below any overflow
  }
  if (*text == '\0') return NodeIdRead::kNotANumber;
  if (value >= largestCount) return NodeIdRead::kBeyondEveryTree;
  *id = static_cast<std::uint32_t>(value);
  return NodeIdRead::kRead;
}

// Reads the --height-scale `text` into `scale`: a number greater than 0 whose
// float is neither infinite nor 0. Otherwise says why on `err` and returns false.
bool ReadHeightScale(const char* text, float* scale, std::ostream& err) {
  float value = 0;
  const NumberText read = ReadNumberText(text, &value);
  if (read == NumberText::kNumber && value > 0) {
    *scale = value;
    return true;
  }
  err << kName << ": option '--height-scale' needs 'true' or a number greater than 0";
  const bool positive = read != NumberText::kNotANumber && !std::signbit(value);
  if (positive && (read == NumberText::kTooLarge || read == NumberText::kTooSmall)) {
    const bool large = read == NumberText::kTooLarge;
    char limit[kCoordinateTextLength];
    const char* const limitEnd =
        FormatCoordinate(limit, large ? std::numeric_limits<float>::max()
                                      : std::numeric_limits<float>::denorm_min());
    err << " that a 32-bit float holds, and '";
    WriteQuoted(err, text);
    err << (large ? "' is too large for one (at most "
                  : "' is too small for one: it would be 0 (the least is ");
    err.write(limit, limitEnd - limit) << ")";
  } else {
    err << ", such as 0.5, not '";
    WriteQuoted(err, text);
    err << "'";
  }
  err << "; see '" << kName << " --help'.\n";
  return false;
}

// The bound on every number of the camera's options: far beyond the largest
// grid (8192 cells across), and small enough that every distance the selection
// computes, squared, stays finite: at most 3 (2e9)^2 = 1.2e19.
constexpr double kMaxCoordinate = 1e9;

// A viewport's sides in pixels: 1 to 65535, a 16-bit side, beyond any display's.
constexpr double kMaxViewportSide = 65535;

// A vertical field of view in degrees: more than 0 and less than 180, where
// the view would be a half-space and tan(fov / 2) infinite.
constexpr double kMaxFov = 180;

enum class ValueRead { kRead, kRefused, kTooLong };

// Reads the characters from `begin` to `end` as a number of the camera's
// options into `value`: written as the sizes are (ReadNumberText: decimal
// digits with one sign at most, a point and an exponent), with no white space
// around it, in kMaxNumberLength characters at most, read as a double and
// within -kMaxCoordinate to kMaxCoordinate.
ValueRead ReadOptionNumber(const char* begin, const char* end, double* value) {
  assert(begin <= end);
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > kMaxNumberLength) return ValueRead::kTooLong;
  char text[kMaxNumberLength + 1];
  std::memcpy(text, begin, length);
  text[length] = '\0';
  // Only the form is taken from the float that ReadNumberText reads: one too
  // large or too small for a float may still be a double within the bound.
  float asFloat = 0;
  if (std::isspace(static_cast<unsigned char>(text[0])) ||
      ReadNumberText(text, &asFloat) == NumberText::kNotANumber) {
    return ValueRead::kRefused;
  }
  const double read = std::strtod(text, nullptr);
  if (!(std::fabs(read) <= kMaxCoordinate)) return ValueRead::kRefused;
  *value = read;
  return ValueRead::kRead;
}

ValueRead ReadOptionNumber(const char* text, double* value) {
  return ReadOptionNumber(text, text + std::strlen(text), value);
}

// Reads `text` as a point X,Y,Z into `point`: three numbers (ReadOptionNumber)
// separated by single commas.
ValueRead ReadPoint(const char* text, Vec3* point) {
  double coordinates[3];
  const char* begin = text;
  for (int i = 0; i < 3; ++i) {
    const char* const end = begin + std::strcspn(begin, ",");
    const bool commaDue = i < 2;
    if (commaDue != (*end == ',')) return ValueRead::kRefused;  // too few or too many
    const ValueRead read = ReadOptionNumber(begin, end, &coordinates[i]);
    if (read != ValueRead::kRead) return read;
    begin = end + 1;
  }
  *point = Vec3{coordinates[0], coordinates[1], coordinates[2]};
  return ValueRead::kRead;
}

// Reads `text` as a viewport WxH into `width` and `height`: two whole numbers
// (ReadOptionNumber) from 1 to kMaxViewportSide joined by an 'x'.
ValueRead ReadViewport(const char* text, std::uint32_t* width, std::uint32_t* height) {
  const char* const x = std::strchr(text, 'x');
  if (x == nullptr) return ValueRead::kRefused;
  double sides[2] = {0, 0};
  ValueRead read = ReadOptionNumber(text, x, &sides[0]);
  if (read == ValueRead::kRead) read = ReadOptionNumber(x + 1, &sides[1]);
  if (read != ValueRead::kRead) return read;
  for (const double side : sides) {
    if (!(side >= 1 && side <= kMaxViewportSide && side == std::trunc(side))) {
      return ValueRead::kRefused;
    }
  }
  *width = static_cast<std::uint32_t>(sides[0]);
  *height = static_cast<std::uint32_t>(sides[1]);
  return ValueRead::kRead;
}

// A decimal number's value, written the same way for every text of that value:
// 0.digits times 10^exponent, `digits` without leading or trailing zeros
// (none for 0, whatever its sign).
struct DecimalValue {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

bool operator==(const DecimalValue& a, const DecimalValue& b) {
  return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// The value of the number written from `begin` to `end` as ReadOptionNumber
// accepts it (one sign at most, digits with a point, an exponent), or as
// ShortestText writes one.
DecimalValue ValueOfText(const char* begin, const char* end) {
  DecimalValue value;
  const char* at = begin;
  if (at < end && (*at == '+' || *at == '-')) value.negative = *at++ == '-';
  std::string digits;
  long beforePoint = -1;
  for (; at < end && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      beforePoint = static_cast<long>(digits.size());
    } else {
      digits += *at;
    }
  }
  if (beforePoint < 0) beforePoint = static_cast<long>(digits.size());
  // The exponent's digits, held to a bound past any double's (10^-400 is 0,
  // 10^400 infinite) yet far from the long's: a number of 64 characters moves
  // it by 64 at most.
  constexpr long kExponentBound = 100000;
  long power = 0;
  bool negativePower = false;
  if (at < end) {
    ++at;
    if (at < end && (*at == '+' || *at == '-')) negativePower = *at++ == '-';
    for (; at < end; ++at) power = std::min(power * 10 + (*at - '0'), kExponentBound);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return DecimalValue{};
  const std::size_t last = digits.find_last_not_of('0');
  value.digits = digits.substr(first, last - first + 1);
  value.exponent = beforePoint - static_cast<long>(first) + (negativePower ? -power : power);
  return value;
}

// The shortest text that reads back as `value` (std::to_chars's, the same on
// every platform: 180, 0.1, 1e+09), 0 for -0. Needs a finite value.
std::string ShortestText(double value) {
  assert(std::isfinite(value));
  char text[32];  // a double's shortest text takes 24 characters at most
  return std::string(text, std::to_chars(text, text + sizeof text, value + 0.0).ptr);
}

// What the numbers written from `begin` to `end`, separated by commas, are
// read as (`values`, one for each, ReadOptionNumber's): their shortest texts,
// separated by commas, where one of them is not the value its text names,
// else nothing. For a refusal that hangs on the value read rather than on the
// text given: '179.99999999999999' is read as 180.
std::string ReadAsNote(const char* begin, const char* end, const double* values, int count) {
  std::string readAs;
  bool rounded = false;
  for (int i = 0; i < count; ++i) {
    const char* const comma = std::find(begin, end, ',');
    assert((comma == end) == (i + 1 == count) && "as many numbers as values");
    const std::string shortest = ShortestText(values[i]);
    rounded = rounded || !(ValueOfText(begin, comma) ==
                           ValueOfText(shortest.data(), shortest.data() + shortest.size()));
    readAs += (i > 0 ? "," : "") + shortest;
    begin = comma + 1;
  }
  return rounded ? readAs : std::string();
}

std::string ReadAsNote(const char* text, const double* values, int count) {
  return ReadAsNote(text, text + std::strlen(text), values, count);
}

std::string ReadAsNote(const char* text, const Vec3& point) {
  const double coordinates[3] = {point.x, point.y, point.z};
  return ReadAsNote(text, coordinates, 3);
}

// An option of the camera's: what its value must be, and, for those that need
// --camera, what it does for that camera.
struct CameraOption {
  const char* name;
  const char* accepted;
  const char* role;
};

constexpr const char* kPointRule =
    "a point X,Y,Z, three numbers from -1e9 to 1e9 separated by commas without spaces, such as "
    "64,100,-32";
constexpr CameraOption kCameraOption{"--camera", kPointRule, nullptr};
constexpr CameraOption kLookAtOption{"--look-at", kPointRule,
                                     "it sets the point that the camera at X,Y,Z looks at"};
constexpr CameraOption kFovOption{
    "--fov", "a vertical field of view in degrees, more than 0 and less than 180, such as 45",
    "it sets the vertical field of view of the camera at X,Y,Z"};
constexpr CameraOption kViewportOption{
    "--viewport",
    "the view's size in pixels, WxH with W and H whole numbers from 1 to 65535, "
    "such as 1280x720",
    "it sets the size in pixels of the view of the camera at X,Y,Z"};
constexpr CameraOption kViewDistanceOption{"--view-distance",
                                           "a distance greater than 0 and at most 1e9, such as 500",
                                           "it sets how far the camera at X,Y,Z sees"};

// Says on `err` why `text`, the value of `option`, is refused (`read`, or out
// of the option's own range), with what it was read as (`readAs`, ReadAsNote's)
// where that decided; returns the exit status 2.
int RefuseValue(std::ostream& err, const CameraOption& option, const char* text, ValueRead read,
                const std::string& readAs = {}) {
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
  return 2;
}

// The options, as a mistyped one is compared with them.
constexpr const char* kOptions[] = {
    "--svg",     "--svg-node", "--heightmap", "--height-scale",  "--camera",
    "--look-at", "--fov",      "--viewport",  "--view-distance", "--help",
    "--version", "--nodes",    "--no-wait"};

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
  for (const char* option : kOptions) {
    const std::size_t distance = EditDistance(argument, length, option, closestDistance);
    if (distance <= closestDistance && (closest == nullptr || distance < closestDistance)) {
      closest = option;
      closestDistance = distance;
    }
  }
  return closest;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request) {
  assert(argc >= 1);
  *request = RunRequest{};
  const char* answer = nullptr;  // the first of --help, -h and --version
  bool nodeAsked = false;
  bool scaleAsked = false;
  const char* cameraText = nullptr;           // as given, for a message
  const char* lookAtText = nullptr;           // as given, for a message
  const CameraOption* needsCamera = nullptr;  // the first option given that needs --camera
  const auto noteCameraSetting = [&needsCamera](const CameraOption& option) {
    if (needsCamera == nullptr) needsCamera = &option;
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
        std::strcmp(argument, "--version") == 0) {
      if (answer == nullptr) answer = argument;
    } else if (std::strcmp(argument, "--no-wait") == 0) {
      request->noWait = true;
    } else if (const char* path = OptionValue("--svg", argc, argv, &i)) {
      if (*path == '\0') {
        err << kName << ": option '--svg' needs a file name; see '" << kName << " --help'.\n";
        return 2;
      }
      request->picturePath = path;
    } else if (const char* table = OptionValue("--nodes", argc, argv, &i)) {
      if (*table == '\0') {
        err << kName << ": option '--nodes' needs a file name; see '" << kName << " --help'.\n";
        return 2;
      }
      request->nodesPath = table;
    } else if (const char* node = OptionValue("--svg-node", argc, argv, &i)) {
      const NodeIdRead read = ReadNodeId(node, &request->pictureNode);
      if (read != NodeIdRead::kRead) {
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
        return 2;
      }
      nodeAsked = true;
    } else if (const char* map = OptionValue("--heightmap", argc, argv, &i)) {
      if (*map == '\0') {
        err << kName << ": option '--heightmap' needs a file name; see '" << kName << " --help'.\n";
        return 2;
      }
      request->heightmapPath = map;
    } else if (const char* scale = OptionValue("--height-scale", argc, argv, &i)) {
      // A repeated option is taken as the last one says.
      request->trueHeightScale = std::strcmp(scale, "true") == 0;
      if (!request->trueHeightScale && !ReadHeightScale(scale, &request->heightScale, err)) {
        return 2;
      }
      scaleAsked = true;
    } else if (const char* position = OptionValue("--camera", argc, argv, &i)) {
      const ValueRead read = ReadPoint(position, &request->camera.position);
      if (read != ValueRead::kRead) return RefuseValue(err, kCameraOption, position, read);
      request->cameraGiven = true;
      cameraText = position;
    } else if (const char* lookAt = OptionValue("--look-at", argc, argv, &i)) {
      const ValueRead read = ReadPoint(lookAt, &request->camera.lookAt);
      if (read != ValueRead::kRead) return RefuseValue(err, kLookAtOption, lookAt, read);
      request->camera.lookAtGiven = true;
      lookAtText = lookAt;
      noteCameraSetting(kLookAtOption);
    } else if (const char* fov = OptionValue("--fov", argc, argv, &i)) {
      double& degrees = request->camera.verticalFov;
      const ValueRead read = ReadOptionNumber(fov, &degrees);
      if (read != ValueRead::kRead) return RefuseValue(err, kFovOption, fov, read);
      if (!(degrees > 0 && degrees < kMaxFov)) {
        return RefuseValue(err, kFovOption, fov, read, ReadAsNote(fov, &degrees, 1));
      }
      noteCameraSetting(kFovOption);
    } else if (const char* viewport = OptionValue("--viewport", argc, argv, &i)) {
      const ValueRead read =
          ReadViewport(viewport, &request->camera.viewportWidth, &request->camera.viewportHeight);
      if (read != ValueRead::kRead) return RefuseValue(err, kViewportOption, viewport, read);
      noteCameraSetting(kViewportOption);
    } else if (const char* distance = OptionValue("--view-distance", argc, argv, &i)) {
      double& viewDistance = request->camera.viewDistance;
      const ValueRead read = ReadOptionNumber(distance, &viewDistance);
      if (read != ValueRead::kRead || !(viewDistance > 0)) {
        return RefuseValue(err, kViewDistanceOption, distance, read);
      }
      request->camera.viewDistanceGiven = true;
      noteCameraSetting(kViewDistanceOption);
    } else {
      err << kName << ": unknown argument '";
      WriteQuoted(err, argument);
      if (const char* meant = ResemblingOption(argument)) {
        err << "'; did you mean '" << meant << "'? See '" << kName << " --help'.\n";
      } else {
        err << "'; see '" << kName << " --help'.\n";
      }
      return 2;
    }
  }
  if (answer != nullptr) {
    if (std::strcmp(answer, "--version") == 0) {
      out << kName << ' ' << kProgramVersion << '\n';
    } else {
      PrintUsage(out);
    }
    return 0;
  }
  if (nodeAsked && request->picturePath == nullptr) {
    err << kName
        << ": option '--svg-node' needs '--svg FILE' too: it chooses the part of the tree that "
           "the picture saved to FILE shows; see '"
        << kName << " --help'.\n";
    return 2;
  }
  if (scaleAsked && request->heightmapPath == nullptr) {
    err << kName
        << ": option '--height-scale' needs '--heightmap FILE' too: it scales the heights that "
           "FILE gives; see '"
        << kName << " --help'.\n";
    return 2;
  }
  if (needsCamera != nullptr && !request->cameraGiven) {
    err << kName << ": option '" << needsCamera->name
        << "' needs '--camera X,Y,Z' too: " << needsCamera->role << "; see '" << kName
        << " --help'.\n";
    return 2;
  }
  const CameraRequest& camera = request->camera;
  if (camera.lookAtGiven && camera.lookAt.x == camera.position.x &&
      camera.lookAt.y == camera.position.y && camera.lookAt.z == camera.position.z) {
    // Where either text names another point, what both were read as.
    const std::string lookAtReadAs = ReadAsNote(lookAtText, camera.lookAt);
    const std::string cameraReadAs = ReadAsNote(cameraText, camera.position);
    err << kName << ": option '--look-at' needs a point other than the camera's own, not '";
    WriteQuoted(err, lookAtText);
    err << '\'';
    if (!lookAtReadAs.empty()) err << " (read as " << lookAtReadAs << ')';
    err << ", where '--camera' puts the camera";
    if (!cameraReadAs.empty()) {
      err << " ('";
      WriteQuoted(err, cameraText);
      err << "' read as " << cameraReadAs << ')';
    }
    err << "; see '" << kName << " --help'.\n";
    return 2;
  }
  const std::vector<SavedFilePath> saved = SavedFiles(*request);
  for (const SavedFilePath& file : saved) {
    if (!CheckSavedFile(file.what, file.path, err) ||
        !CheckSavedFileSparesStandardInput(file.what, file.path, err)) {
      return 2;
    }
  }
  if (saved.size() == 2 &&
      !CheckSavedFilesDiffer(saved[1].what, saved[1].path, saved[0].what, saved[0].path, err)) {
    return 2;
  }
  return std::nullopt;
}
