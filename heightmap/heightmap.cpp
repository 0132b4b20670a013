// What every format shares: telling the format, reading the file, the range
// of heights, and the release.
#include "heightmap/heightmap.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "heightmap/map_reading.h"

namespace {

using Reader = bool (*)(const unsigned char*, std::size_t, Heightmap*, HeightmapProblem*);

bool StartsWith(const unsigned char* bytes, std::size_t size, const char* signature,
                std::size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// True when `name` ends in `.extension`, in any case.
bool HasExtension(const char* name, const char* extension) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr) return false;
  ++dot;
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
  // Little-endian ("II") or big-endian ("MM"), then 42 for a classic TIFF, 43 for a BigTIFF.
  for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
    if (StartsWith(bytes, size, tiff, 4)) return ReadTiffHeightmap;
  }
  return nullptr;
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
  if (read == nullptr) {
    return RefuseFile(problem,
                      "it is neither a PNG, a PGM nor a TIFF file, and its name does not end "
                      "in .asc, .hgt, .r16 or .raw");
  }
  if (!read(bytes, size, map, problem)) {
    assert(map->samples == nullptr);
    return false;
  }
  if (map->voidCount == std::uint64_t{map->width} * map->height) {
    ReleaseHeightmap(map);
    return RefuseFile(problem, "every one of its samples is void");
  }
  return true;
}

HeightRange ValidHeightRange(const Heightmap& map) {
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

bool ScaleHeightRange(const HeightRange& range, double scale, HeightRange* scaled) {
  assert(scale > 0);
  const double lowest = range.lowest * scale;
  const double highest = range.highest * scale;
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (!(lowest >= -kFloatMax && highest <= kFloatMax)) return false;
  *scaled = HeightRange{static_cast<float>(lowest), static_cast<float>(highest)};
  return true;
}

void ReleaseHeightmap(Heightmap* map) {
  std::free(map->samples);
  *map = Heightmap{};
}
