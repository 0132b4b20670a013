// What every format shares: telling the format, reading the file, the range
// of heights, and the release.
#include "heightmap/heightmap.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "geometry/geometry.h"
#include "heightmap/map_reading.h"

namespace {

using Reader = bool (*)(const unsigned char*, std::size_t, Heightmap*, HeightmapProblem*);

// The length is passed in, not taken with strlen, because a signature may hold a zero byte, as
// "II*\0" does. The size is compared first, so that memcmp does not read past the end of a shorter
// file.
bool StartsWith(const unsigned char* bytes, std::size_t size, const char* signature,
                std::size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// True when `name` ends in `.extension`, in any case.
bool HasExtension(const char* name, const char* extension) {
  const char* dot = std::strrchr(name, '.');
  // A separator after the last dot means that the dot belongs to a directory: "maps.asc/north" has
  // no extension.
  if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr) return false;
  ++dot;
  // Only the name's letters are lowered, so `extension` must be given in lower case. Both texts
  // must end together: for "asc", neither ".as" nor ".ascx" passes.
  for (; *dot != '\0' && *extension != '\0'; ++dot, ++extension) {
    if (std::tolower(static_cast<unsigned char>(*dot)) != *extension) return false;
  }
  return *dot == '\0' && *extension == '\0';
}

// The reader for the content: a format without a signature by the name's extension,
// whatever the first bytes spell (a raw sample may spell "P5"); else by the signature;
// null when neither tells.
Reader ChooseReader(const unsigned char* bytes, std::size_t size, const char* name) {
  if (HasExtension(name, "asc")) return ReadAsciiGridHeightmap;
  if (HasExtension(name, "hgt")) return ReadHgtHeightmap;
  if (HasExtension(name, "r16") || HasExtension(name, "raw")) return ReadRawHeightmap;
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return ReadPngHeightmap;
  if (StartsWith(bytes, size, "P5", 2) || StartsWith(bytes, size, "P2", 2)) return ReadPgmHeightmap;
  if (StartsWith(bytes, size, "\x93NUMPY", 6)) return ReadNpyHeightmap;
  // Little-endian ("II") or big-endian ("MM"), then 42 for a classic TIFF, 43 for a BigTIFF.
  for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
    if (StartsWith(bytes, size, tiff, 4)) return ReadTiffHeightmap;
  }
  return nullptr;
}

// The middle latitude of the SRTM tile that `name` (its last part) names,
// such as N37W122.hgt (37.5) or s12e044.hgt (-11.5); NaN for any other name.
double ReadSrtmLatitude(const char* name) {
  const char* base = name;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  if (std::strlen(base) != 11 || !HasExtension(base, "hgt")) return std::nan("");
  const auto digit = [&](int i) { return std::isdigit(static_cast<unsigned char>(base[i])) != 0; };
  const char north = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
  const char east = static_cast<char>(std::toupper(static_cast<unsigned char>(base[3])));
  if ((north != 'N' && north != 'S') || !digit(1) || !digit(2) || (east != 'E' && east != 'W') ||
      !digit(4) || !digit(5) || !digit(6)) {
    return std::nan("");
  }
  const int degrees = (base[1] - '0') * 10 + (base[2] - '0');
  // A tile is named by its south-west corner.
  return (north == 'N' ? degrees : -degrees) + 0.5;
}

// The lowest and the highest of the map's valid samples, read off them.
HeightRange ReadValidHeightRange(const Heightmap& map) {
  const std::size_t count = std::size_t{map.width} * map.height;
  HeightRange range{INFINITY, -INFINITY};
  for (std::size_t i = 0; i < count; ++i) {
    const float sample = map.samples[i];
    // A void sample, NaN, fails both comparisons.
    if (sample < range.lowest) range.lowest = sample;
    if (sample > range.highest) range.highest = sample;
  }
  assert(range.lowest <= range.highest && "a map has at least one valid sample");
  return range;
}

bool RefuseFile(HeightmapProblem* problem, std::string cause) {
  return Refuse(problem, HeightmapProblem::Place::kFile, 0, std::move(cause));
}

}  // namespace

bool DecodeHeightmap(const unsigned char* bytes, std::size_t size, const char* name, Heightmap* map,
                     HeightmapProblem* problem) {
  *map = Heightmap{};
  if (size == 0) return RefuseFile(problem, "the file is empty");
  const Reader read = ChooseReader(bytes, size, name);
  if (read == nullptr && (StartsWith(bytes, size, "\xFF\xD8\xFF", 3) || HasExtension(name, "jpg") ||
                          HasExtension(name, "jpeg"))) {
    return RefuseFile(problem,
                      "it is a JPEG image, and this program has no JPEG decoder for a file of "
                      "its own (a JPEG-compressed TIFF it reads through libtiff); convert it, "
                      "such as to a GeoTIFF with gdal_translate in.jpg out.tif, or to a PNG with "
                      "gdal_translate -of PNG in.jpg out.png");
  }
  if (read == nullptr && HasExtension(name, "npz")) {
    return RefuseFile(problem,
                      "it is a NumPy .npz archive of arrays; save the one array of heights with "
                      "numpy.save('map.npy', heights) and give that file");
  }
  if (read == nullptr) {
    return RefuseFile(problem,
                      "it is not a PNG, PGM, TIFF or NumPy .npy file, and its name does not end "
                      "in .asc, .hgt, .r16 or .raw");
  }
  if (!read(bytes, size, map, problem)) {
    assert(map->samples == nullptr);
    return false;
  }
  // An SRTM tile's name may name a latitude past a pole: kept, and told by MeasureGroundSteps.
  if (map->spacing.unit == GroundSpacing::Unit::kDegrees && std::isnan(map->spacing.latitude)) {
    map->spacing.latitude = ReadSrtmLatitude(name);
    if (std::isnan(map->spacing.latitude)) map->spacing = GroundSpacing{};
  }
  if (map->voidCount == std::uint64_t{map->width} * map->height) {
    ReleaseHeightmap(map);
    return RefuseFile(problem, "every one of its samples is void");
  }
  if (!FillVoids(map)) {
    const std::uint64_t voids = map->voidCount;
    ReleaseHeightmap(map);
    return RefuseForMemory(problem, "there is not enough memory to fill its " +
                                        std::to_string(voids) + " void samples");
  }
  return true;
}

GroundSpacingFault MeasureGroundSteps(const GroundSpacing& spacing, GroundSteps* steps) {
  if (spacing.rotated) return GroundSpacingFault::kRotated;
  if (spacing.unit == GroundSpacing::Unit::kUnknown) return GroundSpacingFault::kNotSaid;
  GroundSteps metres{spacing.stepX, spacing.stepZ};
  if (spacing.unit == GroundSpacing::Unit::kDegrees) {
    // NaN fails the test too.
    if (!(spacing.latitude > -90 && spacing.latitude < 90)) return GroundSpacingFault::kPastPole;
    // WGS 84: the semi-major axis a and the square of the eccentricity e^2.
    // At latitude phi, with w = 1 - e^2 sin^2 phi, the meridian's radius of
    // curvature is a (1 - e^2) / w^(3/2) and the parallel's a cos phi / w^(1/2).
    constexpr double kSemiMajorAxis = 6378137;
    constexpr double kFlattening = 1 / 298.257223563;
    constexpr double kEccentricitySquared = kFlattening * (2 - kFlattening);
    constexpr double kRadiansPerDegree = kPi / 180;
    const double phi = spacing.latitude * kRadiansPerDegree;
    const double sine = std::sin(phi);
    const double w = 1 - kEccentricitySquared * sine * sine;
    const double meridian = kSemiMajorAxis * (1 - kEccentricitySquared) / (w * std::sqrt(w));
    const double parallel = kSemiMajorAxis * std::cos(phi) / std::sqrt(w);
    metres = GroundSteps{spacing.stepX * parallel * kRadiansPerDegree,
                         spacing.stepZ * meridian * kRadiansPerDegree};
  }
  // Within kShortestGroundStep to kLongestGroundStep: the extent of any map
  // (at most 2^28 steps) and the ratios of two such lengths stay well within a
  // double's range (1e-308 to 1e308), and NaN fails the test.
  const auto length = [](double step) {
    return step >= kShortestGroundStep && step <= kLongestGroundStep;
  };
  if (!length(metres.alongX) || !length(metres.alongZ)) return GroundSpacingFault::kNoLength;
  *steps = metres;
  return GroundSpacingFault::kKnown;
}

HeightRange FindValidHeightRange(const Heightmap& map) {
  const HeightRange& kept = map.validRange;
  if (kept.lowest <= kept.highest) {
    assert(ReadValidHeightRange(map).lowest == kept.lowest &&
           ReadValidHeightRange(map).highest == kept.highest);
    return kept;
  }
  return ReadValidHeightRange(map);
}

bool ScaleHeightRange(const HeightRange& range, double scale, HeightRange* scaled) {
  assert(scale > 0);
  const double lowest = range.lowest * scale;
  const double highest = range.highest * scale;
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // A positive scale keeps the ends in order, so one bound for each is enough. The negated form
  // also refuses a NaN. With a highest of 3e38 and a scale of 2, 6e38 is above the largest float,
  // about 3.4e38, and `scaled` is left untouched.
  if (!(lowest >= -kFloatMax && highest <= kFloatMax)) return false;
  *scaled = HeightRange{static_cast<float>(lowest), static_cast<float>(highest)};
  return true;
}

void ReleaseHeightmap(Heightmap* map) {
  // The samples come from AllocateBlock by way of TakeSamples, so its blocks must remain ones that
  // free accepts. An empty map has a null pointer, which free ignores, and emptying the map makes
  // a second release do nothing.
  std::free(map->samples);
  *map = Heightmap{};
}
