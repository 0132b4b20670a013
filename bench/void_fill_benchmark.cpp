// The void fill against the PNG decode of the same map: an 8193 x 8193 map
// of hills, half of it void (every other sample at random, or its whole
// south half), as a 16-bit PNG with alpha. The fill is to take less time than
// the decode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "heightmap/heightmap.h"
#include "support/heightmap_files.h"

namespace {

constexpr std::uint32_t kSide = 8193;

// The map with half its samples void: at random (pattern 0) or the south half (1).
const TestMap& MakeHalfVoidMap(int pattern) {
  static TestMap maps[2];
  TestMap& map = maps[pattern];
  if (map.samples.empty()) {
    map = ConeMap(kSide, kSide);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < map.samples.size(); ++i) {
      const bool isVoid = pattern == 0 ? (random() & 1) != 0 : i >= map.samples.size() / 2;
      if (isVoid) map.samples[i] = NAN;
    }
  }
  return map;
}

const std::string& EncodeHalfVoidPng(int pattern) {
  static std::string files[2];
  if (files[pattern].empty())
    files[pattern] = EncodeMap(MakeHalfVoidMap(pattern), MapFormat::kPng16);
  return files[pattern];
}

void BM_DecodePng(benchmark::State& state) {
  const std::string& file = EncodeHalfVoidPng(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Heightmap map;
    HeightmapProblem problem;
    if (!ReadPngHeightmap(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &map,
                          &problem)) {
      state.SkipWithError(problem.cause.c_str());
      break;
    }
    ReleaseHeightmap(&map);
  }
}

void BM_FillVoids(benchmark::State& state) {
  const TestMap& voided = MakeHalfVoidMap(static_cast<int>(state.range(0)));
  std::vector<float> samples(voided.samples.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(samples.data(), voided.samples.data(), samples.size() * sizeof(float));
    std::uint64_t voids = 0;
    for (const float sample : samples) voids += std::isnan(sample) ? 1 : 0;
    Heightmap map{kSide, kSide, samples.data(), voids, {}, 0, false, false};
    state.ResumeTiming();
    if (!FillVoids(&map)) {
      state.SkipWithError("out of memory");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_DecodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillVoids)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
