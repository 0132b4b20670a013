// TIFF heightmaps, GeoTIFF among them, decoded by libtiff through the
// module's client (tiff_client.h): the first image of the file, one band of
// integers or floats in strips or tiles; its void samples as GDAL's
// GDAL_NODATA tag says, or NaN; its spacing on the ground as GeoTIFF's tags
// say (geotiff_spacing.h); the further images counted (tiff_directories.h).
#include <tiffio.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "heightmap/geotiff_spacing.h"
#include "heightmap/geotiff_tags.h"
#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"
#include "heightmap/tiff_client.h"
#include "heightmap/tiff_directories.h"

namespace {

// A strip or tile may cover more than kMaxBlockAreaTimesImage times the
// image's own area only when it decodes to kMaxBlockBytesBeyondImage bytes
// (16 MiB) or less: a small image in one large tile is a writer's whim, a
// 2 x 2 image in a tile of 1 GiB a file made to cost its reader.
constexpr std::uint64_t kMaxBlockAreaTimesImage = 4;
constexpr std::uint64_t kMaxBlockBytesBeyondImage = std::uint64_t{16} << 20;

// ---- libtiff's refusals

bool RefuseByLibtiff(HeightmapProblem* problem, const LibtiffErrors& errors,
                     const std::string& when) {
  std::string cause = "the TIFF decoder (libtiff) refused it " + when;
  if (errors.first[0] != '\0') cause += std::string(": ") + errors.first;
  return Refuse(problem, HeightmapProblem::Place::kFile, 0, std::move(cause));
}

// ---- The samples

// GDAL's void value, when the file gives one.
struct NoData {
  bool given;
  double value;
};

// The value that a sample of type Sample has where it is void: GDAL's number
// rounded to the type, to the nearest (ties to even, as floats round). False
// when no sample can have it: none given, NaN (NaN samples are void anyway),
// or an integer beyond the type's range.
template <typename Sample>
bool FindVoidSample(const NoData& noData, Sample* value) {
  if (!noData.given || std::isnan(noData.value)) return false;
  if constexpr (std::is_floating_point_v<Sample>) {
    *value = static_cast<Sample>(noData.value);
  } else {
    const double rounded = std::nearbyint(noData.value);
    if (!(rounded >= std::numeric_limits<Sample>::lowest() &&
          rounded <= std::numeric_limits<Sample>::max())) {
      return false;
    }
    *value = static_cast<Sample>(rounded);
  }
  return true;
}

// Stores `count` decoded samples of type Sample (in the machine's byte order)
// from `in` as heights at `out`: void where a sample is the void value or NaN,
// elsewhere rounded to the nearest float, -0 as 0. Returns `count`, or the
// index of the first sample that is no height: an infinity, or a 64-bit float
// beyond a float's range.
template <typename Sample>
std::size_t StoreSamples(const unsigned char* in, std::size_t count, const NoData& noData,
                         float* out, std::uint64_t* voidCount) {
  Sample voidSample{};
  const bool hasVoidSample = FindVoidSample(noData, &voidSample);
  for (std::size_t i = 0; i < count; ++i) {
    Sample sample;
    std::memcpy(&sample, in + i * sizeof sample, sizeof sample);
    bool isVoid = hasVoidSample && sample == voidSample;
    if constexpr (std::is_floating_point_v<Sample>) isVoid = isVoid || std::isnan(sample);
    if (isVoid) {
      out[i] = std::numeric_limits<float>::quiet_NaN();
      ++*voidCount;
      continue;
    }
    const float height = static_cast<float>(sample);
    if constexpr (std::is_floating_point_v<Sample>) {
      if (std::isinf(height)) return i;
      out[i] = height + 0.0f;  // -0 + 0 is 0; every other height stays as it is
    } else {
      out[i] = height;
    }
  }
  return count;
}

using Store = std::size_t (*)(const unsigned char*, std::size_t, const NoData&, float*,
                              std::uint64_t*);

// The store for samples of `bits` bits of the SampleFormat `format`, or null
// for a kind that is no heightmap's.
Store ChooseSampleStore(std::uint16_t format, std::uint16_t bits) {
  switch (format) {
    case SAMPLEFORMAT_UINT:
      return bits == 8    ? StoreSamples<std::uint8_t>
             : bits == 16 ? StoreSamples<std::uint16_t>
             : bits == 32 ? StoreSamples<std::uint32_t>
                          : nullptr;
    case SAMPLEFORMAT_INT:
      return bits == 8    ? StoreSamples<std::int8_t>
             : bits == 16 ? StoreSamples<std::int16_t>
             : bits == 32 ? StoreSamples<std::int32_t>
                          : nullptr;
    case SAMPLEFORMAT_IEEEFP:
      return bits == 32 ? StoreSamples<float> : bits == 64 ? StoreSamples<double> : nullptr;
    default: return nullptr;
  }
}

// "16-bit floats", for causes.
std::string DescribeSampleKind(std::uint16_t format, std::uint16_t bits) {
  const char* kind = format == SAMPLEFORMAT_UINT     ? "unsigned integers"
                     : format == SAMPLEFORMAT_INT    ? "signed integers"
                     : format == SAMPLEFORMAT_IEEEFP ? "floats"
                     : format == SAMPLEFORMAT_VOID   ? "samples of no stated kind"
                                                     : "complex numbers";
  return std::to_string(bits) + "-bit " + kind;
}

// ---- The codecs

// The most bytes that one byte of a strip or tile compressed with
// `compression` can decode to; 0 when it cannot be bounded here.
std::uint64_t BoundDecodedRatio(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    // A run of 2 to 128 copies of a byte takes 2 bytes, a count and the byte.
    case COMPRESSION_PACKBITS: return 64;
    // After a clear code, each code adds one entry to the dictionary, at most
    // one byte longer than the entry before, and a code of 12 bits names no
    // entry past 4095 (a string of 3839 bytes); libtiff takes 4861 entries
    // (to its 4096, 1023 more for old files) before the next clear. At best
    // a clear's cycle (each string one byte longer than the last, then the
    // longest again and again, in codes 9 to 12 bits wide) gives 11,298,177
    // bytes from 55,555 bits: 1627 bytes a byte.
    case COMPRESSION_LZW: return 1628;
    // Deflate makes at most 1032 bytes of a byte (a match of 258 bytes coded
    // in two bits), under both of its codes.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    // The codecs that only some builds have (JPEG, LZMA, Zstandard, WebP,
    // LERC, ...) may code a whole block of one value in a few bytes, whatever
    // its size: the sample limit and libtiff's allocation limit hold them.
    default: return 0;
  }
}

// The codec's name, for causes: libtiff's, or its number when libtiff knows none.
std::string NameCodec(std::uint16_t compression) {
  const TIFFCodec* codec = TIFFFindCODEC(compression);
  return codec != nullptr ? codec->name : "compression scheme " + std::to_string(compression);
}

// ---- The image

// The fields of the first directory that tell whether its image is a
// heightmap, as libtiff gives them (with their defaults).
struct TiffFields {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t samplesPerPixel;
  std::uint16_t extraSamples;  // how many of them are not values: alpha or others
  std::uint16_t photometric;
  std::uint16_t bitsPerSample;
  std::uint16_t sampleFormat;
  std::uint16_t orientation;
  std::uint16_t compression;
};

TiffFields ReadFields(TIFF* tiff) {
  // Every field but the size has a default, when the file gives none; libtiff
  // gives the photometric interpretation one when it reads the directory.
  TiffFields fields{};
  std::uint16_t* extra = nullptr;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &fields.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &fields.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &fields.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &fields.extraSamples, &extra);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &fields.photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &fields.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &fields.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &fields.orientation);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &fields.compression);
  return fields;
}

// The image orientations, Orientation 1 to 8 (libtiff takes no other), for causes.
constexpr const char* kOrientationNames[] = {"top left",     "top right",  "bottom right",
                                             "bottom left",  "left top",   "right top",
                                             "right bottom", "left bottom"};

// Why an image of these fields is no heightmap; empty when it is one.
std::string FindKindFault(const TiffFields& fields) {
  if (fields.samplesPerPixel != 1) {
    return "a heightmap is a TIFF of one band, and this one has " +
           std::to_string(fields.samplesPerPixel) +
           (fields.extraSamples > 0 ? ", an alpha or another extra sample beside its values" : "") +
           "; take the band of heights alone, such as the first with gdal_translate -b 1 in.tif "
           "out.tif";
  }
  if (fields.photometric == PHOTOMETRIC_PALETTE) {
    return "a heightmap is a TIFF of values, and this one's are the indices of a palette";
  }
  if (ChooseSampleStore(fields.sampleFormat, fields.bitsPerSample) == nullptr) {
    return "a heightmap's TIFF samples are integers of 8, 16 or 32 bits or floats of 32 or 64 "
           "bits, and this one's are " +
           DescribeSampleKind(fields.sampleFormat, fields.bitsPerSample);
  }
  if (fields.orientation != ORIENTATION_TOPLEFT) {
    assert(fields.orientation >= 1 && fields.orientation <= 8);
    return std::string("its rows are stored from the ") +
           kOrientationNames[fields.orientation - 1] + " (Orientation " +
           std::to_string(fields.orientation) +
           "); a heightmap's TIFF is stored from the top left (Orientation 1), its first row the "
           "north";
  }
  if (!TIFFIsCODECConfigured(fields.compression)) {
    return "it is compressed with " + NameCodec(fields.compression) +
           ", which this build of the program cannot decode";
  }
  return "";
}

// What the first directory says of the image, as it is read: a strip is a
// block as wide as the image.
struct TiffImage {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t bitsPerSample;
  Store store;
  bool tiled;
  std::uint32_t blockWidth;
  std::uint32_t blockHeight;
  std::uint64_t blockBytes;  // a whole block, decoded
  std::uint32_t blockCount;
  bool lossy;  // compressed with JPEG, whose decoded samples only approximate those written
};

// How the first directory's image is cut into blocks, as libtiff gives it:
// tiles, or strips (blocks as wide as the image).
struct BlockLayout {
  bool tiled;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t bytes;  // a whole block, decoded
  std::uint32_t count;
};

BlockLayout ReadBlockLayout(TIFF* tiff, const TiffFields& fields) {
  const bool tiled = TIFFIsTiled(tiff) != 0;
  std::uint32_t blockWidth = fields.width, blockHeight = fields.height;
  std::uint64_t blockBytes = 0;
  std::uint32_t blockCount = 0;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blockHeight);
    blockBytes = TIFFTileSize64(tiff);
    blockCount = TIFFNumberOfTiles(tiff);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &blockHeight);
    blockHeight = std::min(blockHeight, fields.height);
    blockBytes = TIFFStripSize64(tiff);
    blockCount = TIFFNumberOfStrips(tiff);
  }
  return BlockLayout{tiled, blockWidth, blockHeight, blockBytes, blockCount};
}

// Why blocks of `layout` do not tile the image of `fields`, or would cost
// too much to decode; empty when they tile it at a cost within the limits.
std::string FindBlockFault(const TiffFields& fields, const BlockLayout& layout) {
  const bool tiled = layout.tiled;
  const std::uint32_t blockWidth = layout.width, blockHeight = layout.height;
  const std::uint64_t blockBytes = layout.bytes;
  const std::uint32_t blockCount = layout.count;
  const char* blocks = tiled ? "tiles" : "strips";
  // A size of 0 bytes: one that overflowed, which libtiff has said.
  if (blockWidth == 0 || blockHeight == 0 || blockBytes == 0) {
    return std::string("its ") + blocks + " have no size";
  }
  const std::uint64_t across = (fields.width + std::uint64_t{blockWidth} - 1) / blockWidth;
  const std::uint64_t down = (fields.height + std::uint64_t{blockHeight} - 1) / blockHeight;
  if (blockCount != across * down) {
    return "it has " + std::to_string(blockCount) + " " + blocks + " where its " +
           FormatSize(fields.width, fields.height) + " samples take " +
           std::to_string(across * down);
  }
  if (blockBytes > kMaxTiffBlockBytes) {
    return std::string("its ") + blocks + " take " + std::to_string(blockBytes) +
           " bytes each decoded, more than the " + std::to_string(kMaxTiffBlockBytes) +
           " that one may take";
  }
  // A block decodes whole, so one far larger than the image costs its whole
  // size to read a few samples. Neither side exceeds 2^32, so the areas fit 64 bits.
  const std::uint64_t blockArea = std::uint64_t{blockWidth} * blockHeight;
  const std::uint64_t imageArea = std::uint64_t{fields.width} * fields.height;
  if (blockArea > kMaxBlockAreaTimesImage * imageArea && blockBytes > kMaxBlockBytesBeyondImage) {
    return std::string("its ") + blocks + " of " + FormatSize(blockWidth, blockHeight) +
           " samples (" + std::to_string(blockBytes) + " bytes each decoded) cover more than " +
           std::to_string(kMaxBlockAreaTimesImage) + " times its image of " +
           FormatSize(fields.width, fields.height) + " samples; " + (tiled ? "a tile" : "a strip") +
           " may be that large only when it " + "decodes to " +
           std::to_string(kMaxBlockBytesBeyondImage) + " bytes (" +
           std::to_string(kMaxBlockBytesBeyondImage >> 20) + " MiB) or less";
  }
  return "";
}

// Reads the first directory's image into `image`, checked: its kind, its
// size, its blocks' sizes, and what they decode to against the file's size.
bool DescribeImage(TIFF* tiff, std::uint64_t size, TiffImage* image, HeightmapProblem* problem) {
  const std::uint64_t directoryAt = TIFFCurrentDirOffset(tiff);
  const auto refuseField = [&](std::string cause) {
    return Refuse(problem, HeightmapProblem::Place::kByte, directoryAt, std::move(cause));
  };
  const TiffFields fields = ReadFields(tiff);
  if (!CheckSampleCount(fields.width, fields.height, directoryAt, problem)) return false;
  if (std::string refused = FindKindFault(fields); !refused.empty()) {
    return refuseField(std::move(refused));
  }
  const BlockLayout blocks = ReadBlockLayout(tiff, fields);
  if (std::string refused = FindBlockFault(fields, blocks); !refused.empty()) {
    return refuseField(std::move(refused));
  }
  // A tile decodes whole, its part past the image's edges too; strips hold
  // the image's rows alone. The product fits 64 bits: a block takes at most
  // 2^30 bytes, and there are fewer blocks than 2^32.
  const std::uint64_t decodedBytes = blocks.tiled ? std::uint64_t{blocks.count} * blocks.bytes
                                                  : fields.height * TIFFScanlineSize64(tiff);
  const std::uint64_t ratio = BoundDecodedRatio(fields.compression);
  // A file whose every byte could not decode to that many is refused before
  // anything is allocated (its size against the fewest bytes that could).
  if (ratio != 0 && size < (decodedBytes + ratio - 1) / ratio) {
    const std::string how = fields.compression == COMPRESSION_NONE
                                ? " uncompressed"
                                : " decoded, at most " + std::to_string(ratio) +
                                      " times its size with " + NameCodec(fields.compression);
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "its " + std::to_string(size) + " bytes cannot hold the " +
                      FormatSize(fields.width, fields.height) + " samples it declares, " +
                      std::to_string(decodedBytes) + " bytes" + how);
  }
  *image =
      TiffImage{fields.width,
                fields.height,
                fields.bitsPerSample,
                ChooseSampleStore(fields.sampleFormat, fields.bitsPerSample),
                blocks.tiled,
                blocks.width,
                blocks.height,
                blocks.bytes,
                blocks.count,
                fields.compression == COMPRESSION_JPEG || fields.compression == COMPRESSION_OJPEG};
  return true;
}

// Checks that each block's bytes lie within the file.
bool CheckBlocks(TIFF* tiff, const TiffImage& image, std::uint64_t size, LibtiffErrors* errors,
                 HeightmapProblem* problem) {
  const char* block = image.tiled ? "tile " : "strip ";
  ForgetErrors(errors);
  for (std::uint32_t i = 0; i < image.blockCount; ++i) {
    int offsetError = 0, countError = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &offsetError);
    const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, i, &countError);
    if (offsetError != 0 || countError != 0) {
      return RefuseByLibtiff(
          problem, *errors,
          std::string("in the offsets of its ") + (image.tiled ? "tiles" : "strips"));
    }
    if (count == 0) {
      return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                    block + std::to_string(i) + " has no bytes");
    }
    if (offset > size || count > size - offset) {
      return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                    block + std::to_string(i) + "'s " + std::to_string(count) + " bytes at byte " +
                        std::to_string(offset) + " run past the end of the file's " +
                        std::to_string(size) + " bytes");
    }
  }
  return true;
}

// Reads the GDAL_NODATA tag, when there is one: std::errc() when it is none or a
// number, invalid_argument when it is no number, result_out_of_range when it is
// one beyond a 64-bit float's range or so near 0 that it would be taken as 0.
std::errc ReadNoData(TIFF* tiff, NoData* noData) {
  assert(!TIFFFieldPassCount(TIFFFieldWithTag(tiff, kGdalNoDataTag)));
  *noData = NoData{false, 0};
  const char* text = nullptr;
  if (TIFFGetField(tiff, kGdalNoDataTag, &text) == 0 || text == nullptr) return std::errc();
  const char* first = text;
  const char* last = text + std::strlen(text);
  while (first != last && *first == ' ') ++first;
  while (last != first && last[-1] == ' ') --last;
  const auto [end, error] = std::from_chars(first, last, noData->value);
  noData->given = true;
  if (first == last || end != last) return std::errc::invalid_argument;
  return error;
}

// ---- Reading

// Decodes every block into `map`, whose samples are taken, through `block`
// (image.blockBytes).
bool DecodeBlocks(TIFF* tiff, const TiffImage& image, const NoData& noData, unsigned char* block,
                  LibtiffErrors* errors, Heightmap* map, HeightmapProblem* problem) {
  const std::size_t sampleBytes = image.bitsPerSample / 8;
  const std::size_t blockRowBytes = std::size_t{image.blockWidth} * sampleBytes;
  for (std::uint32_t top = 0; top < image.height; top += image.blockHeight) {
    const std::uint32_t rows = std::min(image.blockHeight, image.height - top);
    for (std::uint32_t left = 0; left < image.width; left += image.blockWidth) {
      const std::uint32_t columns = std::min(image.blockWidth, image.width - left);
      // A tile decodes whole; a strip, the last one too, decodes its rows.
      const auto expected =
          static_cast<tmsize_t>(image.tiled ? image.blockBytes : rows * blockRowBytes);
      const std::uint32_t index =
          image.tiled ? TIFFComputeTile(tiff, left, top, 0, 0) : TIFFComputeStrip(tiff, top, 0);
      ForgetErrors(errors);
      const tmsize_t decoded = image.tiled ? TIFFReadEncodedTile(tiff, index, block, expected)
                                           : TIFFReadEncodedStrip(tiff, index, block, expected);
      if (decoded != expected) {
        return RefuseByLibtiff(problem, *errors,
                               (image.tiled ? "in tile " : "in strip ") + std::to_string(index));
      }
      for (std::uint32_t row = 0; row < rows; ++row) {
        float* out = map->samples + std::size_t{top + row} * image.width + left;
        const std::size_t stored =
            image.store(block + row * blockRowBytes, columns, noData, out, &map->voidCount);
        if (stored != columns) {
          return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                        "its sample at row " + std::to_string(top + row) + ", column " +
                            std::to_string(left + stored) +
                            (image.bitsPerSample == 32
                                 ? " (from 0) is infinite"
                                 : " (from 0) is infinite or beyond the range of a 32-bit float"));
        }
      }
    }
  }
  return true;
}

}  // namespace

bool ReadTiffHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                       HeightmapProblem* problem) {
  *map = Heightmap{};
  InMemoryTiff file{bytes, size, 0};
  LibtiffErrors errors{};
  Tiff tiff;
  switch (OpenTiff(&file, &errors, &tiff)) {
    case TiffOpening::kOpened: break;
    case TiffOpening::kNoMemory:
      return RefuseForMemory(problem, "there is not enough memory to start the TIFF decoder");
    case TiffOpening::kRefused:
      return RefuseByLibtiff(problem, errors, "in its header or first directory");
  }
  TiffImage image{};
  NoData noData{};
  if (!DescribeImage(tiff.get(), size, &image, problem) ||
      !CheckBlocks(tiff.get(), image, size, &errors, problem)) {
    return false;
  }
  if (const std::errc noDataError = ReadNoData(tiff.get(), &noData); noDataError != std::errc()) {
    return Refuse(problem, HeightmapProblem::Place::kByte, TIFFCurrentDirOffset(tiff.get()),
                  noDataError == std::errc::result_out_of_range
                      ? "its GDAL_NODATA tag, the value of its void samples, is a number out of "
                        "the range of a 64-bit float (beyond about 1.8e308, or so near 0 that it "
                        "reads as 0)"
                      : "its GDAL_NODATA tag, the value of its void samples, is not a number");
  }
  const GroundSpacing spacing = ReadGeoTiffSpacing(tiff.get(), image.height);
  const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[image.blockBytes]);
  if (block == nullptr) {
    return RefuseForMemory(problem, "there is not enough memory to decode it (" +
                                        std::to_string(image.blockBytes) + " bytes)");
  }
  if (!TakeSamples(image.width, image.height, TIFFCurrentDirOffset(tiff.get()), map, problem)) {
    return false;
  }
  if (!DecodeBlocks(tiff.get(), image, noData, block.get(), &errors, map, problem)) {
    ReleaseHeightmap(map);
    return false;
  }
  map->spacing = spacing;
  map->lossy = image.lossy;
  const OtherImages otherImages = CountOtherImages(tiff.get(), bytes, size);
  map->otherImages = otherImages.count;
  map->otherImagesAtLeast = otherImages.atLeast;
  return true;
}
