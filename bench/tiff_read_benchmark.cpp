// The TIFF reader against libtiff's own decoding: ReadTiffHeightmap on a
// 4096 x 4096 GeoTIFF of 32-bit floats compressed with Deflate, beside a bare
// loop of TIFFReadEncodedStrip over the same file's strips. What lies between
// the two is the reader's own work: its checks, the map's samples taken and
// every sample stored.
//
//   build-bench/bench/tiff_read_benchmark --benchmark_repetitions=9
//
// The file is made in memory first, by the tests' writer (libtiff's): smooth
// heights with fractions, the floating-point predictor, and strips of one row,
// as libtiff's default strip size (8 KiB at most, a row at least) makes them
// at this width.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "heightmap/heightmap.h"
#include "support/heightmap_files.h"

namespace {

constexpr std::uint32_t kSide = 4096;

// Hills of a few hundred metres, with the fractions of a surveyed map.
TestMap Hills() {
  TestMap map{kSide, kSide, std::vector<float>(std::size_t{kSide} * kSide)};
  for (std::uint32_t j = 0; j < kSide; ++j) {
    for (std::uint32_t i = 0; i < kSide; ++i) {
      map.samples[std::size_t{j} * kSide + i] = static_cast<float>(
          500 + 300 * std::sin(i / 97.0) * std::cos(j / 131.0) + 20 * std::sin(i / 7.3 + j / 5.1));
    }
  }
  return map;
}

const std::string& MapFile() {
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
    return EncodeTiff(Hills(), layout);
  }();
  return file;
}

// The file's bytes, as libtiff reads them for the bare loop.
struct InMemoryFile {
  const std::string* bytes;
  std::size_t at;
};

tmsize_t ReadBytes(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<InMemoryFile*>(handle);
  if (file->at >= file->bytes->size()) return 0;
  const std::size_t length =
      std::min(static_cast<std::size_t>(count), file->bytes->size() - file->at);
  std::memcpy(buffer, file->bytes->data() + file->at, length);
  file->at += length;
  return static_cast<tmsize_t>(length);
}
tmsize_t WriteBytes(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekBytes(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<InMemoryFile*>(handle);
  file->at = (whence == SEEK_SET   ? 0
              : whence == SEEK_CUR ? file->at
                                   : file->bytes->size()) +
             static_cast<std::size_t>(offset);
  return file->at;
}
int CloseBytes(thandle_t) { return 0; }
toff_t SizeOfBytes(thandle_t handle) { return static_cast<InMemoryFile*>(handle)->bytes->size(); }

void BM_LibtiffStripLoop(benchmark::State& state) {
  const std::string& bytes = MapFile();
  // libtiff's warnings (of the GeoTIFF tags it does not know) are not shown.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  for (auto _ : state) {
    InMemoryFile file{&bytes, 0};
    TIFF* tiff = TIFFClientOpenExt("bench", "rm", &file, ReadBytes, WriteBytes, SeekBytes,
                                   CloseBytes, SizeOfBytes, nullptr, nullptr, options);
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(tiff)));
    for (std::uint32_t i = 0; i < TIFFNumberOfStrips(tiff); ++i) {
      if (TIFFReadEncodedStrip(tiff, i, strip.data(), -1) < 0) state.SkipWithError("a strip");
    }
    benchmark::DoNotOptimize(strip.data());
    TIFFClose(tiff);
  }
  TIFFOpenOptionsFree(options);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_LibtiffStripLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTiffHeightmap(benchmark::State& state) {
  const std::string& bytes = MapFile();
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
