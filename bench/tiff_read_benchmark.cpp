// The TIFF reader against libtiff's own decoding: ReadTiffHeightmap on a
// 4096 x 4096 GeoTIFF of 32-bit floats compressed with Deflate, beside a bare
// loop of TIFFReadEncodedStrip over the same file's strips. What lies between
// the two is the reader's own work: its checks, the map's samples taken and
// every sample stored. Both open the file through the reader's own client
// (heightmap/tiff_client.h), so the loop pays what the reader pays to start.
//
//   build-bench/bench/tiff_read_benchmark --benchmark_repetitions=9
//
// The file is made in memory first, by the tests' writer (libtiff's): smooth
// heights with fractions, the floating-point predictor, and strips of one row,
// as libtiff's default strip size (8 KiB at most, a row at least) makes them
// at this width.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/heightmap.h"
#include "heightmap/tiff_client.h"
#include "support/heightmap_files.h"

namespace {

constexpr std::uint32_t kSide = 4096;

// Hills of a few hundred metres, with the fractions of a surveyed map.
TestMap MakeHills() {
  TestMap map{kSide, kSide, std::vector<float>(std::size_t{kSide} * kSide)};
  for (std::uint32_t j = 0; j < kSide; ++j) {
    for (std::uint32_t i = 0; i < kSide; ++i) {
      map.samples[std::size_t{j} * kSide + i] = static_cast<float>(
          500 + 300 * std::sin(i / 97.0) * std::cos(j / 131.0) + 20 * std::sin(i / 7.3 + j / 5.1));
    }
  }
  return map;
}

const std::string& EncodeMapFile() {
  static const std::string file = [] {
    TiffLayout layout;
    layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
    layout.bitsPerSample = 32;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    layout.predictor = PREDICTOR_FLOATINGPOINT;
    layout.rowsPerStrip = 1;
    layout.pixelScale = {30, 30, 0};
    layout.tiepoint = {0, 0, 0, 500000, 4000000, 0};
    layout.geoKeys = {1, 1, 0, 2, 1024, 0, 1, 1, 3076, 0, 1, 9001};
    return EncodeTiff(MakeHills(), layout);
  }();
  return file;
}

void BM_LibtiffStripLoop(benchmark::State& state) {
  const std::string& bytes = EncodeMapFile();
  for (auto _ : state) {
    // Opened as the reader opens it, through the module's client.
    InMemoryTiff file{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    LibtiffErrors errors{};
    Tiff tiff;
    if (OpenTiff(&file, &errors, &tiff) != TiffOpening::kOpened) {
      state.SkipWithError("the file did not open");
      break;
    }
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(tiff.get())));
    for (std::uint32_t i = 0; i < TIFFNumberOfStrips(tiff.get()); ++i) {
      if (TIFFReadEncodedStrip(tiff.get(), i, strip.data(), -1) < 0) state.SkipWithError("a strip");
    }
    benchmark::DoNotOptimize(strip.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_LibtiffStripLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTiffHeightmap(benchmark::State& state) {
  const std::string& bytes = EncodeMapFile();
  for (auto _ : state) {
    Heightmap map;
    HeightmapProblem problem;
    if (!ReadTiffHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &map,
                           &problem)) {
      state.SkipWithError(problem.cause.c_str());
    }
    benchmark::DoNotOptimize(map.samples);
    ReleaseHeightmap(&map);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ReadTiffHeightmap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
