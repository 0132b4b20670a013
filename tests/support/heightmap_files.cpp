/*
 * Makes small height maps by formula and encodes them in memory as PNG, PGM, ASCII grid, HGT, raw,
 * NPY or TIFF files. EncodeMap picks the encoder by format: PNG goes through libspng, TIFF through
 * libtiff over a growing string, and the rest are written byte by byte here. A void sample is NaN
 * in a map, and each format that can hold voids writes it with a marker of its own. A further
 * group of functions patches bytes already encoded, giving files whose headers or directories
 * differ from what was encoded. Failures are thrown as exceptions.
 */
#include "support/heightmap_files.h"

#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "frontend/run/map_samples.h"
#include "heightmap/geotiff_tags.h"

namespace {

// Fills the map row by row, calling `shape` with each sample's place as fractions of the sides: in
// a map 9 wide, column 4 is at 4 / 8 = 0.5. Both sides must be at least 2, as a side of 1 would
// divide 0 by 0.
TestMap MakeMap(std::uint32_t width, std::uint32_t height, float (*shape)(double, double)) {
  TestMap map{width, height, std::vector<float>(std::size_t{width} * height)};
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      // Positions from 0 to 1 across and down.
      map.samples[std::size_t{j} * width + i] = shape(i / (width - 1.0), j / (height - 1.0));
    }
  }
  return map;
}

// Whole numbers of 16 bits, unsigned or (in .hgt) signed.
std::uint16_t TruncateToSample16(float sample) { return static_cast<std::uint16_t>(sample); }

// Lets a unique_ptr own the context, so that it is freed on the paths that throw as well.
struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// A greyscale PNG's transparent grey value: none.
constexpr int kNoTransparentGrey = -1;

// Encodes the image's rows (samples in the machine's byte order), with a tRNS
// chunk of the grey value `transparentGrey` unless it is kNoTransparentGrey.
std::string EncodePngRows(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                          const std::vector<unsigned char>& image, bool interlaced,
                          int transparentGrey) {
  std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  // Makes the encoder collect the file in a buffer of its own, which spng_get_png_buffer hands
  // over below; it has to be set before encoding starts.
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  const auto interlace =
      static_cast<std::uint8_t>(interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE);
  spng_ihdr header{width,
                   height,
                   static_cast<std::uint8_t>(bitDepth),
                   static_cast<std::uint8_t>(colourType),
                   0,
                   0,
                   interlace};
  spng_set_ihdr(context.get(), &header);
  // PNG requires a palette for indexed colour. One entry is enough here, since the only indexed
  // images come from EncodePlainPng, whose pixels are all index 0.
  if (colourType == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte palette{};
    palette.n_entries = 1;
    spng_set_plte(context.get(), &palette);
  }
  if (transparentGrey != kNoTransparentGrey) {
    spng_trns transparent{};
    transparent.gray = static_cast<std::uint16_t>(transparentGrey);
    spng_set_trns(context.get(), &transparent);
  }
  // SPNG_FMT_PNG means that the samples are laid out as the header describes them. Finalizing adds
  // the end chunk, which the buffer needs before it can be fetched.
  int error = spng_encode_image(context.get(), image.data(), image.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
  if (error != 0) throw std::runtime_error(spng_strerror(error));
  std::size_t size = 0;
  // From here the buffer belongs to the caller and was allocated with malloc, so it is copied into
  // the string and released with free.
  void* bytes = spng_get_png_buffer(context.get(), &size, &error);
  if (bytes == nullptr) throw std::runtime_error(spng_strerror(error));
  std::string png(static_cast<const char*>(bytes), size);
  std::free(bytes);
  return png;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. `0u - (crc & 1)` is all
// ones when the lowest bit is set and 0 otherwise, so the polynomial is mixed in only when a 1 is
// shifted out.
std::uint32_t ComputeCrc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Overwrites four bytes in place, highest first: 300 becomes 00 00 01 2C. The string must already
// reach to `at + 4`, as it is not grown.
void PutBigEndian32(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The map as a .npy file of the type `descr`, in C order or Fortran order (column by column).
std::string EncodeNpyMap(const TestMap& map, const char* descr, bool fortranOrder, int major) {
  // A run is one row in C order and one column in Fortran order. A map 2 wide and 3 high gives
  // three runs of 2 values in C order, and two runs of 3 in Fortran order.
  std::vector<double> values;
  const std::uint32_t runs = fortranOrder ? map.width : map.height;
  const std::uint32_t runLength = fortranOrder ? map.height : map.width;
  for (std::uint32_t run = 0; run < runs; ++run) {
    for (std::uint32_t i = 0; i < runLength; ++i) {
      const std::uint32_t row = fortranOrder ? i : run;
      const std::uint32_t column = fortranOrder ? run : i;
      values.push_back(map.samples[std::size_t{row} * map.width + column]);
    }
  }
  // The shape is rows first in either order; only 'fortran_order' tells a reader how the values
  // that follow are arranged.
  const std::string dictionary = std::string("{'descr': '") + descr +
                                 "', 'fortran_order': " + (fortranOrder ? "True" : "False") +
                                 ", 'shape': (" + std::to_string(map.height) + ", " +
                                 std::to_string(map.width) + "), }";
  return EncodeNpy(dictionary, EncodeNpyData(descr, values), major);
}

// A file in memory, as libtiff writes it: written past its end, it grows.
struct TiffBuffer {
  std::string bytes;
  // Where the next read or write starts. A seek may leave it past the end without changing
  // `bytes`.
  std::size_t at;
};

// Gives what is left when more is asked for, and 0 at or past the end, so the position never moves
// beyond the data by reading.
tmsize_t ReadTiffBuffer(thandle_t handle, void* data, tmsize_t count) {
  auto* file = static_cast<TiffBuffer*>(handle);
  if (file->at >= file->bytes.size()) return 0;
  const std::size_t length =
      std::min(static_cast<std::size_t>(count), file->bytes.size() - file->at);
  std::memcpy(data, file->bytes.data() + file->at, length);
  file->at += length;
  return static_cast<tmsize_t>(length);
}

// Growing fills any gap left by a seek with zeros: 2 bytes written at 10 into a file of 4 make it
// 12 long, with bytes 4 to 9 zero.
tmsize_t WriteTiffBuffer(thandle_t handle, void* data, tmsize_t count) {
  auto* file = static_cast<TiffBuffer*>(handle);
  const auto length = static_cast<std::size_t>(count);
  if (file->bytes.size() < file->at + length) file->bytes.resize(file->at + length);
  std::memcpy(&file->bytes[file->at], data, length);
  file->at += length;
  return count;
}

// The offset is unsigned, so a step backwards arrives as a huge number and the sum wraps round to
// the right place: from 10, a step of -4 ends at 6.
toff_t SeekTiffBuffer(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<TiffBuffer*>(handle);
  const std::size_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? file->at
                                                : file->bytes.size();
  file->at = base + static_cast<std::size_t>(offset);
  return file->at;
}

// There is nothing to close: EncodeTiff owns the buffer and still reads its bytes after libtiff
// has let go of it.
int CloseTiffBuffer(thandle_t) { return 0; }

toff_t SizeOfTiffBuffer(thandle_t handle) { return static_cast<TiffBuffer*>(handle)->bytes.size(); }

// Appends the bytes of `value` converted to `Sample`, just as they lie in memory.
template <typename Sample>
void AppendSample(double value, std::vector<unsigned char>* out) {
  if constexpr (std::is_integral_v<Sample>) {
    // Converting a number outside an integer type's range is undefined, so it is refused first.
    // The test is written as a negation because NaN fails both comparisons and must be refused
    // too.
    if (!(value >= std::numeric_limits<Sample>::lowest() &&
          value <= std::numeric_limits<Sample>::max())) {
      throw std::invalid_argument("a height beyond the range of the TIFF's samples");
    }
  }
  const auto sample = static_cast<Sample>(value);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&sample);
  out->insert(out->end(), bytes, bytes + sizeof sample);
}

// Appends `value` as a sample of the layout's kind, in the machine's byte order;
// false for a kind the map's heights do not fit.
bool AppendLayoutSample(const TiffLayout& layout, double value, std::vector<unsigned char>* out) {
  // Joins kind and width in one number, with libtiff's codes 1 for unsigned, 2 for signed and 3
  // for floating point: signed samples of 16 bits give 2 * 100 + 16 = 216.
  switch (layout.sampleFormat * 100 + layout.bitsPerSample) {
    case 108: AppendSample<std::uint8_t>(value, out); return true;
    case 116: AppendSample<std::uint16_t>(value, out); return true;
    case 132: AppendSample<std::uint32_t>(value, out); return true;
    case 208: AppendSample<std::int8_t>(value, out); return true;
    case 216: AppendSample<std::int16_t>(value, out); return true;
    case 232: AppendSample<std::int32_t>(value, out); return true;
    case 332: AppendSample<float>(value, out); return true;
    case 364: AppendSample<double>(value, out); return true;
    default: return false;
  }
}

// The image's rows as the layout's samples (`rowBytes` a row), void samples as
// the GDAL_NODATA number or NaN.
std::vector<unsigned char> EncodeTiffRows(const TestMap& map, const TiffLayout& layout,
                                          std::size_t rowBytes) {
  const bool voids = std::any_of(map.samples.begin(), map.samples.end(),
                                 [](float sample) { return std::isnan(sample); });
  // Floating-point samples can hold NaN itself, so only integer samples depend on a number to
  // stand for voids.
  if (voids && layout.noData.empty() && layout.sampleFormat != SAMPLEFORMAT_IEEEFP) {
    throw std::runtime_error("integer TIFF samples need a GDAL_NODATA number for their voids");
  }
  // The text is parsed only when the map has voids, so a map without any can be written with a
  // GDAL_NODATA that is not a number.
  const double voidValue = voids && !layout.noData.empty() ? std::stod(layout.noData) : NAN;
  std::vector<unsigned char> rows;
  for (const float sample : map.samples) {
    for (std::uint16_t channel = 0; channel < layout.samplesPerPixel; ++channel) {
      // The height goes into the first channel; any further channels are 0, in void pixels too.
      const double value = channel > 0 ? 0 : std::isnan(sample) ? voidValue : sample;
      // For a kind that cannot carry the heights, the whole image becomes zeros of the size
      // libtiff expects, so that a file with such a layout can still be written.
      if (!AppendLayoutSample(layout, value, &rows)) {
        return std::vector<unsigned char>(rowBytes * map.height, 0);
      }
    }
  }
  // The strips and tiles are cut from these rows by offsets in `rowBytes`, so a differing total
  // would make those copies read the wrong places.
  if (rows.size() != rowBytes * map.height) throw std::runtime_error("TIFF rows of another size");
  return rows;
}

// For the libtiff calls that return 1 on success; `what` completes the message, as in "libtiff
// could not write its width".
void Check(int status, const char* what) {
  if (status != 1) throw std::runtime_error(std::string("libtiff could not write ") + what);
}

// Writes the map as the current directory of `tiff`, with `subfileType` as its NewSubfileType.
void WriteTiffImage(TIFF* tiff, const TestMap& map, const TiffLayout& layout,
                    std::uint32_t subfileType) {
  // The fields come before the pixels, because libtiff works out the sizes of rows, strips and
  // tiles from them.
  if (subfileType != 0) Check(TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, subfileType), "its type");
  Check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, map.width), "its width");
  Check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, map.height), "its height");
  Check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel), "its samples");
  Check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample), "its bits");
  Check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat), "its sample format");
  Check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric), "its photometric");
  Check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "its planar config");
  Check(TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation), "its orientation");
  Check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression), "its compression");
  // The predictor's field belongs to the codecs that support one, so libtiff accepts it only after
  // such a compression has been set.
  if (layout.predictor != PREDICTOR_NONE) {
    Check(TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor), "its predictor");
  }
  if (layout.extraSamples > 0) {
    const std::vector<std::uint16_t> kinds(layout.extraSamples, EXTRASAMPLE_UNSPECIFIED);
    Check(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, layout.extraSamples, kinds.data()),
          "its extra samples");
  }
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    // One entry for each sample value, the same for red, green and blue. The factor 257 stretches
    // 8-bit values over the 16 bits of a colour map: 255 * 257 = 65535.
    std::vector<std::uint16_t> grey(std::size_t{1} << layout.bitsPerSample);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint16_t>(i * 257);
    Check(TIFFSetField(tiff, TIFFTAG_COLORMAP, grey.data(), grey.data(), grey.data()),
          "its colour map");
  }
  if (!layout.noData.empty()) {
    Check(TIFFSetField(tiff, kGdalNoDataTag, layout.noData.c_str()), "its GDAL_NODATA");
  }
  // An empty array leaves its tag out of the file. The count is cast because TIFFSetField is
  // variadic: the argument is passed in its own type, and a std::size_t would not be converted to
  // the 32 bits expected.
  const auto setArray = [&](ttag_t tag, const auto& values) {
    if (values.empty()) return;
    Check(TIFFSetField(tiff, tag, static_cast<std::uint32_t>(values.size()), values.data()),
          "a GeoTIFF tag");
  };
  setArray(kModelPixelScaleTag, layout.pixelScale);
  setArray(kModelTiepointTag, layout.tiepoint);
  setArray(kModelTransformationTag, layout.transformation);
  setArray(kGeoKeyDirectoryTag, layout.geoKeys);
  setArray(kGeoDoubleParamsTag, layout.geoDoubles);
  if (layout.tiled) {
    Check(TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSide), "its tile width");
    Check(TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSide), "its tile length");
  } else {
    Check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip), "its rows per strip");
  }
  // Counts all channels of a row: 3 pixels of 2 channels with 16 bits each take 12 bytes.
  const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize64(tiff));
  // libtiff swaps and predicts the bytes it is given in place: each is written once.
  std::vector<unsigned char> rows = EncodeTiffRows(map, layout, rowBytes);
  if (!layout.tiled) {
    for (std::uint32_t top = 0; top < map.height; top += layout.rowsPerStrip) {
      // The last strip holds only the rows that remain: 10 rows at 4 per strip go out as 4, 4 and
      // 2. `rowsPerStrip` must be above 0, or the loop would not advance.
      const std::uint32_t count = std::min(layout.rowsPerStrip, map.height - top);
      if (TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0), &rows[top * rowBytes],
                                static_cast<tmsize_t>(count * rowBytes)) < 0) {
        throw std::runtime_error("libtiff could not write a strip");
      }
    }
  } else {
    const std::size_t pixelBytes = rowBytes / map.width;
    const std::size_t tileRowBytes = layout.tileSide * pixelBytes;
    for (std::uint32_t top = 0; top < map.height; top += layout.tileSide) {
      for (std::uint32_t left = 0; left < map.width; left += layout.tileSide) {
        // A tile is written at full size even where it reaches past the image, and the part
        // outside stays zero. With a width of 20 and tiles of 16, the second tile across has 4
        // columns of the map and 12 of zeros.
        std::vector<unsigned char> tile(tileRowBytes * layout.tileSide, 0);
        const std::uint32_t across = std::min(layout.tileSide, map.width - left);
        for (std::uint32_t row = top; row < std::min(top + layout.tileSide, map.height); ++row) {
          // Copies one row's share of the tile. Rows in the tile are `tileRowBytes` apart, but
          // those in the image are `rowBytes` apart.
          std::memcpy(&tile[(row - top) * tileRowBytes], &rows[row * rowBytes + left * pixelBytes],
                      across * pixelBytes);
        }
        if (TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, 0), tile.data(),
                                 static_cast<tmsize_t>(tile.size())) < 0) {
          throw std::runtime_error("libtiff could not write a tile");
        }
      }
    }
  }
  // Ends this image and leaves `tiff` ready for the fields of another, which is how EncodeTiff
  // puts several images in one file.
  Check(TIFFWriteDirectory(tiff), "its directory");
}

// Reads the lower byte first on any machine. The casts to unsigned char matter where char is
// signed: a byte 0xFF would otherwise count as -1 and set all the higher bits.
std::uint16_t ReadUint16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Writes the low 16 bits, lower byte first, and drops the rest, so a value of 32 bits takes two
// calls.
void Put16(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

// Rises from 0 in the first corner to 1000 at the end of the first row, 300 at the start of the
// last row and 1300 in the far corner. As the two slopes differ, swapped rows and columns show.
// Heights are rounded so that integer formats hold them exactly.
TestMap RampMap(std::uint32_t width, std::uint32_t height) {
  return MakeMap(width, height, [](double x, double z) {
    return static_cast<float>(std::round(1000 * x + 300 * z));
  });
}

// Falls evenly from the middle to 0 at a distance of 0.5, and fmax keeps the corners beyond that
// at 0. In a 9 x 9 map, column 6 of the middle row is 0.25 away and so 500 high. The full 1000
// appears only when both sides are odd, with a sample exactly in the middle.
TestMap ConeMap(std::uint32_t width, std::uint32_t height) {
  return MakeMap(width, height, [](double x, double z) {
    const double distance = std::hypot(x - 0.5, z - 0.5);
    return static_cast<float>(std::round(std::fmax(0.0, 2000 * (0.5 - distance))));
  });
}

// Flat at 0 but for one sample a quarter of the way across and down, at column 2 and row 2 of a 9
// x 9 map. Its height is the greatest that a signed 16-bit sample can hold.
TestMap SpikeMap(std::uint32_t width, std::uint32_t height) {
  TestMap map{width, height, std::vector<float>(std::size_t{width} * height, 0.0f)};
  map.samples[std::size_t{height / 4} * width + width / 4] = 32767;
  return map;
}

// Makes up to 2 x 2 samples void, starting at the middle: rows and columns 4 and 5 of a 9 x 9 map.
// The extra bounds in the loops clip the hole in maps too small for it.
TestMap WithHole(TestMap map) {
  const std::uint32_t i = map.width / 2;
  const std::uint32_t j = map.height / 2;
  for (std::uint32_t row = j; row < j + 2 && row < map.height; ++row) {
    for (std::uint32_t column = i; column < i + 2 && column < map.width; ++column) {
      map.samples[std::size_t{row} * map.width + column] = NAN;
    }
  }
  return map;
}

// Scales heights of up to 32767 down to at most 254, as 32767 / 129 rounds to 254. That leaves 255
// free for the formats that mark voids with it. Voids stay NaN.
TestMap InEightBits(TestMap map) {
  for (float& sample : map.samples) sample = std::round(sample / 129);
  return map;
}

// The result points into the samples of `map` and does not own them, so `map` must outlive it and
// must not be resized meanwhile.
Heightmap AsHeightmap(TestMap& map) {
  std::uint64_t voids = 0;
  for (const float sample : map.samples) voids += std::isnan(sample) ? 1 : 0;
  return Heightmap{map.width, map.height, map.samples.data(), voids, {}, 0, false, false};
}

std::uint32_t BuildGridOverMap(std::uint32_t cols, std::uint32_t rows, const Heightmap& map,
                               double scale, const RowHeightsReader* reader) {
  // FillVoids is given a copy of the samples, so the caller's map keeps its voids and can be used
  // again.
  std::vector<float> samples(map.samples, map.samples + std::size_t{map.width} * map.height);
  Heightmap filled = map;
  filled.samples = samples.data();
  if (!FillVoids(&filled)) throw std::bad_alloc();
  return BuildGridOver(cols, rows, LendMapSamples(filled), scale, reader);
}

// The formats left out, PGM, raw and NPY of integers, are written with no marker for a void. The
// last comparison takes in kTiffU8 and every enumerator declared after it, so the order of the
// enumeration matters here.
bool FormatHoldsVoids(MapFormat format) {
  return format == MapFormat::kPng16 || format == MapFormat::kPng8 ||
         format == MapFormat::kPng16Grey || format == MapFormat::kPng8Grey ||
         format == MapFormat::kAsciiGrid || format == MapFormat::kHgt ||
         format == MapFormat::kNpyF4 || format == MapFormat::kNpyF8Big ||
         format == MapFormat::kNpyFortran || format == MapFormat::kNpyVersion2 ||
         format >= MapFormat::kTiffU8;
}

// The names differ in more than the format: one TIFF name ends in capitals and another has no
// extension at all. With no default in the switch, a compiler that checks enumerations can point
// out a format that lacks a name.
const char* NameMapFile(MapFormat format) {
  switch (format) {
    case MapFormat::kPng16: return "map16.png";
    case MapFormat::kPng8: return "map8.png";
    case MapFormat::kPng16Grey: return "grey16.png";
    case MapFormat::kPng8Grey: return "grey8.png";
    case MapFormat::kPgmBinary: return "map5.pgm";
    case MapFormat::kPgmPlain: return "map2.pgm";
    case MapFormat::kAsciiGrid: return "map.asc";
    case MapFormat::kHgt: return "N32W097.hgt";
    case MapFormat::kRaw: return "map.r16";
    case MapFormat::kNpyF4: return "f4.npy";
    case MapFormat::kNpyF8Big: return "f8_big.npy";
    case MapFormat::kNpyU2: return "u2.npy";
    case MapFormat::kNpyI2Big: return "i2_big.npy";
    case MapFormat::kNpyI8: return "i8.npy";
    case MapFormat::kNpyFortran: return "fortran.npy";
    case MapFormat::kNpyVersion2: return "version2.npy";
    case MapFormat::kTiffU8: return "u8.tif";
    case MapFormat::kTiffI16: return "i16.tif";
    case MapFormat::kTiffU16: return "u16.tiff";
    case MapFormat::kTiffI32: return "i32.tif";
    case MapFormat::kTiffU32: return "u32.TIF";
    case MapFormat::kTiffF32: return "f32.tif";
    case MapFormat::kTiffF64: return "f64";
  }
  return "";
}

// Which codecs libtiff has depends on how it was built, so a test can ask before it writes with
// one.
bool LibtiffHasCodec(std::uint16_t compression) { return TIFFIsCODECConfigured(compression) != 0; }

// Starts from the default layout and sets only what differs, so a changed default reaches each
// format that does not set that field. Between them the formats cover both byte orders, strips and
// tiles, and classic TIFF and BigTIFF.
TiffLayout LayOutTiffFormat(MapFormat format) {
  TiffLayout layout;
  switch (format) {
    case MapFormat::kTiffU8:
      layout.bitsPerSample = 8;
      // No height may equal the number for voids, or it would be read as one; InEightBits keeps
      // heights to 254 for this reason.
      layout.noData = "255";
      break;
    case MapFormat::kTiffI16:
      layout.sampleFormat = SAMPLEFORMAT_INT;
      layout.compression = COMPRESSION_PACKBITS;
      layout.bigEndian = true;
      layout.noData = "-32768";
      break;
    case MapFormat::kTiffU16:
      layout.compression = COMPRESSION_LZW;
      layout.predictor = PREDICTOR_HORIZONTAL;
      layout.tiled = true;
      layout.noData = "65535";
      break;
    case MapFormat::kTiffI32:
      layout.sampleFormat = SAMPLEFORMAT_INT;
      layout.bitsPerSample = 32;
      layout.compression = COMPRESSION_ADOBE_DEFLATE;
      layout.predictor = PREDICTOR_HORIZONTAL;
      layout.tiled = true;
      layout.bigEndian = true;
      layout.bigTiff = true;
      layout.noData = "-99999";
      break;
    case MapFormat::kTiffU32:
      layout.bitsPerSample = 32;
      layout.compression = COMPRESSION_DEFLATE;
      layout.bigTiff = true;
      layout.noData = "4294967295";
      break;
    // libtiff 4.5 writes the floating-point predictor's bytes wrongly in a
    // big-endian file (swapped twice), so the floats that it predicts are little-endian.
    case MapFormat::kTiffF32:
      // No GDAL_NODATA number is set, so EncodeTiffRows leaves voids as NaN.
      layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
      layout.bitsPerSample = 32;
      layout.compression = COMPRESSION_LZW;
      layout.bigEndian = true;
      break;
    case MapFormat::kTiffF64:
      layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
      layout.bitsPerSample = 64;
      layout.compression = COMPRESSION_ADOBE_DEFLATE;
      layout.predictor = PREDICTOR_FLOATINGPOINT;
      layout.tiled = true;
      layout.bigTiff = true;
      // The lowest finite value of a 32-bit float, written with enough digits for a double to hold
      // it exactly.
      layout.noData = "-3.4028234663852886e+38";
      break;
    default: throw std::invalid_argument("not a TIFF format");
  }
  return layout;
}

// Everything is written through the callbacks above into `file`, which is declared before `tiff`
// so that it is still there when an exception closes the TIFF.
std::string EncodeTiff(const TestMap& map, const TiffLayout& layout) {
  TiffBuffer file{"", 0};
  const std::string mode =
      std::string("w") + (layout.bigEndian ? "b" : "l") + (layout.bigTiff ? "8" : "");
  // libtiff's warnings (the older Deflate code is written on purpose) are not shown.
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  // Returning 1 tells libtiff that the warning has been dealt with, so its global handler is not
  // called either.
  TIFFOpenOptionsSetWarningHandlerExtR(
      options.get(), [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpenExt("test.tif", mode.c_str(), &file, ReadTiffBuffer, WriteTiffBuffer,
                        SeekTiffBuffer, CloseTiffBuffer, SizeOfTiffBuffer, nullptr, nullptr,
                        options.get()),
      TIFFClose);
  if (tiff == nullptr) throw std::runtime_error("libtiff could not start a TIFF");
  // The GeoTIFF and GDAL_NODATA tags have to be made known to this TIFF before WriteTiffImage sets
  // them, as libtiff refuses tags it does not know.
  if (AddGeoTiffTags(tiff.get()) != 0) throw std::runtime_error("libtiff took no GeoTIFF tags");
  WriteTiffImage(tiff.get(), map, layout, 0);
  // Further images are 2 x 2 zeros of 8 bits that follow the map's own, told apart by their
  // NewSubfileType.
  TiffLayout further;
  further.bitsPerSample = 8;
  for (const std::uint32_t type : layout.furtherImages) {
    WriteTiffImage(tiff.get(), TestMap{2, 2, {0, 0, 0, 0}}, further, type);
  }
  // Closing lets libtiff write out whatever it still holds, so the bytes are complete only after
  // this.
  tiff.reset();
  return file.bytes;
}

// The length 4 is given because the literal contains a zero byte, which would otherwise end it;
// '*' is the 42. Big-endian files and BigTIFF start differently and are refused.
std::uint32_t FirstTiffDirectoryAt(const std::string& tiff) {
  // The header: "II", 42, the first directory's offset.
  if (tiff.compare(0, 4, std::string("II*\0", 4)) != 0) {
    throw std::invalid_argument("not a classic little-endian TIFF");
  }
  return ReadUint16At(tiff, 4) | std::uint32_t{ReadUint16At(tiff, 6)} << 16;
}

// Changes one number in the first directory and leaves the pixels and all other fields alone, so
// the file can claim something that its data does not bear out.
std::string WithTiffField(std::string tiff, std::uint16_t tag, std::uint32_t value) {
  // A directory is a count of entries, each 12 bytes: tag, type (3 SHORT,
  // 4 LONG), count, and a value of 4 bytes or less in place.
  constexpr std::uint16_t kShort = 3, kLong = 4;
  const std::size_t directory = FirstTiffDirectoryAt(tiff);
  for (std::uint16_t i = 0; i < ReadUint16At(tiff, directory); ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (ReadUint16At(tiff, entry) != tag) continue;
    // A SHORT cannot hold more than 65535, so its entry becomes a LONG for a greater value. 70000
    // is stored as the halves 0x1170 and 1.
    const std::uint16_t type = value > 0xFFFF ? kLong : ReadUint16At(tiff, entry + 2);
    if ((type != kShort && type != kLong) || ReadUint16At(tiff, entry + 4) != 1) {
      throw std::invalid_argument("not a field of one SHORT or LONG");
    }
    Put16(&tiff, entry + 2, type);
    Put16(&tiff, entry + 8, value & 0xFFFF);
    // A SHORT fills only the first two of the four value bytes, and the other two are cleared.
    Put16(&tiff, entry + 10, type == kLong ? value >> 16 : 0);
    return tiff;
  }
  throw std::invalid_argument("no such field in the first directory");
}

// Appends a chain of directories that all point at one block of zeros. Each adds only its own
// entries to the file, though a reader that loads the block for every directory handles
// `valueBytes` each time. `valueBytes` must be above 4, since TIFF keeps shorter values inside the
// entry itself.
std::string WithDirectoriesSharingAValue(std::string tiff, std::uint32_t directories,
                                         std::uint32_t valueBytes, std::uint32_t unknownFields) {
  constexpr std::uint16_t kShort = 3, kAscii = 2, kLong = 4;
  const std::size_t first = FirstTiffDirectoryAt(tiff);
  // The next directory's offset follows the count and the entries. It must be 0 here, because the
  // new chain is hooked in at this place and would cut off a directory already linked.
  const std::size_t firstNextAt = first + 2 + 12 * std::size_t{ReadUint16At(tiff, first)};
  if (ReadUint16At(tiff, firstNextAt) != 0 || ReadUint16At(tiff, firstNextAt + 2) != 0) {
    throw std::invalid_argument("not a TIFF of one directory");
  }
  const auto put32 = [](std::string* bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
  };
  tiff.resize(tiff.size() + tiff.size() % 2, '\0');  // each offset even
  const auto valueAt = static_cast<std::uint32_t>(tiff.size());
  tiff.append(valueBytes + valueBytes % 2, '\0');
  // Each directory: a count, its entries in the order of their tags, the next
  // directory's offset (0 after the last).
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // A 2 x 2 image of 8-bit grey, uncompressed, in one strip of 4 bytes. The strip starts at the
  // shared block too, so its pixels are the block's first zeros; tag 270, the image description,
  // spans the whole block.
  std::vector<Entry> entries = {
      {256, kShort, 1, 2},      {257, kShort, 1, 2}, {258, kShort, 1, 8},
      {259, kShort, 1, 1},      {262, kShort, 1, 1}, {270, kAscii, valueBytes, valueAt},
      {273, kLong, 1, valueAt}, {278, kShort, 1, 2}, {279, kLong, 1, 4}};
  for (std::uint32_t f = 0; f < unknownFields; ++f) {
    // Tags from 40000 up keep the entries in rising order after 279. A tag has 16 bits, so there
    // is room for 25536 of these before the numbers wrap.
    entries.push_back(Entry{static_cast<std::uint16_t>(40000 + f), kShort, 1, 0});
  }
  const std::size_t directoryBytes = 2 + 12 * entries.size() + 4;
  // Links the existing directory to the first new one, which starts at the present end of the
  // file. `directories` must therefore be at least 1.
  put32(&tiff, firstNextAt, static_cast<std::uint32_t>(tiff.size()));
  for (std::uint32_t d = 0; d < directories; ++d) {
    const std::size_t at = tiff.size();
    tiff.append(directoryBytes, '\0');
    Put16(&tiff, at, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const std::size_t entry = at + 2 + 12 * e;
      Put16(&tiff, entry, entries[e].tag);
      Put16(&tiff, entry + 2, entries[e].type);
      put32(&tiff, entry + 4, entries[e].count);
      // Written as 32 bits even for a SHORT: in little-endian order its two bytes come first,
      // where a reader looks for them, and zeros follow.
      put32(&tiff, entry + 8, entries[e].value);
    }
    const bool last = d + 1 == directories;
    // Directories lie back to back, so the next starts where this one ends. With no unknown fields
    // each takes 2 + 12 * 9 + 4 = 114 bytes, an even number, which keeps the offsets even.
    put32(&tiff, at + directoryBytes - 4,
          last ? 0 : static_cast<std::uint32_t>(at + directoryBytes));
  }
  return tiff;
}

// Only formats that FormatHoldsVoids accepts may be given a map with voids, because the others
// convert each sample straight to an integer, which is undefined for NaN.
std::string EncodeMap(const TestMap& map, MapFormat format) {
  const std::size_t count = map.samples.size();
  std::ostringstream out;
  switch (format) {
    case MapFormat::kPng16:
    case MapFormat::kPng8: {
      // Greyscale with alpha, alpha 0 on void samples; 8-bit samples keep their low byte.
      const bool wide = format == MapFormat::kPng16;
      std::vector<unsigned char> image;
      for (const float sample : map.samples) {
        const std::uint16_t pair[2] = {
            std::isnan(sample) ? std::uint16_t{0} : TruncateToSample16(sample),
            std::isnan(sample) ? std::uint16_t{0} : std::uint16_t{0xFFFF}};
        for (const std::uint16_t value : pair) {
          if (wide) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
            image.insert(image.end(), bytes, bytes + 2);
          } else {
            // A height above 255 loses its upper byte, so 300 would become 44; InEightBits brings
            // a map into range first. The alpha 0xFFFF becomes 0xFF.
            image.push_back(static_cast<unsigned char>(value));
          }
        }
      }
      return EncodePngRows(map.width, map.height, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, wide ? 16 : 8,
                           image, false, kNoTransparentGrey);
    }
    case MapFormat::kPng16Grey:
    case MapFormat::kPng8Grey: {
      // Greyscale alone; void samples take the greatest value, the tRNS chunk's.
      const bool wide = format == MapFormat::kPng16Grey;
      // A real height of this value would be read as void, so heights must stay below it.
      const std::uint16_t transparent = wide ? 0xFFFF : 0xFF;
      std::vector<unsigned char> image;
      for (const float sample : map.samples) {
        const std::uint16_t value = std::isnan(sample) ? transparent : TruncateToSample16(sample);
        if (wide) {
          const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
          image.insert(image.end(), bytes, bytes + 2);
        } else {
          image.push_back(static_cast<unsigned char>(value));
        }
      }
      return EncodePngRows(map.width, map.height, SPNG_COLOR_TYPE_GRAYSCALE, wide ? 16 : 8, image,
                           false, transparent);
    }
    case MapFormat::kPgmBinary:
      out << "P5\n# a test map\n" << map.width << ' ' << map.height << "\n65535\n";
      for (const float sample : map.samples) {
        // PGM stores samples of more than 8 bits with the higher byte first.
        out << static_cast<char>(TruncateToSample16(sample) >> 8)
            << static_cast<char>(TruncateToSample16(sample));
      }
      return out.str();
    case MapFormat::kPgmPlain:
      out << "P2\n" << map.width << ' ' << map.height << "\n# comment\n65535\n";
      for (std::size_t i = 0; i < count; ++i) {
        // Breaks the line after every 7 values whatever the width, so a reader has to count values
        // rather than lines.
        out << TruncateToSample16(map.samples[i]) << ((i + 1) % 7 == 0 ? '\n' : ' ');
      }
      return out.str();
    case MapFormat::kAsciiGrid:
      // Keywords in mixed case, rows wrapped at 5 values, voids as NODATA_value.
      out << "NCOLS " << map.width << "\nnrows " << map.height
          << "\nxllcorner -97.5\nYLLCORNER 32.25e0\ncellsize 0.0002777\nNODATA_value -9999\n";
      for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(map.samples[i])) {
          out << "-9999";
        } else {
          // The ending makes a whole number look like a decimal one. Heights must be whole and
          // below 1000000, since from there the stream's default precision of 6 digits switches to
          // an exponent.
          out << map.samples[i] << ".0";
        }
        out << ((i + 1) % 5 == 0 ? "\r\n" : " ");
      }
      return out.str();
    case MapFormat::kHgt:
      for (const float sample : map.samples) {
        // HGT marks a void with -32768. The value goes out higher byte first, made unsigned before
        // the shift so that negative heights split into plain bytes.
        const auto value =
            std::isnan(sample) ? std::int16_t{-32768} : static_cast<std::int16_t>(sample);
        out << static_cast<char>(static_cast<std::uint16_t>(value) >> 8)
            << static_cast<char>(value);
      }
      return out.str();
    case MapFormat::kRaw:
      for (const float sample : map.samples) {
        // Lower byte first and no header: the file says nothing of its width or height, so a
        // reader has to be told or work them out.
        out << static_cast<char>(TruncateToSample16(sample))
            << static_cast<char>(TruncateToSample16(sample) >> 8);
      }
      return out.str();
    case MapFormat::kNpyF4: return EncodeNpyMap(map, "<f4", false, 1);
    case MapFormat::kNpyF8Big: return EncodeNpyMap(map, ">f8", false, 1);
    case MapFormat::kNpyU2: return EncodeNpyMap(map, "<u2", false, 1);
    case MapFormat::kNpyI2Big: return EncodeNpyMap(map, ">i2", false, 1);
    case MapFormat::kNpyI8: return EncodeNpyMap(map, "<i8", false, 1);
    case MapFormat::kNpyFortran: return EncodeNpyMap(map, "<f4", true, 1);
    case MapFormat::kNpyVersion2: return EncodeNpyMap(map, "<f8", false, 2);
    // All remaining formats are taken for TIFF; LayOutTiffFormat throws for one that is not.
    default: return EncodeTiff(map, LayOutTiffFormat(format));
  }
  return "";
}

// `descr` is a byte order, a kind and a size in bytes, as in "<f4"; any order but '>' is written
// lower byte first. Each value is first turned into a bit pattern of 64 bits, from which the
// wanted bytes are then picked.
std::string EncodeNpyData(const std::string& descr, const std::vector<double>& values) {
  const bool bigEndian = descr[0] == '>';
  const char kind = descr[1];
  const int bytes = std::stoi(descr.substr(2));
  std::string data;
  for (const double value : values) {
    std::uint64_t bits = 0;
    if (kind == 'f' && bytes == 4) {
      const float single = static_cast<float>(value);
      std::uint32_t singleBits = 0;
      std::memcpy(&singleBits, &single, sizeof single);
      bits = singleBits;
    } else if (kind == 'f') {
      // Copies all 8 bytes of the double, so 'f' works with the sizes 4 and 8 only.
      std::memcpy(&bits, &value, sizeof value);
    } else if (kind == 'i') {
      // Going through a signed type keeps negative numbers right at any size: -2 ends in the bytes
      // FF FE, which are just what a 2-byte integer needs.
      bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
      bits = static_cast<std::uint64_t>(value);
    }
    for (int i = 0; i < bytes; ++i) {
      // The shift picks one byte at a time, from the top for big-endian: a 2-byte value is shifted
      // by 8, then by 0. The multiplication binds tighter than the shift.
      data += static_cast<char>(bits >> 8 * (bigEndian ? bytes - 1 - i : i));
    }
  }
  return data;
}

std::string EncodeNpy(const std::string& dictionary, const std::string& data, int major,
                      std::size_t headerBytes) {
  // The signature, the version, the header's length: 2 bytes in version 1.0, else 4.
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  std::string start = std::string("\x93NUMPY") + static_cast<char>(major) + '\0';
  // Spaces to the length asked, or until the data starts at a multiple of 64.
  std::string header = dictionary;
  // `headerBytes` includes the closing newline. It must leave room for the dictionary, which
  // resize would otherwise cut short.
  if (headerBytes != 0) {
    header.resize(headerBytes - 1, ' ');
  } else {
    while ((8 + lengthBytes + header.size() + 1) % 64 != 0) header += ' ';
  }
  // The newline was counted in the padding above. In version 1, a dictionary of 60 characters gets
  // 57 spaces, and 10 + 60 + 57 + 1 = 128 puts the data at a multiple of 64.
  header += '\n';
  // The length is stored lower byte first. The 2 bytes of version 1 can state a header of at most
  // 65535 bytes.
  for (std::size_t i = 0; i < lengthBytes; ++i) start += static_cast<char>(header.size() >> 8 * i);
  return start + header + data;
}

// An image of zeros in any colour type and bit depth of PNG, for tests that care about the header
// rather than the heights.
std::string EncodePlainPng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                           bool interlaced) {
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  // Rows end on whole bytes, so the bits are rounded up: 3 pixels of 1 bit take (3 + 7) / 8 = 1
  // byte.
  const std::size_t rowBytes = (std::size_t{width} * channels * bitDepth + 7) / 8;
  return EncodePngRows(width, height, colourType, bitDepth,
                       std::vector<unsigned char>(rowBytes * height, 0), interlaced,
                       kNoTransparentGrey);
}

// Greyscale with nothing to mark a void, so the map must have none. The depth is to be 8 or 16, as
// each sample is stored as one whole byte or two.
std::string EncodeGreyPng(const TestMap& map, int bitDepth, bool interlaced) {
  std::vector<unsigned char> image;
  for (const float sample : map.samples) {
    const std::uint16_t value = TruncateToSample16(sample);
    if (bitDepth == 16) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
      image.insert(image.end(), bytes, bytes + 2);
    } else {
      image.push_back(static_cast<unsigned char>(value));
    }
  }
  return EncodePngRows(map.width, map.height, SPNG_COLOR_TYPE_GRAYSCALE, bitDepth, image,
                       interlaced, kNoTransparentGrey);
}

// Changes the size that the header states while the compressed pixels stay as they were, so the
// two no longer agree unless the size is the same.
std::string WithPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  // The signature (8 bytes), then the header chunk: length, "IHDR", width,
  // height, five one-byte fields, and the checksum of its type and data.
  PutBigEndian32(&png, 16, width);
  PutBigEndian32(&png, 20, height);
  // The checksum comes last because it covers the two numbers just written: 17 bytes from offset
  // 12, the 4 of the type and 13 of data. It is stored right after them, at 29.
  PutBigEndian32(&png, 29,
                 ComputeCrc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  return png;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a failed write to light while it can still be thrown; the destructor
  // would swallow it. A file that could not be opened fails this test as well.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}
