// TIFF heightmaps, GeoTIFF among them, decoded by libtiff: the first image of
// the file, one band of integers or floats in strips or tiles; its void
// samples as GDAL's GDAL_NODATA tag says, or NaN; its spacing on the ground as
// GeoTIFF's tags say.
#include <tiffio.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "heightmap/geotiff_tags.h"
#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

// The most bytes that one strip or tile may take decoded, and that libtiff may
// take in one allocation: 1 GiB, what the samples of the largest map take as
// floats; a map of 16-bit samples fits in one strip.
constexpr std::uint64_t kMaxBlockBytes = kMaxHeightmapSamples * sizeof(float);

// A strip or tile may cover more than kMaxBlockAreaTimesImage times the
// image's own area only when it decodes to kMaxBlockBytesBeyondImage bytes
// (16 MiB) or less: a small image in one large tile is a writer's whim, a
// 2 x 2 image in a tile of 1 GiB a file made to cost its reader.
constexpr std::uint64_t kMaxBlockAreaTimesImage = 4;
constexpr std::uint64_t kMaxBlockBytesBeyondImage = std::uint64_t{16} << 20;

// The directories after the first that are looked at for further images, at
// most, and the most that the squares of their entry counts may add up to.
// libtiff takes some microseconds to read a directory, and more for many
// entries: it merges each field it does not know into its sorted list of
// fields, a time that grows as the square of the directory's entries (200
// directories of 1000 such entries take over a second). Within both bounds
// the further directories take a tenth of a second or two at most.
constexpr std::uint32_t kMaxFurtherDirectories = 16384;
constexpr std::uint64_t kMaxFurtherEntriesSquared = std::uint64_t{1} << 22;

// The name libtiff is given for the file, which some of its messages start with.
constexpr char kLibtiffName[] = "TIFF";

// ---- libtiff's process-wide state

TIFFExtendProc previousExtender = nullptr;

void ExtendTags(TIFF* tiff) {
  AddGeoTiffTags(tiff);
  if (previousExtender != nullptr) previousExtender(tiff);
}

// What libtiff keeps for the whole process, which this reader owns (nothing
// else in the program uses libtiff), set once, the first time a file is
// read: the GeoTIFF and GDAL tags added to every file opened, by a tag
// extender chained to any set before it; and no process-wide message
// handlers, whose defaults print to standard error. Each file's messages go
// to the handlers of its own open options.
void PrepareLibtiff() {
  static const bool prepared = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    previousExtender = TIFFSetTagExtender(ExtendTags);
    return true;
  }();
  static_cast<void>(prepared);
}

// ---- The file's bytes, as libtiff reads them

struct InMemoryFile {
  const unsigned char* bytes;
  std::uint64_t size;
  std::uint64_t at;  // may lie past the end, where reads get nothing
};

tmsize_t ReadBytes(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<InMemoryFile*>(handle);
  if (count <= 0 || file->at >= file->size) return 0;
  const std::uint64_t length = std::min<std::uint64_t>(count, file->size - file->at);
  std::memcpy(buffer, file->bytes + file->at, length);
  file->at += length;
  return static_cast<tmsize_t>(length);
}

// The file is opened for reading alone: libtiff never writes.
tmsize_t WriteBytes(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekBytes(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<InMemoryFile*>(handle);
  const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->at : file->size;
  file->at = base + offset;
  return file->at;
}

int CloseBytes(thandle_t) { return 0; }

toff_t SizeOfBytes(thandle_t handle) { return static_cast<InMemoryFile*>(handle)->size; }

// ---- libtiff's messages

// The first error libtiff reports on a file since the reader last forgot them
// (before each step whose failure it reports: libtiff also reports errors that
// it recovers from), which a refusal quotes: libtiff's own words, which name
// sizes, tags and places, never the file's text. Kept in place: the handler
// runs inside libtiff, where nothing may throw.
struct LibtiffErrors {
  char first[256];  // empty until libtiff reports one
};

void ForgetErrors(LibtiffErrors* errors) { errors->first[0] = '\0'; }

int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  char* first = static_cast<LibtiffErrors*>(user)->first;
  if (first[0] != '\0') return 1;
  std::vsnprintf(first, sizeof(LibtiffErrors::first), format, arguments);
  // Without the file's name (some messages start with it), the characters of
  // other lines, and the message's full stop: a cause goes on after it.
  const std::size_t named = std::strlen(kLibtiffName);
  if (std::strncmp(first, kLibtiffName, named) == 0 && std::strncmp(first + named, ": ", 2) == 0) {
    std::memmove(first, first + named + 2, std::strlen(first + named + 2) + 1);
  }
  std::size_t length = std::strlen(first);
  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(first[i]) < 0x20 ||
        static_cast<unsigned char>(first[i]) > 0x7E) {
      first[i] = '?';
    }
  }
  while (length > 0 && (first[length - 1] == '.' || first[length - 1] == ' '))
    first[--length] = '\0';
  return 1;  // handled: nothing reaches the process-wide handlers
}

// Warnings are libtiff's repairs and doubts; the image read is checked on its own.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool RefuseByLibtiff(HeightmapProblem* problem, const LibtiffErrors& errors,
                     const std::string& when) {
  std::string cause = "the TIFF decoder (libtiff) refused it " + when;
  if (errors.first[0] != '\0') cause += std::string(": ") + errors.first;
  return Refuse(problem, HeightmapProblem::Place::kFile, 0, std::move(cause));
}

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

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
bool VoidSampleOf(const NoData& noData, Sample* value) {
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
  const bool hasVoidSample = VoidSampleOf(noData, &voidSample);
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
Store StoreFor(std::uint16_t format, std::uint16_t bits) {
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
std::string SampleKindText(std::uint16_t format, std::uint16_t bits) {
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
std::uint64_t BestRatio(std::uint16_t compression) {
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
std::string CodecName(std::uint16_t compression) {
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
std::string RefusedKind(const TiffFields& fields) {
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
  if (StoreFor(fields.sampleFormat, fields.bitsPerSample) == nullptr) {
    return "a heightmap's TIFF samples are integers of 8, 16 or 32 bits or floats of 32 or 64 "
           "bits, and this one's are " +
           SampleKindText(fields.sampleFormat, fields.bitsPerSample);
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
    return "it is compressed with " + CodecName(fields.compression) +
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

// Reads the first directory's image into `image`, checked: its kind, its
// size, its blocks' sizes, and what they decode to against the file's size.
bool DescribeImage(TIFF* tiff, std::uint64_t size, TiffImage* image, HeightmapProblem* problem) {
  const std::uint64_t directoryAt = TIFFCurrentDirOffset(tiff);
  const auto refuseField = [&](std::string cause) {
    return Refuse(problem, HeightmapProblem::Place::kByte, directoryAt, std::move(cause));
  };
  const TiffFields fields = ReadFields(tiff);
  if (!CheckSampleCount(fields.width, fields.height, directoryAt, problem)) return false;
  if (std::string refused = RefusedKind(fields); !refused.empty()) {
    return refuseField(std::move(refused));
  }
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
  const char* blocks = tiled ? "tiles" : "strips";
  // A size of 0 bytes: one that overflowed, which libtiff has said.
  if (blockWidth == 0 || blockHeight == 0 || blockBytes == 0) {
    return refuseField(std::string("its ") + blocks + " have no size");
  }
  const std::uint64_t across = (fields.width + std::uint64_t{blockWidth} - 1) / blockWidth;
  const std::uint64_t down = (fields.height + std::uint64_t{blockHeight} - 1) / blockHeight;
  if (blockCount != across * down) {
    return refuseField("it has " + std::to_string(blockCount) + " " + blocks + " where its " +
                       SizeText(fields.width, fields.height) + " samples take " +
                       std::to_string(across * down));
  }
  if (blockBytes > kMaxBlockBytes) {
    return refuseField(std::string("its ") + blocks + " take " + std::to_string(blockBytes) +
                       " bytes each decoded, more than the " + std::to_string(kMaxBlockBytes) +
                       " that one may take");
  }
  // A block decodes whole, so one far larger than the image costs its whole
  // size to read a few samples. Neither side exceeds 2^32, so the areas fit 64 bits.
  const std::uint64_t blockArea = std::uint64_t{blockWidth} * blockHeight;
  const std::uint64_t imageArea = std::uint64_t{fields.width} * fields.height;
  if (blockArea > kMaxBlockAreaTimesImage * imageArea && blockBytes > kMaxBlockBytesBeyondImage) {
    return refuseField(std::string("its ") + blocks + " of " + SizeText(blockWidth, blockHeight) +
                       " samples (" + std::to_string(blockBytes) +
                       " bytes each decoded) cover more than " +
                       std::to_string(kMaxBlockAreaTimesImage) + " times its image of " +
                       SizeText(fields.width, fields.height) + " samples; " +
                       (tiled ? "a tile" : "a strip") + " may be that large only when it " +
                       "decodes to " + std::to_string(kMaxBlockBytesBeyondImage) + " bytes (" +
                       std::to_string(kMaxBlockBytesBeyondImage >> 20) + " MiB) or less");
  }
  // A tile decodes whole, its part past the image's edges too; strips hold
  // the image's rows alone. The product fits 64 bits: a block takes at most
  // 2^30 bytes, and there are fewer blocks than 2^32.
  const std::uint64_t decodedBytes =
      tiled ? std::uint64_t{blockCount} * blockBytes : fields.height * TIFFScanlineSize64(tiff);
  const std::uint64_t ratio = BestRatio(fields.compression);
  // A file whose every byte could not decode to that many is refused before
  // anything is allocated (its size against the fewest bytes that could).
  if (ratio != 0 && size < (decodedBytes + ratio - 1) / ratio) {
    const std::string how = fields.compression == COMPRESSION_NONE
                                ? " uncompressed"
                                : " decoded, at most " + std::to_string(ratio) +
                                      " times its size with " + CodecName(fields.compression);
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "its " + std::to_string(size) + " bytes cannot hold the " +
                      SizeText(fields.width, fields.height) + " samples it declares, " +
                      std::to_string(decodedBytes) + " bytes" + how);
  }
  *image =
      TiffImage{fields.width,
                fields.height,
                fields.bitsPerSample,
                StoreFor(fields.sampleFormat, fields.bitsPerSample),
                tiled,
                blockWidth,
                blockHeight,
                blockBytes,
                blockCount,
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

// ---- The spacing on the ground

// The GeoTIFF keys and their double values, as the file gives them.
struct GeoKeys {
  const std::uint16_t* directory;
  std::uint32_t directoryCount;
  const double* doubles;
  std::uint32_t doubleCount;
};

// The value of the key `id`, a short or a double; false when the file has none.
bool FindKey(const GeoKeys& keys, std::uint16_t id, double* value) {
  if (keys.directoryCount < 4) return false;
  const std::uint32_t count =
      std::min<std::uint32_t>(keys.directory[3], (keys.directoryCount - 4) / 4);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint16_t* key = keys.directory + 4 + 4 * k;
    if (key[0] != id || key[2] != 1) continue;
    if (key[1] == 0) {
      *value = key[3];
      return true;
    }
    if (key[1] == kGeoDoubleParamsTag && key[3] < keys.doubleCount) {
      *value = keys.doubles[key[3]];
      return true;
    }
    return false;
  }
  return false;
}

// An array of doubles or shorts (T) of one of the GeoTIFF tags; count 0 when absent.
template <typename T>
std::uint32_t GetArray(TIFF* tiff, ttag_t tag, const T** values) {
  assert(TIFFFieldPassCount(TIFFFieldWithTag(tiff, tag)) &&
         TIFFFieldReadCount(TIFFFieldWithTag(tiff, tag)) == TIFF_VARIABLE2);
  std::uint32_t count = 0;
  T* got = nullptr;
  if (TIFFGetField(tiff, tag, &count, &got) == 0 || got == nullptr) return 0;
  *values = got;
  return count;
}

// GeoTIFF's keys and codes (EPSG's for the units).
constexpr std::uint16_t kModelTypeKey = 1024;
constexpr std::uint16_t kRasterTypeKey = 1025;
constexpr std::uint16_t kAngularUnitsKey = 2054;
constexpr std::uint16_t kLinearUnitsKey = 3076;
constexpr std::uint16_t kLinearUnitSizeKey = 3077;  // metres a unit, when the unit is user-defined
constexpr double kProjectedModel = 1;
constexpr double kGeographicModel = 2;
constexpr double kPixelIsPoint = 2;  // else PixelIsArea (1), the default
constexpr double kDegree = 9102;
constexpr double kUserDefined = 32767;

// Metres a unit of the linear unit `code`, or 0 for one not known here.
double MetresOfUnit(double code, const GeoKeys& keys) {
  if (code == 9001) return 1;                // metre
  if (code == 9002) return 0.3048;           // foot
  if (code == 9003) return 1200.0 / 3937.0;  // US survey foot
  double size = 0;
  if (code == kUserDefined && FindKey(keys, kLinearUnitSizeKey, &size) && std::isfinite(size) &&
      size > 0) {
    return size;
  }
  return 0;
}

// Where the raster lies in the model, axis-aligned: a sample's steps along x
// (east) and along the rows (south), and the model's Y of the raster's point
// (0, J) at row J.
struct RasterPlace {
  double stepX;
  double stepY;
  double tieJ;
  double tieY;
  bool tied;  // the file says where the raster lies, not only its steps
};

// The raster's place from the pixel scale and the first tie point, or else
// from the model transformation, whose X = m0 I + m1 J + m3 and Y = m4 I +
// m5 J + m7: axis-aligned where m1 and m4 are 0, its steps m0 and -m5 (rows
// run south as Y falls), its tie the raster's (0, 0) at m7. Returns false when
// the file gives neither, or steps that are not finite and above 0; `rotated`
// when the transformation turns the raster's axes.
bool ReadRasterPlace(TIFF* tiff, RasterPlace* place, bool* rotated) {
  const double* scale = nullptr;
  const double* tiepoint = nullptr;
  const double* matrix = nullptr;
  *rotated = false;
  if (GetArray(tiff, kModelPixelScaleTag, &scale) >= 2) {
    const bool tied = GetArray(tiff, kModelTiepointTag, &tiepoint) >= 6;
    *place = RasterPlace{scale[0], scale[1], tied ? tiepoint[1] : 0, tied ? tiepoint[4] : 0, tied};
  } else if (GetArray(tiff, kModelTransformationTag, &matrix) >= 16) {
    if (matrix[1] != 0 || matrix[4] != 0) {
      *rotated = true;
      return false;
    }
    *place = RasterPlace{matrix[0], -matrix[5], 0, matrix[7], true};
  } else {
    return false;
  }
  const auto step = [](double value) { return std::isfinite(value) && value > 0; };
  return step(place->stepX) && step(place->stepY);
}

// The map's spacing from its raster's place and its GeoTIFF keys: in metres
// for a projected model in a linear unit it names (a projected model that
// names none has its unit in its coordinate system's code, which is not read
// here); in degrees for a geographic model, in degrees unless it names
// another unit, with the middle latitude from its tie, which may lie past a
// pole. Unknown otherwise, and for a raster on rotated axes.
GroundSpacing ReadSpacing(TIFF* tiff, std::uint32_t height) {
  const GroundSpacing unknown{GroundSpacing::Unit::kUnknown, 0, 0, 0, false};
  RasterPlace place{};
  bool rotated = false;
  if (!ReadRasterPlace(tiff, &place, &rotated)) {
    return rotated ? GroundSpacing{GroundSpacing::Unit::kUnknown, 0, 0, 0, true} : unknown;
  }
  GeoKeys keys{};
  keys.directoryCount = GetArray(tiff, kGeoKeyDirectoryTag, &keys.directory);
  keys.doubleCount = GetArray(tiff, kGeoDoubleParamsTag, &keys.doubles);
  double model = 0;
  if (!FindKey(keys, kModelTypeKey, &model)) return unknown;
  if (model == kProjectedModel) {
    double unit = 0;
    const double metres = FindKey(keys, kLinearUnitsKey, &unit) ? MetresOfUnit(unit, keys) : 0;
    if (metres == 0) return unknown;
    // A unit of its own may take a step out of a double's range: GroundStepsOf tells.
    return GroundSpacing{GroundSpacing::Unit::kMetres, place.stepX * metres, place.stepY * metres,
                         0, false};
  }
  double unit = kDegree;
  FindKey(keys, kAngularUnitsKey, &unit);
  if (model != kGeographicModel || unit != kDegree || !place.tied) return unknown;
  // Rows run south, stepY degrees apart, from the tie at row tieJ. The
  // raster's point (I, J) is a sample's corner in a map of areas
  // (PixelIsArea): sample j's centre lies at J = j + 1/2, and the middle
  // row's, that of row (height - 1) / 2, at height / 2. In a map of points
  // (PixelIsPoint) it is the sample's centre, the middle at (height - 1) / 2.
  double rasterType = 0;
  const bool points = FindKey(keys, kRasterTypeKey, &rasterType) && rasterType == kPixelIsPoint;
  const double middleJ = points ? (height - 1) / 2.0 : height / 2.0;
  const double latitude = place.tieY - (middleJ - place.tieJ) * place.stepY;
  if (!std::isfinite(latitude)) return unknown;
  return GroundSpacing{GroundSpacing::Unit::kDegrees, place.stepX, place.stepY, latitude, false};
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

// The unsigned number of `width` bytes (2, 4 or 8) at `at` in the file's byte order.
std::uint64_t NumberAt(const unsigned char* bytes, std::uint64_t at, int width, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value |= std::uint64_t{bytes[at + i]} << 8 * (bigEndian ? width - 1 - i : i);
  }
  return value;
}

// A directory's place in the file: the bytes that libtiff reads for it, its
// table and the values its fields hold outside it (at most UINT64_MAX), and
// where the next directory starts (0 for none).
struct DirectoryExtent {
  std::uint64_t entries;
  std::uint64_t bytes;
  std::uint64_t next;
};

// The extent of the directory at `at`, read from the file's bytes as libtiff
// lays them out; false when its table does not lie within the file.
bool ReadDirectoryExtent(TIFF* tiff, const unsigned char* bytes, std::uint64_t size,
                         std::uint64_t at, DirectoryExtent* extent) {
  // Classic: a 2-byte count, entries of 12 bytes (tag, type, a 4-byte count,
  // 4 bytes of value or its offset), a 4-byte next offset; BigTIFF doubles
  // the count, value and offset widths (8, 20, 8 and 8 bytes).
  const bool big = TIFFIsBigTIFF(tiff) != 0;
  const bool bigEndian = TIFFIsBigEndian(tiff) != 0;
  const int countWidth = big ? 8 : 2, wordWidth = big ? 8 : 4;
  const std::uint64_t entryBytes = big ? 20 : 12;
  if (at > size || size - at < static_cast<std::uint64_t>(countWidth)) return false;
  const std::uint64_t entries = NumberAt(bytes, at, countWidth, bigEndian);
  const std::uint64_t room = size - at - countWidth;
  if (entries > room / entryBytes || room - entries * entryBytes < std::uint64_t(wordWidth)) {
    return false;
  }
  std::uint64_t total = countWidth + entries * entryBytes + wordWidth;
  for (std::uint64_t e = 0; e < entries; ++e) {
    const std::uint64_t entry = at + countWidth + e * entryBytes;
    // A type other than TIFF's, BYTE (1) to IFD8 (18), has no width: libtiff
    // passes its field over.
    const std::uint64_t type = NumberAt(bytes, entry + 2, 2, bigEndian);
    if (type < TIFF_BYTE || type > TIFF_IFD8) continue;
    const auto width = static_cast<std::uint64_t>(TIFFDataWidth(static_cast<TIFFDataType>(type)));
    if (width == 0) continue;
    const std::uint64_t count = NumberAt(bytes, entry + 4, wordWidth, bigEndian);
    const std::uint64_t maxCount = std::numeric_limits<std::uint64_t>::max() / width;
    const std::uint64_t valueBytes = count > maxCount ? maxCount * width : count * width;
    if (valueBytes <= static_cast<std::uint64_t>(wordWidth)) continue;  // held in the entry
    total = valueBytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + valueBytes;
  }
  const std::uint64_t nextAt = at + countWidth + entries * entryBytes;
  *extent = DirectoryExtent{entries, total, NumberAt(bytes, nextAt, wordWidth, bigEndian)};
  return true;
}

// The images after the first: not the reduced images (overviews) or masks of
// NewSubfileType.
struct OtherImages {
  std::uint32_t count;
  bool atLeast;  // directories past those counted were not looked at
};

// Counts the images after the first directory, the current one, in the
// directories that follow it, until libtiff reads no more (a directory that
// loops back, or cannot be read) or a bound is met: kMaxFurtherDirectories
// directories, their entries' squares beyond kMaxFurtherEntriesSquared, or
// their bytes (tables and values) beyond the file's size, which a file's own
// directories, each in its own bytes, never take. The directories of a file
// made to cost its reader (thousands of them, all of them holding the same
// bytes) then go uncounted.
OtherImages CountOtherImages(TIFF* tiff, const unsigned char* bytes, std::uint64_t size) {
  OtherImages images{0, false};
  std::uint64_t looked = 0, lookedEntriesSquared = 0, lookedBytes = 0;
  DirectoryExtent extent{};
  if (!ReadDirectoryExtent(tiff, bytes, size, TIFFCurrentDirOffset(tiff), &extent)) return images;
  while (extent.next != 0) {
    DirectoryExtent next{};
    if (!ReadDirectoryExtent(tiff, bytes, size, extent.next, &next)) return images;
    // Squared only where the square fits 64 bits; more entries are over the bound alone.
    const std::uint64_t entriesSquared = next.entries > kMaxFurtherEntriesSquared
                                             ? kMaxFurtherEntriesSquared + 1
                                             : next.entries * next.entries;
    if (looked == kMaxFurtherDirectories ||
        entriesSquared > kMaxFurtherEntriesSquared - lookedEntriesSquared ||
        next.bytes > size - lookedBytes) {
      images.atLeast = true;
      return images;
    }
    if (TIFFReadDirectory(tiff) == 0) return images;
    ++looked;
    lookedEntriesSquared += entriesSquared;
    lookedBytes += next.bytes;
    extent = next;
    std::uint32_t subfileType = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfileType);
    if ((subfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0) ++images.count;
  }
  return images;
}

}  // namespace

bool ReadTiffHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                       HeightmapProblem* problem) {
  *map = Heightmap{};
  PrepareLibtiff();
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (options == nullptr) {
    return RefuseForMemory(problem, "there is not enough memory to start the TIFF decoder");
  }
  LibtiffErrors errors{};
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxBlockBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  InMemoryFile file{bytes, size, 0};
  // Read alone ("r"), without mapping ("m": the bytes are in memory already),
  // each directory's strip and tile offsets loaded when first asked for
  // ("D"): only the first image's are.
  const Tiff tiff(TIFFClientOpenExt(kLibtiffName, "rmD", &file, ReadBytes, WriteBytes, SeekBytes,
                                    CloseBytes, SizeOfBytes, nullptr, nullptr, options.get()));
  if (tiff == nullptr) return RefuseByLibtiff(problem, errors, "in its header or first directory");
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
  const GroundSpacing spacing = ReadSpacing(tiff.get(), image.height);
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
