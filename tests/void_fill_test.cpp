// Void samples filled from their neighbours, against a fill the slow way: each
// void walks its 8 rays to the map's edge, and a void that meets nothing looks
// at every valid sample for the nearest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "heightmap/heightmap.h"
#include "support/heightmap_files.h"

namespace {

bool IsVoid(float sample) { return std::isnan(sample); }

std::vector<float> FillTheSlowWay(const TestMap& map) {
  const std::int64_t width = map.width, height = map.height;
  const std::vector<float>& in = map.samples;
  std::vector<float> out = in;
  // N, NE, E, SE, S, SW, W, NW.
  const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  const int dz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  for (std::int64_t j = 0; j < height; ++j) {
    for (std::int64_t i = 0; i < width; ++i) {
      if (!IsVoid(in[j * width + i])) continue;
      double weighted = 0, weights = 0;
      for (int ray = 0; ray < 8; ++ray) {
        for (std::int64_t k = 1;; ++k) {
          const std::int64_t x = i + k * dx[ray], z = j + k * dz[ray];
          if (x < 0 || z < 0 || x >= width || z >= height) break;
          const float sample = in[z * width + x];
          if (IsVoid(sample)) continue;
          const double distance =
              dx[ray] != 0 && dz[ray] != 0 ? static_cast<double>(k) * std::sqrt(2.0) : k;
          weighted += (1.0 / distance) * sample;
          weights += 1.0 / distance;
          break;
        }
      }
      if (weights > 0) {
        out[j * width + i] = static_cast<float>(weighted / weights);
        continue;
      }
      // The nearest in steps of the 8 neighbours: the larger of the two offsets.
      std::int64_t best = -1, bestSteps = 0;
      for (std::int64_t at = 0; at < width * height; ++at) {
        if (IsVoid(in[at])) continue;
        const std::int64_t steps = std::max(std::llabs(at % width - i), std::llabs(at / width - j));
        if (best < 0 || steps < bestSteps) best = at, bestSteps = steps;
      }
      out[j * width + i] = in[best];
    }
  }
  return out;
}

struct FillCase {
  const char* what;
  TestMap map;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.what; }

// A map of random heights (some negative, some fractional) with each sample
// void with the given chance.
TestMap RandomMap(std::uint32_t width, std::uint32_t height, double voids, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> heights(-500, 3000);
  std::bernoulli_distribution isVoid(voids);
  TestMap map{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    map.samples.push_back(isVoid(random) ? NAN : heights(random));
  }
  return map;
}

// A map void everywhere but at the given samples, each of height 100 + its index.
TestMap ValidOnlyAt(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> at) {
  TestMap map{width, height, std::vector<float>(width * height, NAN)};
  for (const std::uint32_t i : at) map.samples[i] = 100.0f + static_cast<float>(i);
  return map;
}

// A map whose south half (from row `from` on) is void.
TestMap VoidFrom(TestMap map, std::uint32_t from) {
  for (std::uint32_t i = from * map.width; i < map.samples.size(); ++i) map.samples[i] = NAN;
  return map;
}

class VoidFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(VoidFill, GivesEachVoidWhatTheSlowFillGives) {
  TestMap map = GetParam().map;
  const std::vector<float> expected = FillTheSlowWay(map);
  Heightmap heightmap = AsHeightmap(map);
  const std::uint64_t voids = heightmap.voidCount;
  ASSERT_TRUE(FillVoids(&heightmap));
  EXPECT_EQ(heightmap.voidCount, voids);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Bit for bit: valid samples untouched, each fill summed in the same order.
    if (std::memcmp(&map.samples[i], &expected[i], sizeof(float)) != 0 && ++wrong <= 5) {
      ADD_FAILURE() << "sample " << i % map.width << ", " << i / map.width << ": " << map.samples[i]
                    << " instead of " << expected[i];
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Maps, VoidFill, ::testing::Values(
    FillCase{"one void amid valid samples", WithHole(ConeMap(9, 9))},
    FillCase{"a few voids", RandomMap(37, 23, 0.1, 1)},
    FillCase{"most samples void", RandomMap(41, 29, 0.9, 2)},
    FillCase{"nearly all void, rows of several bands", RandomMap(13, 300, 0.995, 3)},
    FillCase{"the south half void, across bands", VoidFrom(RampMap(50, 200), 100)},
    FillCase{"a band's last row void beneath valid rows", VoidFrom(RampMap(9, 130), 63)},
    FillCase{"two columns", RandomMap(2, 257, 0.5, 4)},
    FillCase{"two rows", RandomMap(257, 2, 0.5, 5)},
    // Rays from most voids meet only the edge: the nearest by steps decides,
    // the first in row order among as near.
    FillCase{"one valid sample in a corner", ValidOnlyAt(30, 70, {30 * 70 - 1})},
    FillCase{"two valid samples a knight's move from many voids", ValidOnlyAt(20, 20, {21, 338})},
    FillCase{"ties between samples as near", ValidOnlyAt(9, 9, {0, 8, 72, 80})}));
// clang-format on

TEST(VoidFill, LeavesAMapWithoutVoidsAsItIs) {
  TestMap map = SpikeMap(17, 9);
  const std::vector<float> before = map.samples;
  Heightmap heightmap = AsHeightmap(map);
  ASSERT_TRUE(FillVoids(&heightmap));
  EXPECT_EQ(map.samples, before);
}

}  // namespace
