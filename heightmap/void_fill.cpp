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

// Finds the fill of each void of `row` (its `width` samples at `line`), in
// `filled`: the weighted mean of the valid samples met along the row each way
// (westOf and eastOf, `width` each, are its workspace), along the north rays
// (`north`: straight, east, west, `width` each) and the south rays
// (`southRays`, laid out alike), or NaN with the sample's index added to
// `unreached` where the rays meet none. Valid samples are passed over.
void FindRowFills(const float* samples, const float* line, std::uint32_t row, std::uint32_t width,
                  const std::vector<std::int32_t>& north, const std::int32_t* southRays,
                  const Weights& weightOf, std::vector<std::int32_t>& westOf,
                  std::vector<std::int32_t>& eastOf, std::vector<float>& filled,
                  std::vector<std::uint32_t>& unreached) {
  // The nearest valid sample along the row each way.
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
  const std::int64_t j = row;
  for (std::uint32_t c = 0; c < width; ++c) {
    if (IsValid(line[c])) continue;
    const std::int64_t i = c;
    double weighted = 0, weights = 0;
    // In the order N, NE, E, SE, S, SW, W, NW.
    const std::int32_t n = north[c], ne = north[width + c], nw = north[2 * width + c];
    const std::int32_t s = southRays[c], se = southRays[width + c], sw = southRays[2 * width + c];
    const std::vector<double>& straight = weightOf.straight;
    const std::vector<double>& diagonal = weightOf.diagonal;
    if (n != kNone) Add(samples, width, i, n, straight[j - n], &weighted, &weights);
    if (ne != kNone) Add(samples, width, i + (j - ne), ne, diagonal[j - ne], &weighted, &weights);
    if (eastOf[c] != kNone)
      Add(samples, width, eastOf[c], j, straight[eastOf[c] - i], &weighted, &weights);
    if (se != kNone) Add(samples, width, i + (se - j), se, diagonal[se - j], &weighted, &weights);
    if (s != kNone) Add(samples, width, i, s, straight[s - j], &weighted, &weights);
    if (sw != kNone) Add(samples, width, i - (sw - j), sw, diagonal[sw - j], &weighted, &weights);
    if (westOf[c] != kNone)
      Add(samples, width, westOf[c], j, straight[i - westOf[c]], &weighted, &weights);
    if (nw != kNone) Add(samples, width, i - (j - nw), nw, diagonal[j - nw], &weighted, &weights);
    if (weights > 0) {
      filled[c] = static_cast<float>(weighted / weights) + 0.0f;
    } else {
      filled[c] = NAN;
      unreached.push_back(static_cast<std::uint32_t>(std::size_t{row} * width + c));
    }
  }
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
        FindRowFills(samples, line, row, width, north, southRays, weightOf, westOf, eastOf, filled,
                     unreached);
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
