// Google Benchmark of the .npy reader over an 8192 x 8192 map held in memory,
// beside a copy of the same data into a fresh block of the map's size: what
// memory allows. Each reports the bytes of the file's data per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "heightmap/heightmap.h"
#include "memory/large_block.h"
#include "support/heightmap_files.h"

namespace {

constexpr std::uint32_t kSide = 8192;

struct Variant {
  const char* descr;
  bool fortranOrder;
};
constexpr Variant kVariants[] = {{"<f4", false}, {"<f4", true}, {">f8", false}, {"<u2", false}};

// An 8192 x 8192 .npy file of the variant's type, its samples a ramp.
std::string MakeNpy(const Variant& variant) {
  std::vector<double> ramp(std::size_t{kSide} * kSide);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<double>(i % kSide + i / kSide);
  return EncodeNpy(std::string("{'descr': '") + variant.descr + "', 'fortran_order': " +
                       (variant.fortranOrder ? "True" : "False") + ", 'shape': (8192, 8192), }",
                   EncodeNpyData(variant.descr, ramp));
}

void BM_ReadNpy(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  const std::string file = MakeNpy(variant);
  for (auto _ : state) {
    Heightmap map;
    HeightmapProblem problem;
    if (!ReadNpyHeightmap(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &map,
                          &problem)) {
      state.SkipWithError(problem.cause.c_str());
      break;
    }
    benchmark::DoNotOptimize(map.samples);
    ReleaseHeightmap(&map);
  }
  state.SetLabel(std::string(variant.descr) + (variant.fortranOrder ? " Fortran order" : ""));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The file's data copied into a fresh block of the map's floats, as a reader
// of float32 samples in the machine's order at best does.
void BM_CopyToFreshBlock(benchmark::State& state) {
  const std::string file = MakeNpy(kVariants[0]);
  const std::size_t bytes = std::size_t{kSide} * kSide * sizeof(float);
  for (auto _ : state) {
    void* block = AllocateBlock(bytes);
    if (block == nullptr) {
      state.SkipWithError("out of memory");
      break;
    }
    std::memcpy(block, file.data() + file.size() - bytes, bytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_CopyToFreshBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNpy)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
