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
#include <algorithm>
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
// three rays that leave the row one way (north or south): along the column,
// then along the diagonal to the east, then the one to the west, `width`
// entries each (3 * width in all); kNone where the ray meets the map's edge
// first.
bool IsValid(float sample) { return sample == sample; }

// `near` where `sample` is valid, else `far`, without a branch: voids
// scattered at random would mispredict one at every other sample.
std::int32_t Choose(float sample, std::int32_t near, std::int32_t far) {
  const std::int32_t mask = -static_cast<std::int32_t>(IsValid(sample));
  return (near & mask) | (far & ~mask);
}

// Fills `next` with the rays of the row beside row `from` (away from the rays'
// direction), from row `from`'s samples (unfilled) and its rays `rays`.
void StepRays(const float* row, std::int32_t from, std::uint32_t width, const std::int32_t* rays,
              std::int32_t* next) {
  const std::int32_t* straight = rays;
  const std::int32_t* east = rays + width;
  const std::int32_t* west = rays + 2 * width;
  for (std::uint32_t c = 0; c < width; ++c) next[c] = Choose(row[c], from, straight[c]);
  // A diagonal ray from column c of the next row passes column c + 1 (east)
  // or c - 1 (west) of row `from`.
  std::int32_t* const nextEast = next + width;
  for (std::uint32_t c = 0; c + 1 < width; ++c) {
    nextEast[c] = Choose(row[c + 1], from, east[c + 1]);
  }
  nextEast[width - 1] = kNone;
  std::int32_t* const nextWest = next + 2 * width;
  nextWest[0] = kNone;
  for (std::uint32_t c = 1; c < width; ++c) {
    nextWest[c] = Choose(row[c - 1], from, west[c - 1]);
  }
}

// The weight of a sample k steps away along a row or a column (straight[k])
// or a diagonal (diagonal[k]): 1 / its distance in samples, a diagonal step
// sqrt(2) long; worked out once for every k up to the map's longer side.
struct Weights {
  std::vector<double> straight, diagonal;
};

Weights WeighRaysUpTo(std::uint32_t longest) {
  Weights weights{std::vector<double>(longest), std::vector<double>(longest)};
  for (std::uint32_t k = 1; k < longest; ++k) {
    weights.straight[k] = 1.0 / static_cast<double>(k);
    weights.diagonal[k] = 1.0 / (static_cast<double>(k) * std::sqrt(2.0));
  }
  return weights;
}

// Adds the valid sample at (column, row), of weight `weight`, to the sums.
void Add(const float* samples, std::uint32_t width, std::int64_t column, std::int64_t row,
         double weight, double* weighted, double* weights) {
  const float sample = samples[static_cast<std::size_t>(row) * width + column];
  assert(IsValid(sample) && weight > 0);
  *weighted += weight * sample;
  *weights += weight;
}

// Fills each void sample that no ray reaches a valid sample from with the
// nearest valid sample as a breadth-first search over the 8 neighbours finds
// it (the fewest steps; of those at as few, the first in row order): one
// search from every valid sample at once, each sample taking the lowest index
// of the samples reached from at its step. `valid` tells the samples valid in
// the file, a bit each (MarkValidSamples).
void FillUnreached(float* samples, std::uint32_t width, std::uint32_t height,
                   const std::vector<std::uint64_t>& valid,
                   const std::vector<std::uint32_t>& unreached) {
  const std::size_t count = std::size_t{width} * height;
  constexpr std::uint32_t kUnseen = UINT32_MAX;
  // Sample indices are below 2^28: the top bit marks a sample reached in the
  // step being taken, whose source may still get lower.
  constexpr std::uint32_t kThisStep = 1u << 31;
  std::vector<std::uint32_t> source(count, kUnseen);
  std::vector<std::uint32_t> front, next;
  for (std::size_t i = 0; i < count; ++i) {
    if ((valid[i / 64] >> (i % 64) & 1) != 0) {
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

// Which of the `count` samples are valid, bit i % 64 of word i / 64 for sample i.
std::vector<std::uint64_t> MarkValidSamples(const float* samples, std::size_t count) {
  std::vector<std::uint64_t> bits((count + 63) / 64);
  for (std::size_t i = 0; i < count; ++i) {
    bits[i / 64] |= std::uint64_t{IsValid(samples[i])} << (i % 64);
  }
  return bits;
}

// The nearest valid sample along `line` (`width` samples) each way from each
// column: westOf[c] and eastOf[c] are the columns, kNone where none lies.
void FindAlongRow(const float* line, std::uint32_t width, std::int32_t* westOf,
                  std::int32_t* eastOf) {
  std::int32_t seen = kNone;
  for (std::uint32_t c = 0; c < width; ++c) {
    westOf[c] = seen;
    seen = Choose(line[c], static_cast<std::int32_t>(c), seen);
  }
  seen = kNone;
  for (std::uint32_t c = width; c-- > 0;) {
    eastOf[c] = seen;
    seen = Choose(line[c], static_cast<std::int32_t>(c), seen);
  }
}

// The rows or columns where the 8 rays from one void meet a valid sample, kNone
// where a ray meets none: the rows for N, NE, SE, S, SW and NW, the columns
// for E and W.
struct RaysMet {
  std::int32_t n, ne, e, se, s, sw, w, nw;
};

// Sets `mean` to the inverse-distance-weighted mean of the valid samples that
// `rays` meet from the void at column i of row j, summed in double in the
// order N, NE, E, SE, S, SW, W, NW. Returns false, `mean` left as it was,
// when the rays meet none.
bool AverageRays(const float* samples, std::uint32_t width, std::int64_t i, std::int64_t j,
                 const RaysMet& rays, const Weights& weightOf, float* mean) {
  const std::vector<double>& straight = weightOf.straight;
  const std::vector<double>& diagonal = weightOf.diagonal;
  double weighted = 0, weights = 0;
  if (rays.n != kNone) Add(samples, width, i, rays.n, straight[j - rays.n], &weighted, &weights);
  if (rays.ne != kNone) {
    Add(samples, width, i + (j - rays.ne), rays.ne, diagonal[j - rays.ne], &weighted, &weights);
  }
  if (rays.e != kNone) Add(samples, width, rays.e, j, straight[rays.e - i], &weighted, &weights);
  if (rays.se != kNone) {
    Add(samples, width, i + (rays.se - j), rays.se, diagonal[rays.se - j], &weighted, &weights);
  }
  if (rays.s != kNone) Add(samples, width, i, rays.s, straight[rays.s - j], &weighted, &weights);
  if (rays.sw != kNone) {
    Add(samples, width, i - (rays.sw - j), rays.sw, diagonal[rays.sw - j], &weighted, &weights);
  }
  if (rays.w != kNone) Add(samples, width, rays.w, j, straight[i - rays.w], &weighted, &weights);
  if (rays.nw != kNone) {
    Add(samples, width, i - (j - rays.nw), rays.nw, diagonal[j - rays.nw], &weighted, &weights);
  }
  if (weights == 0) return false;
  *mean = static_cast<float>(weighted / weights) + 0.0f;
  return true;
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
    const std::vector<std::uint64_t> valid = MarkValidSamples(samples, std::size_t{width} * height);
    std::vector<std::int32_t> bandSouth(std::size_t{bands} * 3 * width);
    std::vector<std::int32_t> rays(3 * std::size_t{width}, kNone), next(3 * std::size_t{width});
    for (std::uint32_t row = height; row-- > 0;) {
      if (row % kBandRows == kBandRows - 1 || row == height - 1) {
        std::memcpy(&bandSouth[std::size_t{row / kBandRows} * 3 * width], rays.data(),
                    3 * std::size_t{width} * sizeof(std::int32_t));
      }
      if (row > 0) {
        StepRays(samples + std::size_t{row} * width, static_cast<std::int32_t>(row), width,
                 rays.data(), next.data());
        rays.swap(next);
      }
    }

    std::vector<std::int32_t>& north = rays;
    std::fill(north.begin(), north.end(), kNone);
    // Each row of the band's south rays: straight, east, west, `width` each.
    std::vector<std::int32_t> bandRays(std::size_t{kBandRows} * 3 * width);
    std::vector<std::int32_t> eastOf(width), westOf(width);
    std::vector<float> filled(width);
    const Weights weightOf = WeighRaysUpTo(width > height ? width : height);
    std::vector<std::uint32_t> unreached;
    for (std::uint32_t band = 0; band < bands; ++band) {
      const std::uint32_t first = band * kBandRows;
      const std::uint32_t end = first + kBandRows < height ? first + kBandRows : height;
      // Up the band from the rays kept for its last row.
      std::memcpy(&bandRays[std::size_t{end - 1 - first} * 3 * width],
                  &bandSouth[std::size_t{band} * 3 * width],
                  3 * std::size_t{width} * sizeof(std::int32_t));
      for (std::uint32_t row = end - 1; row > first; --row) {
        StepRays(samples + std::size_t{row} * width, static_cast<std::int32_t>(row), width,
                 &bandRays[std::size_t{row - first} * 3 * width],
                 &bandRays[std::size_t{row - 1 - first} * 3 * width]);
      }
      for (std::uint32_t row = first; row < end; ++row) {
        float* const line = samples + std::size_t{row} * width;
        const std::int32_t* southRays = &bandRays[std::size_t{row - first} * 3 * width];
        FindAlongRow(line, width, westOf.data(), eastOf.data());
        for (std::uint32_t c = 0; c < width; ++c) {
          if (IsValid(line[c])) continue;
          const RaysMet met{
              north[c],     north[width + c],         eastOf[c], southRays[width + c],
              southRays[c], southRays[2 * width + c], westOf[c], north[2 * width + c]};
          if (!AverageRays(samples, width, c, row, met, weightOf, &filled[c])) {
            filled[c] = NAN;
            unreached.push_back(static_cast<std::uint32_t>(std::size_t{row} * width + c));
          }
        }
        if (row + 1 < height) {
          StepRays(line, static_cast<std::int32_t>(row), width, north.data(), next.data());
          north.swap(next);
        }
        for (std::uint32_t c = 0; c < width; ++c) line[c] = IsValid(line[c]) ? line[c] : filled[c];
      }
    }
    if (!unreached.empty()) FillUnreached(samples, width, height, valid, unreached);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
