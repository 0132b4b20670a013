// Google Benchmark of the two builds at several sizes, reporting the bytes each
// writes per second (their arrays' full sizes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <streambuf>
#include <vector>

#include "grid/grid.h"
#include "lod/camera.h"
#include "pick/camera_outcome.h"
#include "picture/tree_picture.h"
#include "quadtree/quadtree.h"
#include "quadtree/tree_size.h"
#include "support/lod_reference.h"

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
    ReleaseGrid();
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
  const std::uint32_t nodeCount = TreeNodeCount(size);
  for (auto _ : state) {
    if (!AllocateNodeStore(nodeCount)) {
      state.SkipWithError("out of memory");
      break;
    }
    BuildTree(RootCorners(size));
    benchmark::DoNotOptimize(nodeStore);
    ReleaseNodeStore();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::uint64_t{TreeBytes(nodeCount)}));
  ReleaseGrid();
}

// An output that keeps nothing: the picture's cost without the file's.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The picture of a built tree, written to an output that keeps nothing.
void BM_WriteTreePicture(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const GridSize size = WholeGridSize(width, width);
  const std::uint32_t nodeCount = TreeNodeCount(size);
  if (BuildGrid(size.cols, size.rows) != 0 || !AllocateNodeStore(nodeCount)) {
    state.SkipWithError("out of memory");
    return;
  }
  BuildTree(RootCorners(size));
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) WriteTreePicture(out, BuiltTree(nodeCount, size, nullptr));
  ReleaseNodeStore();
  ReleaseGrid();
}

// The same over a map of smooth hills, its relief and heights drawn too: what
// --heightmap adds to drawing the picture.
void BM_WriteTreePictureOverHeights(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const GridSize size = WholeGridSize(width, width);
  const std::uint32_t nodeCount = TreeNodeCount(size);
  constexpr std::uint32_t kSide = 257;
  std::vector<float> samples(kSide * kSide);
  for (std::uint32_t j = 0; j < kSide; ++j) {
    for (std::uint32_t i = 0; i < kSide; ++i) {
      samples[j * kSide + i] =
          static_cast<float>(2000 + 800 * std::sin(i / 9.0) * std::cos(j / 13.0));
    }
  }
  const HeightSamples map{kSide, kSide, samples.data()};
  HeightBounds* const bounds =
      BuildGridOver(size.cols, size.rows, map, 1.0) == 0 && AllocateNodeStore(nodeCount)
          ? AllocateHeightBounds(nodeCount)
          : nullptr;
  if (bounds == nullptr) {
    state.SkipWithError("out of memory");
    ReleaseNodeStore();
    ReleaseGrid();
    return;
  }
  BuildTree(RootCorners(size));
  ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds);
  const TreeView tree = BuiltTree(nodeCount, size, bounds);
  const PictureHeightmap shown{"hills.png", kSide, kSide, "heights in the map's unit", 0};
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) WriteTreePicture(out, tree, 0, &shown);
  ReleaseHeightBounds(bounds);
  ReleaseNodeStore();
  ReleaseGrid();
}

// An 8192 x 8192 grid over smooth hills (heights 0 to 2000 and more), its
// tree and bounds, built once for the selection's benchmarks.
struct HillsTree {
  HillsTree() {
    size = WholeGridSize(8192, 8192);
    const std::uint32_t nodeCount = TreeNodeCount(size);
    constexpr std::uint32_t kSide = 257;
    samples.resize(kSide * kSide);
    for (std::uint32_t j = 0; j < kSide; ++j) {
      for (std::uint32_t i = 0; i < kSide; ++i) {
        samples[j * kSide + i] =
            static_cast<float>(2000 + 800 * std::sin(i / 9.0) * std::cos(j / 13.0));
      }
    }
    bounds.resize(nodeCount);
    built = BuildGridOver(size.cols, size.rows, HeightSamples{kSide, kSide, samples.data()}, 1.0) ==
                0 &&
            AllocateNodeStore(nodeCount);
    if (!built) return;
    BuildTree(RootCorners(size));
    ComputeHeightBounds(BuiltTree(nodeCount, size, nullptr), bounds.data());
    tree = BuiltTree(nodeCount, size, bounds.data());
  }
  ~HillsTree() {
    ReleaseNodeStore();
    ReleaseGrid();
  }
  GridSize size;
  std::vector<float> samples;
  std::vector<HeightBounds> bounds;
  bool built;
  TreeView tree{};
};

// The one tree both benchmarks take, built when first asked for.
HillsTree& Hills() {
  static HillsTree hills;
  return hills;
}

// The cameras: low over the land looking across it, high above it looking
// down, and (for the picture) beyond a corner seeing so far that every leaf
// in its view is drawn.
CameraRequest CameraFor(std::int64_t which) {
  CameraRequest request;
  request.lookAtGiven = true;
  if (which == 0) {
    request.position = Vec3{1000, 2200, 1000};  // 10 over the land there
    request.lookAt = Vec3{4096, 2000, 4096};
    request.viewDistanceGiven = true;
    request.viewDistance = 3000;
  } else if (which == 2) {
    request.position = Vec3{-100, 3000, -100};
    request.lookAt = Vec3{8000, 2000, 8000};
    request.viewDistanceGiven = true;
    request.viewDistance = 1e8;
  } else {
    request.position = Vec3{4096, 20000, 4096};
    request.lookAt = Vec3{4096, 0, 4096.5};
  }
  return request;
}

// Runs `query` over the hills' tree for the benchmark's camera, once an
// iteration; skips the benchmark when the tree could not be built.
template <typename Query>
void TimeQuery(benchmark::State& state, const Query& query) {
  const HillsTree& hills = Hills();
  if (!hills.built) {
    state.SkipWithError("out of memory");
    return;
  }
  const Camera camera = ResolveCamera(hills.tree, CameraFor(state.range(0)));
  for (auto _ : state) query(hills.tree, camera);
}

// The walk, and what it selects and visits: at most 4 x selected + 4 (d + 1).
void BM_SelectNodes(benchmark::State& state) {
  Selection selection;
  TimeQuery(state, [&](const TreeView& tree, const Camera& camera) {
    selection = SelectNodes(tree, camera);
    benchmark::DoNotOptimize(selection.nodes.data());
  });
  const double deepest = static_cast<double>(selection.ranges.size()) - 1;
  state.counters["selected"] = static_cast<double>(selection.nodes.size());
  state.counters["visited"] = static_cast<double>(selection.visited);
  state.counters["visit bound"] =
      4.0 * static_cast<double>(selection.nodes.size()) + 4 * (deepest + 1);
}

// The same answer from every node's facts, the rules applied node by node.
void BM_SelectByTheRules(benchmark::State& state) {
  TimeQuery(state, [](const TreeView& tree, const Camera& camera) {
    benchmark::DoNotOptimize(SelectByTheRules(tree, camera).visited);
  });
}

// The land the camera looks at, through the tree.
void BM_PickLand(benchmark::State& state) {
  TimeQuery(state, [](const TreeView& tree, const Camera& camera) {
    benchmark::DoNotOptimize(PickLand(tree, camera).point);
  });
}

// The same from every triangle of the index list in turn.
void BM_PickByEveryTriangle(benchmark::State& state) {
  TimeQuery(state, [](const TreeView& tree, const Camera& camera) {
    benchmark::DoNotOptimize(PickByEveryTriangle(tree, camera).point);
  });
}

// The picture over the hills' tree without a camera (-1) and with each of
// CameraFor's, its selection made beforehand: what drawing it adds.
void BM_WriteTreePictureWithCamera(benchmark::State& state) {
  const HillsTree& hills = Hills();
  if (!hills.built) {
    state.SkipWithError("out of memory");
    return;
  }
  const PictureHeightmap shown{"hills.png", 257, 257, "heights in the map's unit", 0};
  CameraOutcome drawn{};
  if (state.range(0) >= 0) drawn = ComputeCameraOutcome(hills.tree, CameraFor(state.range(0)));
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    WriteTreePicture(out, hills.tree, 0, &shown, state.range(0) >= 0 ? &drawn : nullptr);
  }
  state.counters["selected"] = static_cast<double>(drawn.selection.nodes.size());
}

BENCHMARK(BM_BuildGrid)->RangeMultiplier(4)->Range(256, 8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTree)->RangeMultiplier(4)->Range(256, 8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTreePicture)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTreePictureOverHeights)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTreePictureWithCamera)->DenseRange(-1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectByTheRules)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PickLand)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickByEveryTriangle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
