#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "heightmap/heightmap.h"

// libtiff's client for a TIFF held in memory: the file's bytes as libtiff
// reads them, libtiff's messages kept rather than printed, and libtiff's
// process-wide state, which this module owns (nothing else in the program
// uses libtiff). Private to the module, shared with the benchmark that times
// libtiff's own decoding through the same client.

// The most bytes that libtiff may take in one allocation, and that one strip
// or tile may take decoded: 1 GiB, what the samples of the largest map take as
// floats; a map of 16-bit samples fits in one strip.
constexpr std::uint64_t kMaxTiffBlockBytes = kMaxHeightmapSamples * sizeof(float);

// A TIFF's `size` bytes at `bytes`, read from `at` on; `at` may lie past the
// end, where reads get nothing.
struct InMemoryTiff {
  const unsigned char* bytes;
  std::uint64_t size;
  std::uint64_t at;
};

// The first error libtiff reports on a file since the reader last forgot them
// (before each step whose failure it reports: libtiff also reports errors that
// it recovers from), which a refusal quotes: libtiff's own words, which name
// sizes, tags and places, never the file's text, here without the file's name
// that some start with, without a closing full stop, and with every byte that
// is not printable ASCII as '?'. Kept in place: the handler runs inside
// libtiff, where nothing may throw.
struct LibtiffErrors {
  char first[256];  // empty until libtiff reports one
};

// Empties `errors`, so that the next error libtiff reports is kept.
void ForgetErrors(LibtiffErrors* errors);

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// How an opening went: the file opened, libtiff's open options could not be
// had (memory), or libtiff refused the file's header or first directory.
enum class TiffOpening { kOpened, kNoMemory, kRefused };

// Opens the TIFF at `file` with libtiff, for reading alone, without mapping
// (the bytes are in memory already), each directory's strip and tile offsets
// loaded when first asked for, no allocation of more than kMaxTiffBlockBytes,
// its first error kept in `errors` and its warnings ignored. The first call
// sets libtiff's process-wide state: the GeoTIFF and GDAL tags added to every
// file opened (by a tag extender chained to any set before it) and no
// process-wide message handlers. Needs `file` and `errors` to outlive the TIFF.
// Returns kOpened with `tiff` holding the file, or why not with `tiff` empty.
TiffOpening OpenTiff(InMemoryTiff* file, LibtiffErrors* errors, Tiff* tiff);
