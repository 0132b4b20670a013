// Fuzzes one heightmap reader, chosen when it is built (TQ_FUZZ_READER): the
// bytes as a whole file, through the reader and, for every map it accepts,
// through laying the map over a small grid.
//
// It checks that a refused file leaves nothing held and says a cause, and that
// an accepted map is whole: its size within the limits, its void count that of
// its NaN samples, every other sample finite and none -0, its spacing unknown
// (all 0) or steps above 0 at a latitude that is a number (or not yet known:
// an SRTM tile's is in its name), its steps on the ground finite and above 0
// where known, every sample finite once the voids are filled, and every grid
// height finite.
// The .hgt reader takes two sizes only: the bytes are repeated to the smaller
// one, so that its samples are read rather than its size refused.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/run/map_samples.h"
#include "grid/grid.h"
#include "heightmap/heightmap.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void CheckMap(const Heightmap& map) {
  const std::uint64_t count = std::uint64_t{map.width} * map.height;
  if (map.width < kMinHeightmapSide || map.height < kMinHeightmapSide ||
      count > kMaxHeightmapSamples) {
    Fail("an accepted map's size is beyond the limits");
  }
  std::uint64_t voids = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (std::isnan(map.samples[i])) {
      ++voids;
    } else if (!std::isfinite(map.samples[i])) {
      Fail("an accepted map holds an infinite sample");
    } else if (map.samples[i] == 0 && std::signbit(map.samples[i])) {
      Fail("an accepted map holds a height of -0");
    }
  }
  if (voids != map.voidCount) Fail("the void count is not that of the void samples");
  if (voids == count) Fail("a map without a valid sample was accepted");
  // Unknown with its numbers 0; else steps above 0 (a unit of a file's own may
  // take metres to infinity) at a latitude that is a number, or NaN (an SRTM
  // tile's, from its name); the steps on the ground, when known, finite and above 0.
  const GroundSpacing& spacing = map.spacing;
  const bool unknown = spacing.unit == GroundSpacing::Unit::kUnknown;
  if (unknown ? spacing.stepX != 0 || spacing.stepZ != 0 || spacing.latitude != 0
              : spacing.rotated || !(spacing.stepX > 0 && spacing.stepZ > 0) ||
                    std::isinf(spacing.latitude)) {
    Fail("an accepted map's spacing is neither unknown nor steps above 0 at a latitude");
  }
  GroundSteps steps{};
  if (MeasureGroundSteps(spacing, &steps) == GroundSpacingFault::kKnown &&
      !(std::isfinite(steps.alongX) && steps.alongX > 0 && std::isfinite(steps.alongZ) &&
        steps.alongZ > 0)) {
    Fail("a spacing known on the ground is not a finite length above 0");
  }
}

// Fills the map's voids and lays it over a small grid.
void CheckGridOver(Heightmap* map) {
  const std::uint64_t voids = map->voidCount;
  if (!FillVoids(map)) Fail("the voids of a small map could not be filled");
  if (map->voidCount != voids) Fail("filling changed the void count");
  const std::uint64_t count = std::uint64_t{map->width} * map->height;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!std::isfinite(map->samples[i])) Fail("a sample is not finite once the voids are filled");
  }
  constexpr std::uint32_t kCols = 9, kRows = 5;
  if (BuildGridOver(kCols, kRows, LendMapSamples(*map), 1.0) != 0)
    Fail("a 9 x 5 grid could not be built");
  for (std::uint32_t i = 0; i < kCols * kRows; ++i) {
    if (!std::isfinite(vertexArray[i].y)) Fail("a grid height is not finite");
  }
  ReleaseGrid();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef TQ_FUZZ_HGT
  // 1201 x 1201 samples of 2 bytes, the data repeated.
  static std::vector<std::uint8_t> tile(std::size_t{1201} * 1201 * 2);
  if (size == 0) return 0;
  const std::size_t first = size < tile.size() ? size : tile.size();
  std::memcpy(tile.data(), data, first);
  for (std::size_t filled = first; filled < tile.size(); filled *= 2) {
    std::memcpy(tile.data() + filled, tile.data(), std::min(filled, tile.size() - filled));
  }
  data = tile.data();
  size = tile.size();
#endif
  Heightmap map{7, 7, reinterpret_cast<float*>(8), 7, {}, 7, true, true};
  HeightmapProblem problem;
  if (!TQ_FUZZ_READER(data, size, &map, &problem)) {
    if (map.samples != nullptr || map.width != 0) Fail("a refused file left a map behind");
    if (problem.cause.empty()) Fail("a refused file was given no cause");
    return 0;
  }
  // The readers' own checks; DecodeHeightmap refuses a map without a valid sample.
  if (map.voidCount < std::uint64_t{map.width} * map.height) {
    CheckMap(map);
    CheckGridOver(&map);
  }
  ReleaseHeightmap(&map);
  return 0;
}
