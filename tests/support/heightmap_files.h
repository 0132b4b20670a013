#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "heightmap/heightmap.h"

// Small heightmaps that the tests make, and their files in every format.

// A map as the tests see it: samples row by row from the north, NaN for void.
struct TestMap {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<float> samples;
};

// The shapes: a ramp rising east and south, a cone peaking at the middle, a
// single spike near the north-west quarter on flat land at 0. Every height is
// a whole number from 0 to 32767, which every format holds.
TestMap RampMap(std::uint32_t width, std::uint32_t height);
TestMap ConeMap(std::uint32_t width, std::uint32_t height);
TestMap SpikeMap(std::uint32_t width, std::uint32_t height);

// `map` with a void hole of 2 x 2 samples just south-east of its middle.
TestMap WithHole(TestMap map);

// `map` with its heights brought down to 0 to 255, whole numbers, for 8-bit files.
TestMap InEightBits(TestMap map);

// The map as the program's readers give it: a Heightmap viewing `map`'s samples.
Heightmap AsHeightmap(TestMap& map);

// Builds the grid of `cols` x `rows` points over `map` as the run does, its
// void samples filled first (in a copy), each row's heights handed to `reader`
// when it is not null; returns as BuildGridOver does.
std::uint32_t BuildGridOverMap(std::uint32_t cols, std::uint32_t rows, const Heightmap& map,
                               double scale, const RowHeightsReader* reader = nullptr);

// The file formats, and each one's file for a map. PGM and raw files cannot
// hold a void sample; .hgt needs a 1201 x 1201 or 3601 x 3601 map, raw a square one.
// kPng16 and kPng8 are greyscale with alpha (alpha 0 on void samples); kPng16Grey
// and kPng8Grey greyscale alone, their void samples at the grey value of their tRNS
// chunk (65535, 255), which no other sample of theirs may have. The .npy files are
// of version 1.0 in C order but where named, of the type named (F4 '<f4', F8Big '>f8',
// U2 '<u2', I2Big '>i2', I8 '<i8', Fortran '<f4', Version2 '<f8'); the float ones hold voids.
// The TIFFs hold one sample type each, and between them every layout that
// LayOutTiffFormat gives: strips and tiles, each compression and predictor, both
// byte orders, classic and BigTIFF; their void samples NaN or the value of a
// GDAL_NODATA tag. kTiffU8 holds 0 to 254 alone.
enum class MapFormat {
  kPng16,
  kPng8,
  kPng16Grey,
  kPng8Grey,
  kPgmBinary,
  kPgmPlain,
  kAsciiGrid,
  kHgt,
  kRaw,
  kNpyF4,
  kNpyF8Big,
  kNpyU2,
  kNpyI2Big,
  kNpyI8,
  kNpyFortran,
  kNpyVersion2,
  kTiffU8,
  kTiffI16,
  kTiffU16,
  kTiffI32,
  kTiffU32,
  kTiffF32,
  kTiffF64
};
std::string EncodeMap(const TestMap& map, MapFormat format);
// A name with the extension that tells the format (the content tells PNG and PGM).
const char* NameMapFile(MapFormat format);
bool FormatHoldsVoids(MapFormat format);

// `values`, each converted from double, as the data of a .npy array of the type
// `descr` as its header names it: '<' or '>' (or '|' for one byte), then 'i', 'u' or
// 'f', then the size in bytes, such as "<f4".
std::string EncodeNpyData(const std::string& descr, const std::vector<double>& values);

// A .npy file of version `major`.0 whose header holds `dictionary` as it stands,
// padded with spaces to a '\n' so that `data` starts at a multiple of 64 bytes, or,
// when `headerBytes` is not 0, to a header of that many bytes.
std::string EncodeNpy(const std::string& dictionary, const std::string& data, int major = 1,
                      std::size_t headerBytes = 0);

// How EncodeTiff lays out a TIFF, with libtiff's own writer, and what it says
// beside its samples (the numbers are libtiff's tiff.h codes).
struct TiffLayout {
  std::uint16_t sampleFormat = 1;  // unsigned integers (1), signed (2) or floats (3)
  std::uint16_t bitsPerSample = 16;
  std::uint16_t compression = 1;  // none 1, LZW 5, JPEG 7, Deflate 8 or 32946, PackBits 32773
  std::uint16_t predictor = 1;    // none (1), differences (2), floating point (3); LZW and Deflate
  bool tiled = false;             // tiles of tileSide x tileSide, or strips of rowsPerStrip rows
  std::uint32_t tileSide = 16;
  std::uint32_t rowsPerStrip = 5;
  bool bigEndian = false;
  bool bigTiff = false;
  // The GDAL_NODATA tag's text, none when empty: the void samples are written as
  // its number, or as NaN without it.
  std::string noData;
  std::uint16_t samplesPerPixel = 1;  // a pixel's first sample the map's, the others 0
  std::uint16_t extraSamples = 0;     // how many of them are extra (ExtraSamples: unspecified)
  std::uint16_t photometric = 1;      // min-is-black (1); a palette (3) gets a grey colour map
  std::uint16_t orientation = 1;
  // GeoTIFF's tags, each written when not empty.
  std::vector<double> pixelScale;
  std::vector<double> tiepoint;
  std::vector<double> transformation;  // ModelTransformationTag: 16 values, row by row
  std::vector<std::uint16_t> geoKeys;
  std::vector<double> geoDoubles;
  // A directory after the first for each NewSubfileType here: a 2 x 2 image of zeros.
  std::vector<std::uint32_t> furtherImages;
};

// Whether this build's libtiff has the codec of the Compression code `compression`.
bool LibtiffHasCodec(std::uint16_t compression);

// The layout of a TIFF format's files.
TiffLayout LayOutTiffFormat(MapFormat format);

// `map` as a TIFF laid out as `layout` says; samples of a kind that the map's
// heights do not fit (1 bit, 16-bit floats) are written as zeros.
std::string EncodeTiff(const TestMap& map, const TiffLayout& layout);

// Where the first directory of `tiff`, a classic little-endian TIFF, starts.
std::uint32_t FirstTiffDirectoryAt(const std::string& tiff);

// `tiff`, a classic little-endian TIFF, with the value of the field `tag` of its
// first directory replaced by `value` (a SHORT or LONG field of one value; LONG
// when `value` needs it).
std::string WithTiffField(std::string tiff, std::uint16_t tag, std::uint32_t value);

// `tiff`, a classic little-endian TIFF of one directory, followed by `directories`
// more, each a 2 x 2 image of 8-bit zeros whose ImageDescription, `valueBytes`
// zeros, lies in the same bytes of the file for all of them (and holds their
// samples too): directories that a file's size does not bound. Each has
// `unknownFields` fields more, of tags 40000 on that libtiff does not know.
std::string WithDirectoriesSharingAValue(std::string tiff, std::uint32_t directories,
                                         std::uint32_t valueBytes, std::uint32_t unknownFields = 0);

// A PNG of `width` x `height` zero samples, of the colour type and bit depth
// given as in the PNG header (0 greyscale, 2 colour, 3 palette, 4 greyscale
// with alpha), interlaced (Adam7) when asked.
std::string EncodePlainPng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                           bool interlaced = false);

// A greyscale PNG of `map` (whole numbers from 0 to 2^bitDepth - 1, no void),
// 8 or 16 bits, without alpha and without a tRNS chunk: a PNG that has no void
// sample, as most elevation models are saved. Interlaced (Adam7) when asked.
std::string EncodeGreyPng(const TestMap& map, int bitDepth, bool interlaced = false);

// `png` with its header's width and height replaced, the header's checksum made anew.
std::string WithPngSize(std::string png, std::uint32_t width, std::uint32_t height);

// Writes `bytes` to the file `path`, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);
