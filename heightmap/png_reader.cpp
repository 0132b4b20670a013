// PNG heightmaps, decoded by libspng: greyscale of 8 or 16 bits, with an
// optional alpha channel whose 0 marks a void sample; without one, a tRNS
// chunk's grey value (PNG's transparent samples) marks them.
#include <spng.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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
  std::string cause =
      std::string("the PNG decoder (libspng) refused it ") + when + ": " + spng_strerror(error);
  // The decoder's own memory, not the file, when it could not have it.
  return error == SPNG_EMEM ? RefuseForMemory(problem, std::move(cause))
                            : Refuse(problem, HeightmapProblem::Place::kFile, 0, std::move(cause));
}

// Why a PNG of this kind is no heightmap, or null when it is one.
const char* FindKindFault(const spng_ihdr& header) {
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return header.bit_depth == 8 || header.bit_depth == 16
                 ? nullptr
                 : "a heightmap is a greyscale PNG of 8 or 16 bits a sample, and this one has "
                   "fewer; save it as 16-bit greyscale";
    case SPNG_COLOR_TYPE_INDEXED:
      return "a heightmap is a greyscale PNG, and this one has a palette; save its heights as "
             "16-bit greyscale";
    default:
      return "a heightmap is a greyscale PNG, and this one is in colour; save its heights as "
             "16-bit greyscale";
  }
}

// Whether each grey sample comes with its alpha.
bool HasAlpha(const spng_ihdr& header) {
  return header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
}

// The void grey value of a PNG without a tRNS chunk (or with alpha): none, for
// it is beyond every sample.
constexpr std::uint32_t kNoVoidGrey = 0x10000;

// Turns `width` decoded samples of type Sample (8 or 16 bits, in the
// machine's byte order, each followed by its alpha when kAlpha) into floats:
// void where the alpha is 0, or, without alpha, where the sample is `voidGrey`.
// Widens `range` to the valid ones.
template <typename Sample, bool kAlpha>
void StoreSamples(const unsigned char* decoded, std::uint32_t width, std::uint32_t voidGrey,
                  float* out, std::uint64_t* voidCount, HeightRange* range) {
  constexpr std::size_t kChannels = kAlpha ? 2 : 1;
  if (!kAlpha && voidGrey == kNoVoidGrey) {
    // No sample can be void: one plain loop, its lowest and highest taken as
    // whole numbers, which the compiler does several at a time.
    // The lowest and highest are kept as signed numbers, less half the
    // sample's range, which every vector unit compares at once.
    using Signed = std::make_signed_t<Sample>;
    constexpr Sample kHalf = Sample{1} << (8 * sizeof(Sample) - 1);
    Signed lowest = std::numeric_limits<Signed>::max(),
           highest = std::numeric_limits<Signed>::min();
    for (std::uint32_t i = 0; i < width; ++i) {
      Sample sample;
      std::memcpy(&sample, decoded + i * sizeof sample, sizeof sample);
      out[i] = static_cast<float>(sample);
      const auto shifted = static_cast<Signed>(static_cast<Sample>(sample ^ kHalf));
      lowest = shifted < lowest ? shifted : lowest;
      highest = shifted > highest ? shifted : highest;
    }
    range->lowest = std::fmin(range->lowest, static_cast<float>(lowest + kHalf));
    range->highest = std::fmax(range->highest, static_cast<float>(highest + kHalf));
    return;
  }
  for (std::uint32_t i = 0; i < width; ++i) {
    Sample pixel[kChannels];
    std::memcpy(pixel, decoded + i * sizeof pixel, sizeof pixel);
    if (kAlpha ? pixel[kChannels - 1] == 0 : pixel[0] == voidGrey) {
      out[i] = std::numeric_limits<float>::quiet_NaN();
      ++*voidCount;
    } else {
      const float height = static_cast<float>(pixel[0]);
      out[i] = height;
      range->lowest = height < range->lowest ? height : range->lowest;
      range->highest = height > range->highest ? height : range->highest;
    }
  }
}

// Turns one decoded row (libspng's SPNG_FMT_PNG) into the map's row `row`.
void StoreRow(const unsigned char* decoded, const spng_ihdr& header, std::uint32_t voidGrey,
              std::uint32_t row, Heightmap* map) {
  using Store = void (*)(const unsigned char*, std::uint32_t, std::uint32_t, float*, std::uint64_t*,
                         HeightRange*);
  const Store store = header.bit_depth == 8
                          ? (HasAlpha(header) ? StoreSamples<std::uint8_t, true>
                                              : StoreSamples<std::uint8_t, false>)
                          : (HasAlpha(header) ? StoreSamples<std::uint16_t, true>
                                              : StoreSamples<std::uint16_t, false>);
  store(decoded, map->width, voidGrey, map->samples + std::size_t{row} * map->width,
        &map->voidCount, &map->validRange);
}

// Decodes the image into `map`, whose samples are taken: row by row when it
// is not interlaced, else whole into a buffer of its own first.
bool DecodeRows(spng_ctx* context, const spng_ihdr& header, std::uint32_t voidGrey, Heightmap* map,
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
    return RefuseForMemory(problem, "there is not enough memory to decode it (" +
                                        std::to_string(bufferBytes) + " bytes)");
  }
  if (header.interlace_method != SPNG_INTERLACE_NONE) {
    error = spng_decode_image(context, decoded.data(), decoded.size(), SPNG_FMT_PNG, 0);
    if (error != 0) return RefuseDecoding(problem, "in its image data", error);
    for (std::uint32_t row = 0; row < header.height; ++row) {
      StoreRow(decoded.data() + std::size_t{row} * rowBytes, header, voidGrey, row, map);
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
    StoreRow(decoded.data(), header, voidGrey, row, map);
  }
  return true;
}

}  // namespace

bool ReadPngHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  *map = Heightmap{};
  const Context context(spng_ctx_new(0));
  if (context == nullptr) {
    return RefuseForMemory(problem, "there is not enough memory to start the PNG decoder");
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
  if (const char* refused = FindKindFault(header)) {
    return Refuse(problem, HeightmapProblem::Place::kByte, 16, refused);
  }
  // The signature (8 bytes) and the header chunk (8 + 13 + 4) come first.
  constexpr std::uint64_t kHeaderEnd = 33;
  if (!CheckSampleCount(header.width, header.height, kHeaderEnd, problem)) return false;
  // Deflate makes at most 1032 bytes of each byte (a match of 258 bytes coded
  // in two bits), and the image data inflates to its rows, each a filter byte
  // and its samples (an interlaced image's passes take more): a file whose
  // every byte could not inflate to that many is refused before anything is
  // allocated. With at most 2^28 samples of at most 4 bytes, the rows take
  // less than 2^31 bytes; the file's size times 1032 fits 64 bits too.
  constexpr std::uint64_t kMaxDeflateRatio = 1032;
  const std::uint64_t sampleBytes = (HasAlpha(header) ? 2 : 1) * (header.bit_depth / 8);
  const std::uint64_t filteredBytes = header.height * (1 + header.width * sampleBytes);
  if (std::uint64_t{size} * kMaxDeflateRatio < filteredBytes) {
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "its " + std::to_string(size) + " bytes cannot hold the " +
                      FormatSize(header.width, header.height) + " samples it declares");
  }
  std::uint32_t voidGrey = kNoVoidGrey;
  if (!HasAlpha(header)) {
    spng_trns transparent{};
    const int trnsError = spng_get_trns(context.get(), &transparent);
    if (trnsError == 0) {
      voidGrey = transparent.gray;
    } else if (trnsError != SPNG_ECHUNKAVAIL) {
      return RefuseDecoding(problem, "before its image data", trnsError);
    }
  }
  if (!TakeSamples(header.width, header.height, kHeaderEnd, map, problem)) return false;
  if (!DecodeRows(context.get(), header, voidGrey, map, problem)) {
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
