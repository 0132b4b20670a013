// Google Benchmark of the two builds at several sizes, reporting the bytes each
// writes per second (their arrays' full sizes).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "frontend/run_program.h"
#include "frontend/size_rules.h"
#include "grid/grid.h"
#include "grid/raw_block.h"
#include "quadtree/quadtree.h"

namespace {

// The grid build, fresh arrays each time as in a run.
void BM_BuildGrid(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const std::uint64_t bytes =
      VertexArrayBytes(width + 1, width + 1) + IndexListBytes(width + 1, width + 1);
  for (auto _ : state) {
    if (BuildGrid(width + 1, width + 1) != 0) {
      state.SkipWithError("out of memory");
      break;
    }
    benchmark::DoNotOptimize(vertexArray);
    ReleaseArrays();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The tree build: count, a fresh node store, subdivision from the root.
void BM_BuildTree(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const GridSize size = WholeGridSize(width, width);
  if (BuildGrid(size.cols, size.rows) != 0) {
    state.SkipWithError("out of memory");
    return;
  }
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const std::uint32_t nodeCount = CountTreeNodes(size.leafCount, 4);
    bytes = std::uint64_t{nodeCount} * sizeof(QuadNode);
    nodeStore = static_cast<QuadNode*>(AllocateBlock(bytes));
    nextNodeId = 0;
    BuildQuadNode(size.rootCorners, 0, 0);
    benchmark::DoNotOptimize(nodeStore);
    std::free(nodeStore);
    nodeStore = nullptr;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  ReleaseArrays();
}

BENCHMARK(BM_BuildGrid)->RangeMultiplier(4)->Range(256, 8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTree)->RangeMultiplier(4)->Range(256, 8192)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
