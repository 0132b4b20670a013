// PNG heightmaps, decoded by libspng: greyscale of 8 or 16 bits, with an
// optional alpha channel whose 0 marks a void sample.
#include <spng.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

// The most bytes of one chunk, and of all the chunks that libspng keeps: a
// heightmap's metadata is small, its image data comes in chunks of a few KiB.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 24;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{1} << 26;

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

bool RefuseDecoding(HeightmapProblem* problem, const char* when, int error) {
  return Refuse(
      problem, HeightmapProblem::Place::kFile, 0,
      std::string("the PNG decoder (libspng) refused it ") + when + ": " + spng_strerror(error));
}

// Why a PNG of this kind is no heightmap, or null when it is one.
const char* RefusedKind(const spng_ihdr& header) {
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return header.bit_depth == 8 || header.bit_depth == 16
                 ? nullptr
                 : "a heightmap is a greyscale PNG of 8 or 16 bits a sample, and this one has "
                   "fewer";
    case SPNG_COLOR_TYPE_INDEXED:
      return "a heightmap is a greyscale PNG, and this one has a palette";
    default: return "a heightmap is a greyscale PNG, and this one is in colour";
  }
}

// Turns one decoded row (libspng's SPNG_FMT_PNG: samples of 8 or 16 bits in
// the machine's byte order, each followed by its alpha when there is one)
// into the map's row `row`.
void StoreRow(const unsigned char* decoded, const spng_ihdr& header, std::uint32_t row,
              Heightmap* map) {
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  const std::size_t channels = alpha ? 2 : 1;
  float* out = map->samples + std::size_t{row} * map->width;
  for (std::uint32_t i = 0; i < map->width; ++i) {
    std::uint32_t grey = 0;
    std::uint32_t opacity = 1;
    if (header.bit_depth == 8) {
      grey = decoded[i * channels];
      if (alpha) opacity = decoded[i * channels + 1];
    } else {
      std::uint16_t pair[2] = {0, 1};
      std::memcpy(pair, decoded + i * channels * 2, channels * 2);
      grey = pair[0];
      opacity = pair[1];
    }
    if (opacity == 0) {
      out[i] = std::numeric_limits<float>::quiet_NaN();
      ++map->voidCount;
    } else {
      out[i] = static_cast<float>(grey);
    }
  }
}

// Decodes the image into `map`, whose samples are taken: row by row when it
// is not interlaced, else whole into a buffer of its own first.
bool DecodeRows(spng_ctx* context, const spng_ihdr& header, Heightmap* map,
                HeightmapProblem* problem) {
  std::size_t imageBytes = 0;
  int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &imageBytes);
  if (error != 0) return RefuseDecoding(problem, "in its header", error);
  const std::size_t rowBytes = imageBytes / header.height;
  const std::size_t bufferBytes =
      header.interlace_method == SPNG_INTERLACE_NONE ? rowBytes : imageBytes;
  std::vector<unsigned char> decoded;
  try {
    decoded.resize(bufferBytes);
  } catch (const std::bad_alloc&) {
    return Refuse(
        problem, HeightmapProblem::Place::kFile, 0,
        "there is not enough memory to decode it (" + std::to_string(bufferBytes) + " bytes)");
  }
  if (header.interlace_method != SPNG_INTERLACE_NONE) {
    error = spng_decode_image(context, decoded.data(), decoded.size(), SPNG_FMT_PNG, 0);
    if (error != 0) return RefuseDecoding(problem, "in its image data", error);
    for (std::uint32_t row = 0; row < header.height; ++row) {
      StoreRow(decoded.data() + std::size_t{row} * rowBytes, header, row, map);
    }
    return true;
  }
  error = spng_decode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
  if (error != 0) return RefuseDecoding(problem, "before its first row", error);
  for (std::uint32_t row = 0; row < header.height; ++row) {
    error = spng_decode_row(context, decoded.data(), decoded.size());
    if (error != 0 && !(error == SPNG_EOI && row + 1 == header.height)) {
      return RefuseDecoding(problem, ("at row " + std::to_string(row)).c_str(), error);
    }
    StoreRow(decoded.data(), header, row, map);
  }
  return true;
}

}  // namespace

bool ReadPngHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  *map = Heightmap{0, 0, nullptr, 0};
  const Context context(spng_ctx_new(0));
  if (context == nullptr) {
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "there is not enough memory to start the PNG decoder");
  }
  // Each side may be as long as the sample limit allows with the other at its
  // least; the product is checked against the limit below, before anything
  // is allocated for the image.
  constexpr auto kMaxSide = static_cast<std::uint32_t>(kMaxHeightmapSamples / kMinHeightmapSide);
  spng_set_image_limits(context.get(), kMaxSide, kMaxSide);
  spng_set_chunk_limits(context.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
  spng_set_png_buffer(context.get(), bytes, size);
  spng_ihdr header{};
  const int error = spng_get_ihdr(context.get(), &header);
  if (error != 0) return RefuseDecoding(problem, "in its header", error);
  if (const char* refused = RefusedKind(header)) {
    return Refuse(problem, HeightmapProblem::Place::kByte, 16, refused);
  }
  // The signature (8 bytes) and the header chunk (8 + 13 + 4) come first.
  if (!TakeSamples(header.width, header.height, 33, map, problem)) return false;
  if (!DecodeRows(context.get(), header, map, problem)) {
    ReleaseHeightmap(map);
    return false;
  }
  // The chunks after the image are read too, so that the last image data
  // chunk's checksum and the end of the file are checked.
  const int endError = spng_decode_chunks(context.get());
  if (endError != 0) {
    ReleaseHeightmap(map);
    return RefuseDecoding(problem, "after its image data", endError);
  }
  return true;
}
