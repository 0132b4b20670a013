// Void samples filled from their neighbours, in time proportional to the
// samples.
//
// A void sample looks along 8 rays (the rows, the columns, the diagonals) for
// the nearest sample valid in the file. The rays that leave its row to the
// north (straight up, up and east, up and west) are carried down the map row
// by row; those to the south, up the map. The north rays go down with the
// fill; the south rays of a band of kBandRows rows are worked out, up the band,
// from where the south rays stand below the band, kept for every band by one
// pass up the whole map before the fill. Only rows still unfilled are ever
// read for validity: each row's fills are written after the rays have moved
// past it, and a sample valid in the file is never written.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "heightmap/heightmap.h"

namespace {

constexpr std::int32_t kNone = -1;

// Rows per band: the south rays kept for every band cost 12 bytes a column,
// 12 / kBandRows bytes a sample (under 0.2 bytes); a band's own rays take
// 12 bytes a sample of the band.
constexpr std::uint32_t kBandRows = 64;

// For each column of one row, the row of the nearest valid sample along the
// three rays that leave the row one way (north or south): `straight` along
// the column, `east` and `west` along the diagonals; kNone where the ray meets
// the map's edge first.
struct RowRays {
  std::vector<std::int32_t> straight, east, west;
};

bool IsValid(float sample) { return !std::isnan(sample); }

// Moves `rays` from row `from` to the row next to it (away from the rays'
// direction), given row `from`'s samples (unfilled).
void StepRays(const float* row, std::int32_t from, std::uint32_t width, RowRays* rays) {
  for (std::uint32_t c = 0; c < width; ++c) {
    if (IsValid(row[c])) rays->straight[c] = from;
  }
  // A diagonal ray from column c of the next row passes column c + 1 (east)
  // or c - 1 (west) of row `from`: ascending columns read east's old values
  // before they are replaced, descending ones west's.
  for (std::uint32_t c = 0; c + 1 < width; ++c) {
    rays->east[c] = IsValid(row[c + 1]) ? from : rays->east[c + 1];
  }
  rays->east[width - 1] = kNone;
  for (std::uint32_t c = width - 1; c > 0; --c) {
    rays->west[c] = IsValid(row[c - 1]) ? from : rays->west[c - 1];
  }
  rays->west[0] = kNone;
}

// Adds the sample at (column, row) seen `steps` steps away (diagonal steps
// when `diagonal`) to the weighted sums.
void Add(const float* samples, std::uint32_t width, std::int64_t column, std::int64_t row,
         std::int64_t steps, bool diagonal, double* weighted, double* weights) {
  assert(steps > 0);
  const double distance =
      diagonal ? static_cast<double>(steps) * std::sqrt(2.0) : static_cast<double>(steps);
  const double weight = 1.0 / distance;
  const float sample = samples[static_cast<std::size_t>(row) * width + column];
  assert(IsValid(sample));
  *weighted += weight * sample;
  *weights += weight;
}

// Fills each void sample that no ray reaches a valid sample from with the
// nearest valid sample as a breadth-first search over the 8 neighbours finds
// it (the fewest steps; of those at as few, the first in row order): one
// search from every valid sample at once, each sample taking the lowest index
// of the samples reached from at its step. `valid` tells the samples valid in
// the file.
void FillUnreached(float* samples, std::uint32_t width, std::uint32_t height,
                   const std::vector<bool>& valid, const std::vector<std::uint32_t>& unreached) {
  const std::size_t count = std::size_t{width} * height;
  constexpr std::uint32_t kUnseen = UINT32_MAX;
  // Sample indices are below 2^28: the top bit marks a sample reached in the
  // step being taken, whose source may still get lower.
  constexpr std::uint32_t kThisStep = 1u << 31;
  std::vector<std::uint32_t> source(count, kUnseen);
  std::vector<std::uint32_t> front, next;
  for (std::size_t i = 0; i < count; ++i) {
    if (valid[i]) {
      source[i] = static_cast<std::uint32_t>(i);
      front.push_back(static_cast<std::uint32_t>(i));
    }
  }
  while (!front.empty()) {
    next.clear();
    for (const std::uint32_t at : front) {
      const std::uint32_t column = at % width, row = at / width;
      const std::uint32_t from = source[at] & ~kThisStep;
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t c = std::int64_t{column} + dx, r = std::int64_t{row} + dz;
          if ((dx == 0 && dz == 0) || c < 0 || r < 0 || c >= width || r >= height) continue;
          const std::size_t near = static_cast<std::size_t>(r) * width + c;
          if (source[near] == kUnseen) {
            source[near] = from | kThisStep;
            next.push_back(static_cast<std::uint32_t>(near));
          } else if ((source[near] & kThisStep) != 0 && from < (source[near] & ~kThisStep)) {
            source[near] = from | kThisStep;
          }
        }
      }
    }
    for (const std::uint32_t at : next) source[at] &= ~kThisStep;
    front.swap(next);
  }
  for (const std::uint32_t at : unreached) samples[at] = samples[source[at]];
}

}  // namespace

bool FillVoids(Heightmap* map) {
  if (map->voidCount == 0) return true;
  const std::uint32_t width = map->width, height = map->height;
  float* const samples = map->samples;
  assert(width >= kMinHeightmapSide && height >= kMinHeightmapSide);
  const std::uint32_t bands = (height + kBandRows - 1) / kBandRows;
  try {
    // Which samples the file holds valid, and the south rays of each band's
    // last row, found going up the map.
    std::vector<bool> valid(std::size_t{width} * height);
    for (std::size_t i = 0; i < valid.size(); ++i) valid[i] = IsValid(samples[i]);
    std::vector<std::int32_t> bandSouth(std::size_t{bands} * 3 * width);
    RowRays rays{std::vector<std::int32_t>(width, kNone), std::vector<std::int32_t>(width, kNone),
                 std::vector<std::int32_t>(width, kNone)};
    for (std::uint32_t row = height; row-- > 0;) {
      if (row % kBandRows == kBandRows - 1 || row == height - 1) {
        std::int32_t* kept = &bandSouth[std::size_t{row / kBandRows} * 3 * width];
        std::memcpy(kept, rays.straight.data(), width * sizeof(std::int32_t));
        std::memcpy(kept + width, rays.east.data(), width * sizeof(std::int32_t));
        std::memcpy(kept + 2 * width, rays.west.data(), width * sizeof(std::int32_t));
      }
      if (row > 0)
        StepRays(samples + std::size_t{row} * width, static_cast<std::int32_t>(row), width, &rays);
    }

    RowRays north{std::vector<std::int32_t>(width, kNone), std::vector<std::int32_t>(width, kNone),
                  std::vector<std::int32_t>(width, kNone)};
    // Each row of the band's south rays: straight, east, west, `width` each.
    std::vector<std::int32_t> bandRays(std::size_t{kBandRows} * 3 * width);
    std::vector<std::int32_t> eastOf(width), westOf(width);
    std::vector<float> filled(width);
    std::vector<std::uint32_t> unreached;
    for (std::uint32_t band = 0; band < bands; ++band) {
      const std::uint32_t first = band * kBandRows;
      const std::uint32_t end = first + kBandRows < height ? first + kBandRows : height;
      const std::int32_t* kept = &bandSouth[std::size_t{band} * 3 * width];
      RowRays south{std::vector<std::int32_t>(kept, kept + width),
                    std::vector<std::int32_t>(kept + width, kept + 2 * width),
                    std::vector<std::int32_t>(kept + 2 * width, kept + 3 * width)};
      for (std::uint32_t row = end; row-- > first;) {
        std::int32_t* at = &bandRays[std::size_t{row - first} * 3 * width];
        std::memcpy(at, south.straight.data(), width * sizeof(std::int32_t));
        std::memcpy(at + width, south.east.data(), width * sizeof(std::int32_t));
        std::memcpy(at + 2 * width, south.west.data(), width * sizeof(std::int32_t));
        if (row > first)
          StepRays(samples + std::size_t{row} * width, static_cast<std::int32_t>(row), width,
                   &south);
      }
      for (std::uint32_t row = first; row < end; ++row) {
        float* const line = samples + std::size_t{row} * width;
        const std::int32_t* southRays = &bandRays[std::size_t{row - first} * 3 * width];
        // The nearest valid sample along the row each way.
        std::int32_t seen = kNone;
        for (std::uint32_t c = 0; c < width; ++c) {
          westOf[c] = seen;
          if (IsValid(line[c])) seen = static_cast<std::int32_t>(c);
        }
        seen = kNone;
        for (std::uint32_t c = width; c-- > 0;) {
          eastOf[c] = seen;
          if (IsValid(line[c])) seen = static_cast<std::int32_t>(c);
        }
        const std::int64_t j = row;
        for (std::uint32_t c = 0; c < width; ++c) {
          if (IsValid(line[c])) continue;
          const std::int64_t i = c;
          double weighted = 0, weights = 0;
          // In the order N, NE, E, SE, S, SW, W, NW.
          const std::int32_t n = north.straight[c], ne = north.east[c], nw = north.west[c];
          const std::int32_t s = southRays[c], se = southRays[width + c],
                             sw = southRays[2 * width + c];
          if (n != kNone) Add(samples, width, i, n, j - n, false, &weighted, &weights);
          if (ne != kNone) Add(samples, width, i + (j - ne), ne, j - ne, true, &weighted, &weights);
          if (eastOf[c] != kNone)
            Add(samples, width, eastOf[c], j, eastOf[c] - i, false, &weighted, &weights);
          if (se != kNone) Add(samples, width, i + (se - j), se, se - j, true, &weighted, &weights);
          if (s != kNone) Add(samples, width, i, s, s - j, false, &weighted, &weights);
          if (sw != kNone) Add(samples, width, i - (sw - j), sw, sw - j, true, &weighted, &weights);
          if (westOf[c] != kNone)
            Add(samples, width, westOf[c], j, i - westOf[c], false, &weighted, &weights);
          if (nw != kNone) Add(samples, width, i - (j - nw), nw, j - nw, true, &weighted, &weights);
          if (weights > 0) {
            filled[c] = static_cast<float>(weighted / weights) + 0.0f;
          } else {
            filled[c] = NAN;
            unreached.push_back(static_cast<std::uint32_t>(std::size_t{row} * width + c));
          }
        }
        if (row + 1 < height) StepRays(line, static_cast<std::int32_t>(row), width, &north);
        for (std::uint32_t c = 0; c < width; ++c) {
          if (!IsValid(line[c])) line[c] = filled[c];
        }
      }
    }
    if (!unreached.empty()) FillUnreached(samples, width, height, valid, unreached);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
