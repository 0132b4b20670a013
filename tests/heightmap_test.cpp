// The heightmap readers: the same small maps in every format give the same
// samples, grid heights and node bounds; every bad file is refused with its place and cause.
#include "heightmap/heightmap.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "grid/grid.h"
#include "support/heightmap_files.h"

namespace {

// The samples of the map decoded from `bytes`, its voids those of `voided`
// and filled (as the fill's own test checks), or a failure with the problem.
::testing::AssertionResult DecodesTo(const std::string& bytes, const char* name,
                                     const TestMap& voided) {
  TestMap expected = voided;
  Heightmap filled = AsHeightmap(expected);
  const std::uint64_t expectedVoids = filled.voidCount;
  if (expectedVoids != 0 && !FillVoids(&filled)) {
    return ::testing::AssertionFailure() << "out of memory";
  }
  Heightmap map;
  HeightmapProblem problem;
  if (!DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name,
                       &map, &problem)) {
    return ::testing::AssertionFailure() << "refused: " << problem.cause;
  }
  TestMap decoded{map.width, map.height, {map.samples, map.samples + expected.samples.size()}};
  const std::uint64_t voids = map.voidCount;
  const bool lossy = map.lossy;
  ReleaseHeightmap(&map);
  if (lossy) return ::testing::AssertionFailure() << "said to be lossy";
  if (decoded.width != expected.width || decoded.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << decoded.width << " x " << decoded.height;
  }
  for (std::size_t i = 0; i < expected.samples.size(); ++i) {
    const float want = expected.samples[i];
    const float got = decoded.samples[i];
    // -0 and 0 differ here: a map holds no -0.
    if (want != got || std::signbit(want) != std::signbit(got)) {
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << got << ", expected " << want;
    }
  }
  if (voids != expectedVoids) return ::testing::AssertionFailure() << voids << " voids counted";
  return ::testing::AssertionSuccess();
}

// One format and the side of the square maps made for it. The maps are square because a raw file
// has no header to give its shape: the reader takes 2 x side x side bytes, so a side of 23 is a
// file of 2 x 23 x 23 = 1058 bytes.
struct FormatCase {
  MapFormat format;
  std::uint32_t side;  // the format's map size: .hgt has two sizes only
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << NameMapFile(c.format); }

// Holds no state of its own: it ties the two tests below to one list of formats, and GetParam
// gives each run its case.
class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

// `map` as `format` holds it: with a void hole where it has voids, in 8 bits for 8-bit files.
TestMap AsFormatHolds(TestMap map, MapFormat format) {
  // The hole is cut before any narrowing to 8 bits. A format that cannot mark a void keeps the map
  // whole, since a hole in the expectation could not come back from its file.
  if (FormatHoldsVoids(format)) map = WithHole(map);
  if (format == MapFormat::kPng8 || format == MapFormat::kPng8Grey ||
      format == MapFormat::kTiffU8) {
    // What the format loses is taken out of the map here, before it is encoded. The same narrowed
    // map then serves as input and as expectation, which is what lets the tests ask for exact
    // equality.
    map = InEightBits(map);
  }
  return map;
}

TEST_P(EveryFormat, GivesTheRampConeAndSpikeSampleForSample) {
  const auto [format, side] = GetParam();
  for (const TestMap& shape : {RampMap(side, side), ConeMap(side, side), SpikeMap(side, side)}) {
    const TestMap map = AsFormatHolds(shape, format);
    EXPECT_TRUE(DecodesTo(EncodeMap(map, format), NameMapFile(format), map));
  }
}

TEST_P(EveryFormat, GivesTheSameGridHeightsAsTheMapItself) {
  const auto [format, side] = GetParam();
  TestMap map = AsFormatHolds(ConeMap(side, side), format);
  const std::string bytes = EncodeMap(map, format);
  Heightmap decoded;
  HeightmapProblem problem;
  ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              NameMapFile(format), &decoded, &problem))
      << problem.cause;
  const std::uint32_t cols = 33, rows = 17;
  ASSERT_EQ(BuildGridOverMap(cols, rows, decoded, 1.0), 0u);
  std::vector<Vertex> fromFile(vertexArray, vertexArray + cols * rows);
  ReleaseGrid();
  ReleaseHeightmap(&decoded);
  ASSERT_EQ(BuildGridOverMap(cols, rows, AsHeightmap(map), 1.0), 0u);
  for (std::uint32_t i = 0; i < cols * rows; ++i) {
    ASSERT_EQ(fromFile[i].y, vertexArray[i].y) << "vertex " << i;
  }
  ReleaseGrid();
}

// A new MapFormat is not tested until it has a line here. The side of .hgt is the smaller of the
// two that the reader takes: 1201 gives a file of 2 x 1201 x 1201 = 2884802 bytes, where 3601
// would give 25934402, and the first test encodes three shapes.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(FormatCase{MapFormat::kPng16, 23}, FormatCase{MapFormat::kPng8, 23},
                      FormatCase{MapFormat::kPng16Grey, 23}, FormatCase{MapFormat::kPng8Grey, 23},
                      FormatCase{MapFormat::kPgmBinary, 23}, FormatCase{MapFormat::kPgmPlain, 23},
                      FormatCase{MapFormat::kAsciiGrid, 23}, FormatCase{MapFormat::kHgt, 1201},
                      FormatCase{MapFormat::kRaw, 23}, FormatCase{MapFormat::kNpyF4, 23},
                      FormatCase{MapFormat::kNpyF8Big, 23}, FormatCase{MapFormat::kNpyU2, 23},
                      FormatCase{MapFormat::kNpyI2Big, 23}, FormatCase{MapFormat::kNpyI8, 23},
                      FormatCase{MapFormat::kNpyFortran, 23},
                      FormatCase{MapFormat::kNpyVersion2, 23}, FormatCase{MapFormat::kTiffU8, 23},
                      FormatCase{MapFormat::kTiffI16, 23}, FormatCase{MapFormat::kTiffU16, 23},
                      FormatCase{MapFormat::kTiffI32, 23}, FormatCase{MapFormat::kTiffU32, 23},
                      FormatCase{MapFormat::kTiffF32, 23}, FormatCase{MapFormat::kTiffF64, 23}));

// The PNG reader keeps the lowest and highest valid sample as it stores the
// samples: the same as a look at every valid sample, whatever marks the voids
// (alpha, tRNS, nothing), at the ends of the samples' range and across its
// middle, 8 and 16 bits, interlaced or not; and the fill keeps it.
struct PngRangeCase {
  const char* what;
  TestMap map;      // NaN where void
  std::string png;  // its PNG
};

void PrintTo(const PngRangeCase& c, std::ostream* os) { *os << c.what; }

// `width` x `height` samples from `first`, each `step` above the last, every
// third one taken back down by `dip`: no sample order is kind to a running range.
TestMap Steps(std::uint32_t width, std::uint32_t height, float first, float step, float dip) {
  TestMap map{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    map.samples.push_back(first + step * static_cast<float>(i) - (i % 3 == 1 ? dip : 0));
  }
  return map;
}

PngRangeCase RangeCase(const char* what, TestMap map, MapFormat format) {
  std::string png = EncodeMap(map, format);
  return PngRangeCase{what, std::move(map), std::move(png)};
}

PngRangeCase GreyRangeCase(const char* what, TestMap map, int bitDepth, bool interlaced = false) {
  std::string png = EncodeGreyPng(map, bitDepth, interlaced);
  return PngRangeCase{what, std::move(map), std::move(png)};
}

class PngRange : public ::testing::TestWithParam<PngRangeCase> {};

TEST_P(PngRange, IsTheLowestAndHighestValidSample) {
  const PngRangeCase& c = GetParam();
  float lowest = INFINITY, highest = -INFINITY;
  for (const float sample : c.map.samples) {
    if (std::isnan(sample)) continue;
    lowest = sample < lowest ? sample : lowest;
    highest = sample > highest ? sample : highest;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.png.data());
  Heightmap map;
  HeightmapProblem problem;
  ASSERT_TRUE(ReadPngHeightmap(bytes, c.png.size(), &map, &problem)) << problem.cause;
  EXPECT_EQ(map.validRange.lowest, lowest);
  EXPECT_EQ(map.validRange.highest, highest);
  ReleaseHeightmap(&map);
  ASSERT_TRUE(DecodeHeightmap(bytes, c.png.size(), "map.png", &map, &problem)) << problem.cause;
  EXPECT_EQ(FindValidHeightRange(map).lowest, lowest);
  EXPECT_EQ(FindValidHeightRange(map).highest, highest);
  ReleaseHeightmap(&map);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, PngRange,
    ::testing::Values(
        GreyRangeCase("16 bits from 0 to 65535", Steps(16, 16, 0, 257, 100), 16),
        GreyRangeCase("16 bits about the middle", Steps(9, 7, 32740, 1, 20), 16),
        GreyRangeCase("16 bits all above the middle", Steps(9, 7, 40000, 7, 3), 16),
        GreyRangeCase("16 bits all below the middle", Steps(9, 7, 100, 7, 3), 16),
        GreyRangeCase("16 bits interlaced", Steps(9, 7, 32000, 25, 90), 16, true),
        GreyRangeCase("8 bits from 0 to 255", Steps(16, 16, 0, 1, 0), 8),
        GreyRangeCase("8 bits about the middle", Steps(9, 7, 100, 1, 5), 8),
        RangeCase("16 bits, tRNS voids", WithHole(ConeMap(23, 23)), MapFormat::kPng16Grey),
        RangeCase("8 bits, tRNS voids", WithHole(InEightBits(ConeMap(23, 23))),
                  MapFormat::kPng8Grey),
        RangeCase("16 bits, alpha voids", WithHole(SpikeMap(23, 23)), MapFormat::kPng16),
        RangeCase("8 bits, alpha voids", WithHole(InEightBits(RampMap(23, 23))),
                  MapFormat::kPng8)));

std::string AsciiHeader(const char* counts) {
  return std::string(counts) + "xllcorner 0\nyllcorner 0\ncellsize 1\n";
}

// A file whose layout is out of the common run, and the map it holds.
struct GoodFile {
  const char* what;
  // Built with explicit lengths or by an encoder where the file holds zero bytes, since a plain
  // literal would end at the first of them.
  std::string bytes;
  // Takes part in the test: the ending picks the reader where the bytes cannot, as for a raw map
  // that begins with "P5", and case does not matter ("a.RAW").
  const char* name;
  // The samples as the file states them, with NaN for a void. DecodesTo fills the voids of its
  // copy before comparing, so a case need not work out the filled heights.
  TestMap map;
};

void PrintTo(const GoodFile& c, std::ostream* os) { *os << c.what; }

// Kept apart from EveryFormat because these files are written out case by case, each with a map of
// its own, and do not come from EncodeMap.
class OddHeightmap : public ::testing::TestWithParam<GoodFile> {};

TEST_P(OddHeightmap, GivesItsSamples) {
  const GoodFile& c = GetParam();
  EXPECT_TRUE(DecodesTo(c.bytes, c.name, c.map));
}

// The samples run row by row: `a` and `b` are the first row, `c` and `d` the second.
TestMap Square(float a, float b, float c, float d) { return TestMap{2, 2, {a, b, c, d}}; }

// A binary 2 x 2 PGM: its header up to the maxval, `end` after it, then four sample bytes.
std::string P5With(const char* end) { return std::string("P5 2 2 255") + end + "\x01\x02\x03\x04"; }

// A raw 2 x 2 map whose first sample's bytes (little-endian) spell `signature`.
std::string RawSpelling(const char* signature) {
  // Lengths are given for both pieces because the second holds zero bytes. The file has 2 + 6 = 8
  // bytes, a 2 x 2 map of 16-bit samples. "P5" is the bytes 0x50 0x35, read low byte first as
  // 0x3550 = 13648; "P2" gives 0x3250 = 12880. The other three samples are 1, 2 and 3.
  return std::string(signature, 2) + std::string("\x01\0\x02\0\x03\0", 6);
}

// Marks a void in an expected map, whatever the file itself uses for it: a NODATA_value in an ESRI
// grid, a NaN in a .npy file.
const float kNoData = NAN;

// The dictionary that numpy writes for an array of the type `descr` and the shape `shape`.
std::string NpyDictionary(const char* descr, const char* shape,
                          const char* fortranOrder = "False") {
  // `shape` goes between the brackets as it stands, so "2, 2" gives (2, 2) and one dimension needs
  // Python's comma, "4,". The bad files rely on this exact spacing: with the dictionary at byte
  // 10, the value of 'descr' starts at byte 20 and, for a three-character type and False, the
  // shape's bracket stands at byte 60.
  return std::string("{'descr': '") + descr + "', 'fortran_order': " + fortranOrder +
         ", 'shape': (" + shape + "), }";
}

// A .npy file's header for an array of the type `descr` and the shape `shape`, without the data.
std::string NpyWithoutData(const char* descr, const char* shape) {
  // Serves the files that are refused for what their header says. That the refusal names the type
  // or the size, and not the absent data, shows that the header is judged before the length of the
  // data.
  return EncodeNpy(NpyDictionary(descr, shape), "");
}

// A .npy file of `values` of the type `descr` and the shape `shape`, as numpy writes it.
std::string Npy(const char* descr, const char* shape, const std::vector<double>& values,
                const char* fortranOrder = "False") {
  return EncodeNpy(NpyDictionary(descr, shape, fortranOrder), EncodeNpyData(descr, values));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, OddHeightmap, ::testing::Values(
    // The maxval of a binary PGM ends at one white-space byte, or at a comment whose line end is
    // that byte; the samples start after it.
    GoodFile{"pgm maxval then LF", P5With("\n"), "a.pgm", Square(1, 2, 3, 4)},
    GoodFile{"pgm maxval then CR", P5With("\r"), "a.pgm", Square(1, 2, 3, 4)},
    GoodFile{"pgm maxval then CR LF", P5With("\r\n"), "a.pgm", Square('\n', 1, 2, 3)},
    GoodFile{"pgm maxval then a comment", P5With("#c\n"), "a.pgm", Square(1, 2, 3, 4)},
    GoodFile{"pgm maxval then a comment to CR LF", P5With("#c\r\n"), "a.pgm",
             Square('\n', 1, 2, 3)},
    GoodFile{"pgm maxval, a space, a comment", P5With(" #c\n"), "a.pgm", Square('#', 'c', '\n', 1)},
    GoodFile{"pgm maxval, LF, a comment", P5With("\n#c\n"), "a.pgm", Square('#', 'c', '\n', 1)},
    GoodFile{"pgm with CR lines", "P5\r2 2\r# c\r255#c\r\x01\x02\x03\x04", "a.pgm",
             Square(1, 2, 3, 4)},
    // Headerless formats are told by their name, whatever their first bytes spell.
    GoodFile{"raw spelling P5", RawSpelling("P5"), "a.r16", Square(13648, 1, 2, 3)},
    GoodFile{"raw spelling P2", RawSpelling("P2"), "a.RAW", Square(12880, 1, 2, 3)},
    // ESRI grids: each value rounded once from its text to the nearest float. The last value
    // lies just past halfway from 1 to the next float: as a double it would be the halfway
    // point, which rounds to 1.
    GoodFile{"ascii at a float's ends",
             AsciiHeader("ncols 2\nnrows 4\n") +
                 "-3.40282347e+38 3.40282356e38\n1e-45 1e-50\n0.00001e-41 -1e-99999999999999999999\n"
                 "-1e-50 1.00000005960464477626\n",
             "a.asc", TestMap{2, 4, {-FLT_MAX, FLT_MAX, 1e-45f, 0, 0, 0, 0,
                                     std::nextafter(1.0f, 2.0f)}}},
    GoodFile{"ascii -0", AsciiHeader("ncols 2\nnrows 2\n") + "-0 -0.0\n-0e5 7\n", "a.asc",
             Square(0, 0, 0, 7)},
    GoodFile{"ascii voids as NODATA_value rounds",
             AsciiHeader("ncols 2\nnrows 2\nNODATA_value -3.4028234663852886e+38\n") +
                 "-3.4028235e+38 -3.40282347e+38\n-3.4028234663852886e+38 5\n",
             "a.asc", Square(kNoData, kNoData, kNoData, 5)},
    GoodFile{"ascii voids as NODATA_value rounds, nearer",
             AsciiHeader("ncols 2\nnrows 2\nNODATA_value -9999\n") + "-9999.0000001 1\n2 -9999\n",
             "a.asc", Square(kNoData, 1, 2, kNoData)},
    GoodFile{"ascii with a byte order mark and CR lines",
             "\xEF\xBB\xBFncols 2\rnrows 2\rxllcorner 0\ryllcorner 0\rcellsize 1\r1 2\r3 4\r",
             "a.asc", Square(1, 2, 3, 4)},
    // .npy: the shape is (rows, columns), the first row north; Fortran order holds the columns.
    GoodFile{"npy of 3 x 2", Npy("<u4", "2, 3", {1, 2, 3, 4, 5, 6}), "a.npy",
             TestMap{3, 2, {1, 2, 3, 4, 5, 6}}},
    GoodFile{"npy of 3 x 2 in Fortran order", Npy(">u4", "2, 3", {1, 4, 2, 5, 3, 6}, "True"),
             "a.npy", TestMap{3, 2, {1, 2, 3, 4, 5, 6}}},
    GoodFile{"npy header as other writers write it",
             EncodeNpy("{\"shape\":(2,2),\"fortran_order\":False,\"descr\":\"<f4\"}",
                       EncodeNpyData("<f4", {1, 2, 3, 4})),
             "a.npy", Square(1, 2, 3, 4)},
    GoodFile{"npy version 3",
             EncodeNpy(NpyDictionary("<i2", "2, 2"), EncodeNpyData("<i2", {1, 2, 3, 4}), 3),
             "a.npy", Square(1, 2, 3, 4)},
    GoodFile{"npy data at an odd byte",
             EncodeNpy(NpyDictionary("<i2", "2, 2"), EncodeNpyData("<i2", {1, 2, 3, 4}), 1, 60),
             "a.npy", Square(1, 2, 3, 4)},
    GoodFile{"npy header of 64 KiB",
             EncodeNpy(NpyDictionary("<i2", "2, 2"), EncodeNpyData("<i2", {1, 2, 3, 4}), 2, 65536),
             "a.npy", Square(1, 2, 3, 4)},
    GoodFile{"npy of one-byte integers", Npy("|i1", "2, 2", {-128, -1, 0, 127}), "a.npy",
             Square(-128, -1, 0, 127)},
    GoodFile{"npy name ending .npz", Npy("|u1", "2, 2", {0, 1, 254, 255}), "a.npz",
             Square(0, 1, 254, 255)},
    // Integers rounded once to the nearest float, ties to even: 2^24 + 1 lies halfway
    // between floats, and so do 2^24 + 3 and, as a double, 2^60 + 2^36 + 1 (the first
    // sample), which lies just past halfway.
    GoodFile{"npy big-endian integers at a float's precision",
             Npy(">i4", "2, 2", {-2147483648.0, -1, 16777217, 16777219}), "a.npy",
             Square(-0x1p31f, -1, 16777216, 16777220)},
    GoodFile{"npy 64-bit integers at their ends",
             EncodeNpy(NpyDictionary("<i8", "2, 2"),
                       std::string("\x01\0\0\0\x10\0\0\x10", 8) +
                           EncodeNpyData("<i8", {-0x1p63, -1, 0})),
             "a.npy", Square(0x1.000002p60f, -0x1p63f, -1, 0)},
    GoodFile{"npy largest unsigned 64-bit integer",
             EncodeNpy(NpyDictionary(">u8", "2, 2"),
                       std::string(8, '\xFF') + EncodeNpyData(">u8", {0, 1, 2})),
             "a.npy", Square(0x1p64f, 0, 1, 2)},
    // Doubles rounded once to the nearest float: just past halfway from 1 to the next float,
    // below the least float, and just short of halfway from the greatest float to 2^128.
    GoodFile{"npy doubles at a float's ends",
             Npy("<f8", "2, 3", {0x1.0000010000001p0, -1e-50, 0x1.fffffefffffffp127,
                                 -0x1.fffffefffffffp127, -0.0, 1e-45}), "a.npy",
             TestMap{3, 2, {std::nextafter(1.0f, 2.0f), 0, FLT_MAX, -FLT_MAX, 0, 1e-45f}}},
    GoodFile{"npy floats: -0, NaN", Npy(">f4", "2, 2", {-0.0, NAN, 7, -3.5}), "a.npy",
             Square(0, kNoData, 7, -3.5)}));
// clang-format on

// A bad file, and what its refusal says.
struct BadFile {
  const char* what;
  std::string bytes;
  const char* name;
  HeightmapProblem::Place place;
  std::uint64_t at;   // checked when the place is a byte or a line
  const char* cause;  // a piece of the cause
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }

// The counterpart of OddHeightmap for files that must not decode: each run checks the refusal
// itself, then the state of the map, the place and the cause.
class BadHeightmap : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadHeightmap, IsRefusedWithItsPlaceAndCause) {
  const BadFile& c = GetParam();
  Heightmap map{1, 1, reinterpret_cast<float*>(8), 1, {}, 1, true, true};
  HeightmapProblem problem;
  ASSERT_FALSE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                               c.bytes.size(), c.name, &map, &problem));
  EXPECT_EQ(map.samples, nullptr);
  EXPECT_EQ(problem.place, c.place);
  if (c.place != HeightmapProblem::Place::kFile) {
    EXPECT_EQ(problem.at, c.at);
  }
  EXPECT_NE(problem.cause.find(c.cause), std::string::npos) << problem.cause;
}

using Place = HeightmapProblem::Place;

// The sound file that the PNG cases damage: cut short, with one bit changed, or with another size
// written into its header. It is built anew on each call, so one case cannot affect another.
std::string Png16() { return EncodeMap(RampMap(4, 4), MapFormat::kPng16); }

// A TIFF of `map` (a 4 x 4 ramp by default) laid out as the default layout
// (16-bit unsigned samples in strips of 5 rows, uncompressed, little-endian)
// with `change` made to it.
std::string Tiff(void (*change)(TiffLayout*), const TestMap& map = RampMap(4, 4)) {
  // `change` is a plain function pointer, so the cases can pass lambdas as long as these capture
  // nothing. It alters the layout and not the samples: a case that needs other samples, such as
  // 8-bit ones for a palette, has to pass a map that fits as well.
  TiffLayout layout;
  change(&layout);
  return EncodeTiff(map, layout);
}
// Leaves the default layout as it is, for the cases that take a good TIFF and then overwrite a
// field of its directory in the finished bytes with WithTiffField.
void Plain(TiffLayout*) {}

// A TIFF refused for its first directory's fields, at that directory.
BadFile RefusedTiff(const char* what, std::string bytes, const char* cause) {
  // The position is read before `bytes` is moved into the result. Within the braces the move would
  // come first, as initialisers run from left to right, and the directory would then be looked up
  // in a moved-from string.
  const std::uint32_t directory = FirstTiffDirectoryAt(bytes);
  return BadFile{what, std::move(bytes), "a.tif", Place::kByte, directory, cause};
}

// A 4 x 4 map with `height` at row 1, column 2.
TestMap WithOne(float height) {
  TestMap map = RampMap(4, 4);
  // Samples are stored row by row, so row 1, column 2 of a map 4 wide is index 1 * 4 + 2 = 6. The
  // refusals that name "row 1, column 2 (from 0)" depend on this place.
  map.samples[1 * 4 + 2] = height;
  return map;
}

// `tiff`, uncompressed, little-endian and of 64-bit floats, with its one sample
// `from` made `to` (as this machine, little-endian, holds them too).
std::string WithSampleMade(std::string tiff, double from, double to) {
  const std::size_t at = tiff.find(std::string(reinterpret_cast<const char*>(&from), sizeof from));
  // Both values are eight bytes long, so the file keeps its length and the positions stored in it
  // stay right.
  tiff.replace(at, sizeof to, reinterpret_cast<const char*>(&to), sizeof to);
  return tiff;
}

constexpr const char* kNoDataOutOfRange =
    "its GDAL_NODATA tag, the value of its void samples, is a number out of the range of a "
    "64-bit float (beyond about 1.8e308, or so near 0 that it reads as 0)";

// TIFF's field tags, where the tests change them in place.
constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kCompression = 259,
                        kOrientation = 274, kStripByteCounts = 279, kTileOffsets = 324;
// And the codes of their values (Compression, SampleFormat) that the tests write.
constexpr std::uint16_t kJpegCompression = 7, kDeflateCompression = 8, kUnsigned = 1, kFloats = 3;

// Keeps the first `size` bytes, for files that end too early.
std::string Cut(std::string bytes, std::size_t size) { return bytes.substr(0, size); }
std::string Flipped(std::string bytes, std::size_t at) {
  // Changes exactly one bit, so the byte is certain to differ, and a CRC detects any single-bit
  // error. In a PNG, byte 30 lies in the header chunk's checksum (bytes 29 to 32), and the byte 14
  // before the end lies in the checksum of the chunk ahead of the 12-byte IEND.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
  return bytes;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, BadHeightmap, ::testing::Values(
    BadFile{"empty", "", "a.png", Place::kFile, 0, "empty"},
    BadFile{"unknown kind", "hello", "a.txt", Place::kFile, 0, "not a PNG, PGM, TIFF or NumPy .npy file"},
    BadFile{"truncated png", Cut(Png16(), 50), "a.png", Place::kFile, 0, "libspng"},
    BadFile{"png header checksum", Flipped(Png16(), 30), "a.png", Place::kFile, 0, "libspng"},
    BadFile{"png data checksum", Flipped(Png16(), Png16().size() - 14), "a.png", Place::kFile, 0,
            "libspng"},
    BadFile{"png of 1 bit", EncodePlainPng(8, 8, 0, 1), "a.png", Place::kByte, 16,
            "greyscale PNG of 8 or 16 bits"},
    BadFile{"png of 2 bits", EncodePlainPng(8, 8, 0, 2), "a.png", Place::kByte, 16,
            "greyscale PNG of 8 or 16 bits"},
    BadFile{"png of 4 bits", EncodePlainPng(8, 8, 0, 4), "a.png", Place::kByte, 16,
            "greyscale PNG of 8 or 16 bits"},
    BadFile{"png with a palette", EncodePlainPng(8, 8, 3, 8), "a.png", Place::kByte, 16,
            "has a palette"},
    BadFile{"png in colour", EncodePlainPng(8, 8, 2, 8), "a.png", Place::kByte, 16,
            "in colour; save its heights as 16-bit greyscale"},
    BadFile{"png of 1000000 x 1000000", WithPngSize(Png16(), 1000000, 1000000), "a.png",
            Place::kByte, 33, "more than the 268435456 (16384 x 16384)"},
    BadFile{"png too short for its size", WithPngSize(Png16(), 16384, 16384), "a.png", Place::kFile,
            0, "bytes cannot hold the 16384 x 16384 samples it declares"},
    BadFile{"interlaced png too short for its size",
            WithPngSize(EncodePlainPng(2, 2, 0, 8, true), 16384, 16384), "a.png", Place::kFile, 0,
            "cannot hold the 16384 x 16384 samples it declares"},
    BadFile{"png of 1 x 4", WithPngSize(Png16(), 1, 4), "a.png", Place::kByte, 33,
            "at least 2 x 2"},
    BadFile{"pgm maxval 0", "P5 2 2 0 abcd", "a.pgm", Place::kByte, 7, "maxval must be 1 to 65535"},
    BadFile{"pgm maxval 65536", "P2 2 2 65536 1 2 3 4", "a.pgm", Place::kByte, 7,
            "maxval must be 1 to 65535"},
    BadFile{"pgm short binary", "P5 3 2 255\nabcd", "a.pgm", Place::kByte, 15,
            "ends after 4 of its 3 x 2 samples"},
    BadFile{"pgm short plain", "P2 2 2 9\n1 2\n3\n\n", "a.pgm", Place::kByte, 16,
            "ends after 3 of its 2 x 2 samples"},
    BadFile{"pgm plain too short to be counted", "P2 16384 16384 65535\n1 2 3\n", "a.pgm",
            Place::kByte, 20, "too short for the 16384 x 16384 samples"},
    BadFile{"pgm plain sample with a plus", "P2 2 2 9\n1 +2 3 4", "a.pgm", Place::kByte, 11,
            "has a sign"},
    BadFile{"pgm plain sample with a minus", "P2 2 2 9\n-1 2 3 4", "a.pgm", Place::kByte, 9,
            "has a sign"},
    BadFile{"pgm width with a sign", "P5 +2 2 255\nabcd", "a.pgm", Place::kByte, 3, "has a sign"},
    BadFile{"pgm sample over maxval", "P2 2 2 9\n1 2 10 4", "a.pgm", Place::kByte, 13,
            "greater than the maxval"},
    BadFile{"pgm of 1 x 1", "P5 1 1 255\na", "a.pgm", Place::kByte, 11, "at least 2 x 2"},
    BadFile{"pgm without height", "P5 2 #\n", "a.pgm", Place::kByte, 7, "ends where the height"},
    BadFile{"ascii too few values", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3\n", "a.asc",
            Place::kLine, 7, "ends after 3 of the 2 x 2 values"},
    BadFile{"ascii without values", AsciiHeader("ncols 2\nnrows 2\n"), "a.asc",
            Place::kLine, 5, "too short for the 2 x 2 values"},
    BadFile{"ascii too many values", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 4\n5\n", "a.asc",
            Place::kLine, 8, "more values than the 2 x 2"},
    BadFile{"ascii without cellsize", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2 3 4\n",
            "a.asc", Place::kLine, 5, "expected a keyword"},
    BadFile{"ascii without nrows", "ncols 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n", "a.asc",
            Place::kLine, 5, "no nrows keyword"},
    BadFile{"ascii nan", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 nan\n", "a.ASC",
            Place::kLine, 7, "mark them so"},
    BadFile{"ascii -NaN", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 -NaN\n", "a.asc",
            Place::kLine, 7, "marks its voids with the NODATA_value"},
    BadFile{"ascii nano", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 nano\n", "a.asc",
            Place::kLine, 7, "not a number"},
    BadFile{"ascii dx and dy", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\ndx 1\n",
            "a.asc", Place::kLine, 6, "not square (dx and dy)"},
    BadFile{"ascii inf", AsciiHeader("ncols 2\nnrows 2\n") + "1 -inf\n3 4\n", "a.asc",
            Place::kLine, 6, "not a number"},
    BadFile{"ascii value of two signs", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n+-3 4\n", "a.asc",
            Place::kLine, 7, "not a number"},
    BadFile{"ascii header value of two signs", "ncols 2\nnrows 2\nxllcorner +-5\nyllcorner 0\n"
            "cellsize 1\n1 2 3 4\n", "a.asc", Place::kLine, 3, "xllcorner or xllcenter needs a"},
    BadFile{"ascii lines ended by CR, CR LF and LF",
            "ncols 2\rnrows 2\r\nxllcorner 0\ryllcorner 0\r\ncellsize 1\n1 2\r3 x\r", "a.asc",
            Place::kLine, 7, "not a number"},
    BadFile{"ascii whose bytes spell a PGM", "P5 2 2 255\nabcd", "a.asc", Place::kLine, 1,
            "expected a keyword"},
    BadFile{"ascii word", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 4x\n", "a.asc",
            Place::kLine, 7, "not a number"},
    BadFile{"ascii beyond float", AsciiHeader("ncols 2\nnrows 2\n") + "1 2\n3 1e39\n", "a.asc",
            Place::kLine, 7, "beyond the range of a 32-bit float"},
    BadFile{"ascii fractional ncols", AsciiHeader("ncols 2.5\nnrows 2\n") + "1 2 3 4 5\n", "a.asc",
            Place::kLine, 1, "ncols must be a whole number"},
    BadFile{"ascii 1 row", AsciiHeader("ncols 2\nnrows 1\n") + "1 2\n", "a.asc", Place::kByte, 50,
            "at least 2 x 2"},
    BadFile{"ascii all void", AsciiHeader("ncols 2\nnrows 2\nNODATA_value -1\n") + "-1 -1 -1 -1",
            "a.asc", Place::kFile, 0, "every one of its samples is void"},
    BadFile{"hgt of the wrong size", std::string(1201 * 1201 * 2 - 2, '\0'), "a.hgt",
            Place::kFile, 0, "1201 x 1201 or 3601 x 3601"},
    BadFile{"raw of an odd size", std::string(9, '\0'), "a.raw", Place::kFile, 0,
            "2 x side x side bytes"},
    BadFile{"raw not square", std::string(2 * 12, '\0'), "a.R16", Place::kFile, 0,
            "2 x side x side bytes"},
    BadFile{"raw of 1 sample", std::string(2, '\0'), "a.r16", Place::kByte, 0, "at least 2 x 2"},
    // .npy: its header at byte 10, its data at 128.
    BadFile{"npz archive", "PK\x03\x04", "a.NPZ", Place::kFile, 0,
            "a NumPy .npz archive of arrays; save the one array of heights with "
            "numpy.save('map.npy', heights)"},
    BadFile{"npy of version 1.1", Cut(Npy("<f4", "2, 2", {1, 2, 3, 4}), 6) + "\x01\x01", "a.npy",
            Place::kByte, 6, "version 1.1 of the .npy format; the program reads versions 1.0, 2.0"},
    BadFile{"npy header over 64 KiB", std::string("\x93NUMPY\x02\0\x01\0\x01\0{", 13), "a.npy",
            Place::kByte, 8, "its header has 65537 bytes, more than the 65536"},
    BadFile{"npy cut in its header", Cut(Npy("<f4", "2, 2", {1, 2, 3, 4}), 50), "a.npy",
            Place::kByte, 50, "ends inside its header of 118 bytes"},
    BadFile{"npy header without its line end",
            Npy("<f4", "2, 2", {1, 2, 3, 4}).replace(127, 1, " "), "a.npy", Place::kByte, 10,
            "does not end with a line end"},
    BadFile{"npy header of an expression",
            EncodeNpy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2) + (1,), }",
                      EncodeNpyData("<f4", {1, 2, 3, 4})), "a.npy", Place::kByte, 67,
            "not the dictionary that a .npy file has: expected ',' or '}'"},
    BadFile{"npy header of a fourth key",
            EncodeNpy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2), 'order': 'C', }",
                      EncodeNpyData("<f4", {1, 2, 3, 4})), "a.npy", Place::kByte, 68,
            "a key other than 'descr', 'fortran_order' and 'shape'"},
    BadFile{"npy header of a key twice",
            EncodeNpy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2), 'descr': '<f4'}",
                      EncodeNpyData("<f4", {1, 2, 3, 4})), "a.npy", Place::kByte, 68,
            "gives 'descr' twice"},
    BadFile{"npy header without fortran_order",
            EncodeNpy("{'descr': '<f4', 'shape': (2, 2)}", EncodeNpyData("<f4", {1, 2, 3, 4})),
            "a.npy", Place::kByte, 42, "has no 'fortran_order'"},
    BadFile{"npy of 3 dimensions", Npy("<f4", "2, 2, 1", {1, 2, 3, 4}), "a.npy", Place::kByte,
            60, "its array has 3 dimensions; the program reads one 2-D array of heights"},
    BadFile{"npy of 1 dimension", Npy("<f4", "4,", {1, 2, 3, 4}), "a.npy", Place::kByte, 60,
            "its array has 1 dimension; the program reads one 2-D array of heights"},
    BadFile{"npy of records", EncodeNpy("{'descr': [('h', '<f4')], 'fortran_order': False, "
            "'shape': (2, 2), }", EncodeNpyData("<f4", {1, 2, 3, 4})), "a.npy", Place::kByte, 20,
            "its array is of records"},
    BadFile{"npy of an unknown type", NpyWithoutData("<x4", "2, 2"), "a.npy", Place::kByte, 20,
            "a type of array that numpy does not write; the program reads arrays of integers of "
            "1, 2, 4 or 8 bytes or of floats of 4 or 8 bytes"},
    BadFile{"npy of complex numbers", NpyWithoutData("<c8", "2, 2"), "a.npy", Place::kByte, 20,
            "its array is of complex numbers"},
    BadFile{"npy of booleans", NpyWithoutData("|b1", "2, 2"), "a.npy", Place::kByte, 20,
            "its array is of booleans"},
    BadFile{"npy of objects", NpyWithoutData("|O", "2, 2"), "a.npy", Place::kByte, 20,
            "its array is of Python objects"},
    BadFile{"npy of half floats", NpyWithoutData("<f2", "2, 2"), "a.npy", Place::kByte, 20,
            "floats of a size other than 4 or 8 bytes"},
    BadFile{"npy of the saving machine's byte order", NpyWithoutData("=f4", "2, 2"), "a.npy",
            Place::kByte, 20, "does not say whether its numbers are little-endian"},
    BadFile{"npy of 1 x 4", Npy("<f4", "4, 1", {1, 2, 3, 4}), "a.npy", Place::kByte, 128,
            "it declares 1 x 4 samples; a heightmap needs at least 2 x 2"},
    BadFile{"npy of 100000 x 100000", NpyWithoutData("<f4", "100000, 100000"), "a.npy",
            Place::kByte, 128, "more than the 268435456 (16384 x 16384)"},
    BadFile{"npy shorter than its shape", Npy("<f4", "2, 3", {1, 2, 3, 4, 5}), "a.npy",
            Place::kByte, 148, "the file ends after 5 of its 3 x 2 samples of 4 bytes"},
    BadFile{"npy longer than its shape", Npy("<f4", "2, 2", {1, 2, 3, 4, 5}), "a.npy",
            Place::kByte, 144, "more bytes follow its 2 x 2 samples"},
    BadFile{"npy double beyond a float", Npy("<f8", "2, 2", {1, 2, 3.5e38, 4}), "a.npy",
            Place::kByte, 144, "a value lies beyond the range of a 32-bit float"},
    BadFile{"npy infinity", Npy(">f4", "2, 2", {1, -INFINITY, 3, 4}), "a.npy", Place::kByte, 132,
            "a value is infinite"},
    BadFile{"npy infinity in Fortran order", Npy("<f8", "2, 3", {1, 2, 3, INFINITY, 5, 6}, "True"),
            "a.npy", Place::kByte, 152, "a value is infinite"},
    BadFile{"npy all void", Npy("<f4", "2, 2", {NAN, NAN, NAN, NAN}), "a.npy", Place::kFile, 0,
            "every one of its samples is void"},
    BadFile{"tiff signature alone", std::string("MM\0*", 4), "a.tif", Place::kFile, 0,
            "the TIFF decoder (libtiff) refused it in its header or first directory: "},
    RefusedTiff("tiff of 1000000 x 1000000",
                WithTiffField(WithTiffField(Tiff(Plain), kImageWidth, 1000000), kImageLength,
                              1000000),
                "more than the 268435456 (16384 x 16384)"),
    BadFile{"tiff too short for its size",
            WithTiffField(WithTiffField(Tiff(Plain), kImageWidth, 16384), kImageLength, 16384),
            "a.tif", Place::kFile, 0,
            "cannot hold the 16384 x 16384 samples it declares, 536870912 bytes uncompressed"},
    BadFile{"lzw tiff too short for its size",
            WithTiffField(WithTiffField(Tiff([](TiffLayout* layout) { layout->compression = 5; }),
                                        kImageWidth, 16384), kImageLength, 16384),
            "a.tif", Place::kFile, 0,
            "samples it declares, 536870912 bytes decoded, at most 1628 times its size with LZW"},
    BadFile{"tiff tile past the end",
            WithTiffField(Tiff([](TiffLayout* layout) { layout->tiled = true; }), kTileOffsets, 100000),
            "a.tif", Place::kFile, 0, "tile 0's 512 bytes at byte 100000 run past the end"},
    BadFile{"tiff strip past the end",
            WithTiffField(Tiff([](TiffLayout* layout) { layout->compression = 5; }), kStripByteCounts,
                          100000), "a.tif", Place::kFile, 0,
            "strip 0's 100000 bytes at byte 8 run past the end"},
    BadFile{"tiff strip cut short",
            WithTiffField(Tiff([](TiffLayout* layout) { layout->compression = 5; }), kStripByteCounts, 3),
            "a.tif", Place::kFile, 0, "the TIFF decoder (libtiff) refused it in strip 0: "},
    // libtiff reports the bad orientation and reads on (as top left): its failure in the strip
    // is quoted, not that.
    BadFile{"tiff strip cut short after an error libtiff recovered from",
            WithTiffField(WithTiffField(Tiff([](TiffLayout* layout) { layout->compression = 5; }),
                                        kStripByteCounts, 3), kOrientation, 9),
            "a.tif", Place::kFile, 0, "the TIFF decoder (libtiff) refused it in strip 0: LZWDecode"},
    RefusedTiff("tiff of three bands", Tiff([](TiffLayout* layout) {
                  layout->samplesPerPixel = 3;
                  layout->photometric = 2;
                }), "a heightmap is a TIFF of one band, and this one has 3; take the band of "
                "heights alone, such as the first with gdal_translate -b 1 in.tif out.tif"),
    RefusedTiff("tiff with alpha", Tiff([](TiffLayout* layout) {
                  layout->samplesPerPixel = 2;
                  layout->extraSamples = 1;
                }), "this one has 2, an alpha or another extra sample"),
    RefusedTiff("tiff with a palette", Tiff([](TiffLayout* layout) {
                  layout->bitsPerSample = 8;
                  layout->photometric = 3;
                }, InEightBits(RampMap(4, 4))), "the indices of a palette"),
    RefusedTiff("tiff of an unknown codec", WithTiffField(Tiff(Plain), kCompression, 34712),
                "it is compressed with compression scheme 34712, which this build of the program "
                "cannot decode"),
    RefusedTiff("tiff from the bottom right", Tiff([](TiffLayout* layout) { layout->orientation = 3; }),
                "its rows are stored from the bottom right (Orientation 3)"),
    RefusedTiff("tiff of 1 bit", Tiff([](TiffLayout* layout) { layout->bitsPerSample = 1; }),
                "and this one's are 1-bit unsigned integers"),
    RefusedTiff("tiff of 16-bit floats", Tiff([](TiffLayout* layout) { layout->sampleFormat = 3; }),
                "and this one's are 16-bit floats"),
    RefusedTiff("tiff of 64-bit integers", Tiff([](TiffLayout* layout) { layout->bitsPerSample = 64; }),
                "and this one's are 64-bit unsigned integers"),
    RefusedTiff("tiff with GDAL_NODATA not a number",
                Tiff([](TiffLayout* layout) { layout->noData = "none"; }),
                "its GDAL_NODATA tag, the value of its void samples, is not a number"),
    RefusedTiff("tiff with GDAL_NODATA of a number beyond a double",
                Tiff([](TiffLayout* layout) { layout->noData = "1e999"; }), kNoDataOutOfRange),
    RefusedTiff("tiff with GDAL_NODATA of a number below a double",
                Tiff([](TiffLayout* layout) { layout->noData = " -1e999 "; }), kNoDataOutOfRange),
    RefusedTiff("tiff with GDAL_NODATA of a number too near 0 for a double",
                Tiff([](TiffLayout* layout) { layout->noData = "1e-400"; }), kNoDataOutOfRange),
    RefusedTiff("tiff with GDAL_NODATA of 5000 digits",
                Tiff([](TiffLayout* layout) { layout->noData = std::string(5000, '9'); }),
                kNoDataOutOfRange),
    RefusedTiff("tiff with GDAL_NODATA of a number out of range, then a word",
                Tiff([](TiffLayout* layout) { layout->noData = "1e999 m"; }),
                "its GDAL_NODATA tag, the value of its void samples, is not a number"),
    BadFile{"tiff with an infinity",
            Tiff([](TiffLayout* layout) { *layout = LayOutTiffFormat(MapFormat::kTiffF32); },
                 WithOne(INFINITY)),
            "a.tif", Place::kFile, 0, "its sample at row 1, column 2 (from 0) is infinite"},
    BadFile{"tiff beyond a float",
            WithSampleMade(Tiff([](TiffLayout* layout) {
              layout->sampleFormat = 3;
              layout->bitsPerSample = 64;
            }, WithOne(12345)), 12345, 1e39),
            "a.tif", Place::kFile, 0,
            "its sample at row 1, column 2 (from 0) is infinite or beyond the range of a 32-bit "
            "float"},
    BadFile{"tiff all void", Tiff([](TiffLayout* layout) { layout->noData = "7"; },
                                  TestMap{2, 2, {7, 7, 7, 7}}),
            "a.tif", Place::kFile, 0, "every one of its samples is void"}));
    // clang-format on

    // A GeoTIFF's spacing, and what the reader makes of it.
    struct SpacingCase {
      const char* what;
      std::vector<double> pixelScale;
      std::vector<double> tiepoint;
      std::vector<double> transformation;
      std::vector<std::uint16_t> keys;  // id, tag, count, value: four at a time
      std::vector<double> doubles;
      GroundSpacing spacing;
    };

    void PrintTo(const SpacingCase& c, std::ostream* os) { *os << c.what; }

    class GeoTiffSpacing : public ::testing::TestWithParam<SpacingCase> {};

    TEST_P(GeoTiffSpacing, IsReadFromItsScaleKeysAndTiePoint) {
      const SpacingCase& c = GetParam();
      TiffLayout layout;
      layout.pixelScale = c.pixelScale;
      layout.tiepoint = c.tiepoint;
      layout.transformation = c.transformation;
      if (!c.keys.empty()) {
        layout.geoKeys = {1, 1, 0, static_cast<std::uint16_t>(c.keys.size() / 4)};
        layout.geoKeys.insert(layout.geoKeys.end(), c.keys.begin(), c.keys.end());
      }
      layout.geoDoubles = c.doubles;
      const std::string bytes = EncodeTiff(RampMap(4, 5), layout);
      Heightmap map;
      HeightmapProblem problem;
      ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), "a.tif", &map, &problem))
          << problem.cause;
      const GroundSpacing spacing = map.spacing;
      ReleaseHeightmap(&map);
      EXPECT_EQ(spacing.unit, c.spacing.unit);
      EXPECT_DOUBLE_EQ(spacing.stepX, c.spacing.stepX);
      EXPECT_DOUBLE_EQ(spacing.stepZ, c.spacing.stepZ);
      EXPECT_DOUBLE_EQ(spacing.latitude, c.spacing.latitude);
      EXPECT_EQ(spacing.rotated, c.spacing.rotated);
    }

    using Unit = GroundSpacing::Unit;
    // The GeoTIFF keys of a model type (1 projected, 2 geographic), of the
    // raster type (1 PixelIsArea, 2 PixelIsPoint), and of a unit.
    constexpr std::uint16_t kModel = 1024, kRaster = 1025, kAngular = 2054, kLinear = 3076,
                            kLinearSize = 3077;
    constexpr std::uint16_t kDoubles = 34736;  // the key's value is in GeoDoubleParams
    const GroundSpacing kUnknown{Unit::kUnknown, 0, 0, 0, false};
    constexpr double kArcSecond = 1.0 / 3600;

    // clang-format off
INSTANTIATE_TEST_SUITE_P(Maps, GeoTiffSpacing, ::testing::Values(
    SpacingCase{"metres", {30, 30, 0}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {},
                {Unit::kMetres, 30, 30, 0, false}},
    SpacingCase{"metres, other steps down", {30, 20, 0}, {}, {},
                {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {}, {Unit::kMetres, 30, 20, 0, false}},
    SpacingCase{"feet", {10, 10, 0}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9002}, {},
                {Unit::kMetres, 3.048, 3.048, 0, false}},
    SpacingCase{"US survey feet", {10, 10, 0}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9003}, {},
                {Unit::kMetres, 12000.0 / 3937, 12000.0 / 3937, 0, false}},
    SpacingCase{"a unit of its own, in metres", {100, 100, 0}, {}, {},
                {kModel, 0, 1, 1, kLinear, 0, 1, 32767, kLinearSize, kDoubles, 1, 1}, {7, 0.201168},
                {Unit::kMetres, 20.1168, 20.1168, 0, false}},
    // Areas, the default: the tie point (0, 0) is the first row's north edge,
    // and the middle row of 5, row 2, is centred 2.5 rows south of it.
    SpacingCase{"degrees, areas", {kArcSecond, kArcSecond, 0}, {0, 0, 0, -97.5, 32.5, 0}, {},
                {kModel, 0, 1, 2}, {}, {Unit::kDegrees, kArcSecond, kArcSecond, 32.5 - 2.5 * kArcSecond, false}},
    SpacingCase{"degrees, areas named", {kArcSecond, kArcSecond, 0}, {0, 0, 0, -97.5, 32.5, 0}, {},
                {kModel, 0, 1, 2, kRaster, 0, 1, 1}, {}, {Unit::kDegrees, kArcSecond, kArcSecond, 32.5 - 2.5 * kArcSecond, false}},
    // Points: the tie point is the first row's centre, 2 rows north of the middle's.
    SpacingCase{"degrees, points", {kArcSecond, kArcSecond, 0}, {0, 0, 0, -97.5, 32.5, 0}, {},
                {kModel, 0, 1, 2, kRaster, 0, 1, 2}, {}, {Unit::kDegrees, kArcSecond, kArcSecond, 32.5 - 2 * kArcSecond, false}},
    SpacingCase{"degrees, named, tied at row 4", {0.5, 0.25, 0}, {0, 4, 0, 10, -45, 0}, {},
                {kModel, 0, 1, 2, kAngular, 0, 1, 9102}, {}, {Unit::kDegrees, 0.5, 0.25, -44.625, false}},
    // Rows from 91 to 89.75 north, their middle's centre at 90.5: past the pole, kept as said.
    SpacingCase{"degrees, rows past a pole", {0.5, 0.25, 0}, {0, 0, 0, 10, 91.125, 0}, {},
                {kModel, 0, 1, 2}, {}, {Unit::kDegrees, 0.5, 0.25, 90.5, false}},
    // The last row's south edge at the south pole: the middle row is 1.375 degrees north of it.
    SpacingCase{"degrees, rows ending at a pole", {0.5, 0.25, 0}, {0, 0, 0, 10, -88.75, 0}, {},
                {kModel, 0, 1, 2}, {}, {Unit::kDegrees, 0.5, 0.25, -89.375, false}},
    SpacingCase{"degrees without a tie point", {0.5, 0.5, 0}, {}, {}, {kModel, 0, 1, 2}, {}, kUnknown},
    SpacingCase{"radians", {0.01, 0.01, 0}, {0, 0, 0, 0, 0, 0}, {},
                {kModel, 0, 1, 2, kAngular, 0, 1, 9101}, {}, kUnknown},
    SpacingCase{"projected without a unit", {30, 30, 0}, {}, {}, {kModel, 0, 1, 1}, {}, kUnknown},
    SpacingCase{"a unit without a model", {30, 30, 0}, {}, {}, {kLinear, 0, 1, 9001}, {}, kUnknown},
    SpacingCase{"a scale of 0", {0, 30, 0}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {},
                kUnknown},
    SpacingCase{"a scale of 0 down", {30, 0, 0}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {},
                kUnknown},
    SpacingCase{"keys without a scale", {}, {}, {}, {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {},
                kUnknown},
    // The transformation alone: X = 30 I + 500000, Y = -20 J + 4000000.
    SpacingCase{"metres by a transformation", {}, {},
                {30, 0, 0, 500000, 0, -20, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1},
                {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {}, {Unit::kMetres, 30, 20, 0, false}},
    SpacingCase{"degrees by a transformation, areas", {}, {},
                {0.5, 0, 0, 10, 0, -0.25, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1},
                {kModel, 0, 1, 2}, {}, {Unit::kDegrees, 0.5, 0.25, 40 - 2.5 * 0.25, false}},
    SpacingCase{"degrees by a transformation, points", {}, {},
                {0.5, 0, 0, 10, 0, -0.25, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1},
                {kModel, 0, 1, 2, kRaster, 0, 1, 2}, {}, {Unit::kDegrees, 0.5, 0.25, 39.5, false}},
    SpacingCase{"a rotated transformation", {}, {},
                {30, 5, 0, 500000, 5, -30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1},
                {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {}, {Unit::kUnknown, 0, 0, 0, true}},
    SpacingCase{"a transformation whose rows run north", {}, {},
                {30, 0, 0, 500000, 0, 20, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1},
                {kModel, 0, 1, 1, kLinear, 0, 1, 9001}, {}, kUnknown}));
    // clang-format on

    // The metres of a degree of latitude and of longitude at `latitude`, by
    // the series of WGS 84's ellipsoid that surveyors tabulate: another route
    // to the radii of curvature, agreeing with them to about 0.01 m a degree.
    double SeriesMetresOfLatitude(double latitude) {
      const double phi = latitude * 3.14159265358979323846 / 180;
      return 111132.954 - 559.822 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi) -
             0.0023 * std::cos(6 * phi);
    }
    double SeriesMetresOfLongitude(double latitude) {
      const double phi = latitude * 3.14159265358979323846 / 180;
      return 111412.84 * std::cos(phi) - 93.5 * std::cos(3 * phi) + 0.118 * std::cos(5 * phi);
    }

    TEST(GroundSteps, DegreesAreMeasuredOnTheEllipsoidAndPolesHaveNone) {
      using Fault = GroundSpacingFault;
      const struct {
        GroundSpacing spacing;
        Fault fault;
      } cases[] = {
          {{Unit::kMetres, 30, 20, 0, false}, Fault::kKnown},
          {{Unit::kDegrees, 3 * kArcSecond, 3 * kArcSecond, 36.5895833, false}, Fault::kKnown},
          {{Unit::kDegrees, 0.5, 0.25, -89.375, false}, Fault::kKnown},
          {{Unit::kDegrees, kArcSecond, kArcSecond, 0, false}, Fault::kKnown},
          {{Unit::kUnknown, 0, 0, 0, false}, Fault::kNotSaid},
          {{Unit::kUnknown, 0, 0, 0, true}, Fault::kRotated},
          // An SRTM tile's names: N90 to N99 and S91 to S99 lie past a pole.
          {{Unit::kDegrees, kArcSecond, kArcSecond, 90.5, false}, Fault::kPastPole},
          {{Unit::kDegrees, kArcSecond, kArcSecond, 99.5, false}, Fault::kPastPole},
          {{Unit::kDegrees, kArcSecond, kArcSecond, -98.5, false}, Fault::kPastPole},
          // On a pole the parallel is a point: no step along x.
          {{Unit::kDegrees, kArcSecond, kArcSecond, 90, false}, Fault::kPastPole},
          {{Unit::kDegrees, kArcSecond, kArcSecond, -90, false}, Fault::kPastPole},
          {{Unit::kDegrees, kArcSecond, kArcSecond, std::nan(""), false}, Fault::kPastPole},
          // Steps that come out of a double's range, either way, or past
          // what can be measured: the extent of 16384 steps of 1e300 m is
          // infinite, and the ratio of 1e-200 m to 1e200 m is 0.
          {{Unit::kMetres, INFINITY, 20, 0, false}, Fault::kNoLength},
          {{Unit::kDegrees, 1e305, 1e305, 10, false}, Fault::kNoLength},
          {{Unit::kDegrees, 1e-320, 1e-320, 89.9999999, false}, Fault::kNoLength},
          {{Unit::kMetres, 1e300, 1e300, 0, false}, Fault::kNoLength},
          {{Unit::kMetres, 1e-200, 30, 0, false}, Fault::kNoLength},
          {{Unit::kMetres, 1e-100, 1e100, 0, false}, Fault::kKnown},
      };
      for (const auto& c : cases) {
        GroundSteps steps{-1, -1};
        const Fault fault = MeasureGroundSteps(c.spacing, &steps);
        EXPECT_EQ(fault, c.fault) << c.spacing.latitude << " " << c.spacing.stepX;
        if (fault != Fault::kKnown) {
          EXPECT_EQ(steps.alongX, -1);  // left as it was
          continue;
        }
        EXPECT_TRUE(std::isfinite(steps.alongX) && steps.alongX > 0);
        EXPECT_TRUE(std::isfinite(steps.alongZ) && steps.alongZ > 0);
        const GroundSpacing& s = c.spacing;
        if (s.unit == Unit::kMetres) {
          EXPECT_EQ(steps.alongX, s.stepX);
          EXPECT_EQ(steps.alongZ, s.stepZ);
        } else {
          EXPECT_NEAR(steps.alongX / (s.stepX * SeriesMetresOfLongitude(s.latitude)), 1, 1e-6);
          EXPECT_NEAR(steps.alongZ / (s.stepZ * SeriesMetresOfLatitude(s.latitude)), 1, 1e-6);
        }
      }
      // The Jacksboro model: 403 x 344 samples 3" apart, its rows' middle at
      // 36.5896 north, is 29,978 m by 31,719 m between its outer samples.
      GroundSteps jacksboro{};
      ASSERT_EQ(MeasureGroundSteps(
                    {Unit::kDegrees, 3 * kArcSecond, 3 * kArcSecond, 36.5895833, false}, &jacksboro),
                Fault::kKnown);
      EXPECT_NEAR(402 * jacksboro.alongX, 29978, 1);
      EXPECT_NEAR(343 * jacksboro.alongZ, 31719, 1);
    }

    TEST(GroundSteps, AnSrtmTileNamedPastAPoleKeepsItsLatitudeButHasNoSpacingOnTheGround) {
      const std::string bytes = EncodeMap(ConeMap(1201, 1201), MapFormat::kHgt);
      const struct {
        const char* name;
        double latitude;
        GroundSpacingFault fault;
      } tiles[] = {
          {"N89E000.hgt", 89.5, GroundSpacingFault::kKnown},
          {"S90W001.hgt", -89.5, GroundSpacingFault::kKnown},
          {"N90E000.hgt", 90.5, GroundSpacingFault::kPastPole},
          {"N95E000.hgt", 95.5, GroundSpacingFault::kPastPole},
          {"n99w180.hgt", 99.5, GroundSpacingFault::kPastPole},
          {"S99E010.hgt", -98.5, GroundSpacingFault::kPastPole},
      };
      for (const auto& tile : tiles) {
        Heightmap map;
        HeightmapProblem problem;
        ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), tile.name, &map, &problem))
            << problem.cause;
        const GroundSpacing spacing = map.spacing;
        ReleaseHeightmap(&map);
        EXPECT_EQ(spacing.unit, Unit::kDegrees) << tile.name;
        EXPECT_EQ(spacing.latitude, tile.latitude) << tile.name;
        GroundSteps steps;
        EXPECT_EQ(MeasureGroundSteps(spacing, &steps), tile.fault) << tile.name;
      }
    }

    TEST(TiffImages, TheFurtherImagesAreCountedButNotOverviewsOrMasks) {
      struct Case {
        std::vector<std::uint32_t> subfileTypes;  // of the directories after the first
        std::uint32_t otherImages;
      };
      // NewSubfileType: bit 0 a reduced image (an overview), bit 1 a page, bit 2 a mask.
      std::vector<std::uint32_t> pages(1999, 2);
      pages[1000] = 1;
      for (const Case& c : {Case{{}, 0}, Case{{0}, 1}, Case{{1, 4, 5}, 0}, Case{{1, 0, 4, 2}, 2},
                            Case{pages, 1998}}) {
        TiffLayout layout;
        layout.furtherImages = c.subfileTypes;
        const std::string bytes = EncodeTiff(RampMap(4, 4), layout);
        Heightmap map;
        HeightmapProblem problem;
        ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), "a.tif", &map, &problem))
            << problem.cause;
        EXPECT_EQ(map.otherImages, c.otherImages) << c.subfileTypes.size() << " further";
        EXPECT_FALSE(map.otherImagesAtLeast);
        ReleaseHeightmap(&map);
      }
    }

    // Further directories are read within three bounds: 16384 of them, their
    // tables and values together no more bytes than the file (each of them, here,
    // holds the same bytes as all the others), and the squares of their entry
    // counts (libtiff's time for one) adding up to 2^22 at most. The images
    // counted are then the least there are.
    TEST(TiffImages, FurtherDirectoriesBeyondTheirBoundsGoUncounted) {
      struct Case {
        std::uint32_t directories, valueBytes, unknownFields;
        std::uint32_t otherImages;
        bool atLeast;
      };
      const Case cases[] = {
          // The file: a 4 x 4 TIFF of 190 bytes, the shared value, then the
          // directories of 114 bytes; each takes 114 bytes and the value's.
          // 8 bytes: 5 x 122 = 610 of 768; 100: 4 x 214 = 856 of 860 (5 would
          // take 1070); 1000: 1 x 1114 of 1760.
          {5, 8, 0, 5, false},
          {5, 100, 0, 4, true},
          {5, 1000, 0, 1, true},
          // 16384 directories, no more (a value of 4 bytes lies in its entry).
          {16384, 4, 0, 16384, false},
          {16385, 4, 0, 16384, true},
          // Directories of 9 + 1000 entries: 4 x 1009^2 = 4072324 of 4194304; of
          // 9 + 2040, none (2049^2 = 4198401).
          {4, 8, 1000, 4, false},
          {5, 8, 1000, 4, true},
          {3, 8, 2040, 0, true},
      };
      const std::string plain = EncodeTiff(RampMap(4, 4), TiffLayout{});
      ASSERT_EQ(plain.size(), 190u);
      for (const Case& c : cases) {
        const std::string bytes =
            WithDirectoriesSharingAValue(plain, c.directories, c.valueBytes, c.unknownFields);
        Heightmap map;
        HeightmapProblem problem;
        ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), "a.tif", &map, &problem))
            << problem.cause;
        EXPECT_EQ(map.otherImages, c.otherImages) << c.directories << " " << c.valueBytes;
        EXPECT_EQ(map.otherImagesAtLeast, c.atLeast) << c.directories << " " << c.valueBytes;
        ReleaseHeightmap(&map);
      }
    }

    // A tile may cover more than 4 times its image only when it decodes to 16
    // MiB or less; beyond both it is refused before it is read, at the directory.
    TEST(TiffBlocks, ATileFarBeyondItsImageIsRefusedWhenItIsLargeToo) {
      struct Case {
        std::uint32_t side;      // of the square map
        std::uint32_t tileSide;  // of its square tiles
        std::uint16_t bits;      // a sample's, 64-bit ones floats
        const char* cause;       // empty where the map is read
      };
      const Case cases[] = {
          // 2 x 2 in a tile of 4096 x 4096 16-bit samples: 32 MiB.
          {2, 4096, 16,
           "its tiles of 4096 x 4096 samples (33554432 bytes each decoded) cover more than 4 "
           "times its image of 2 x 2 samples; a tile may be that large only when it decodes to "
           "16777216 bytes (16 MiB) or less"},
          // 8-bit: 16 MiB, no more.
          {2, 4096, 8, ""},
          // 64-bit floats: 32 MiB, 4 times the map's area, no more; then more.
          {1024, 2048, 64, ""},
          {1024, 2064, 64, "its tiles of 2064 x 2064 samples (34080768 bytes each decoded)"},
      };
      for (const Case& c : cases) {
        TiffLayout layout;
        layout.compression = kDeflateCompression;
        layout.tiled = true;
        layout.tileSide = c.tileSide;
        layout.bitsPerSample = c.bits;
        layout.sampleFormat = c.bits == 64 ? kFloats : kUnsigned;
        const TestMap ramp =
            c.bits == 8 ? InEightBits(RampMap(c.side, c.side)) : RampMap(c.side, c.side);
        const std::string bytes = EncodeTiff(ramp, layout);
        if (c.cause[0] == '\0') {
          EXPECT_TRUE(DecodesTo(bytes, "a.tif", ramp)) << c.tileSide;
          continue;
        }
        Heightmap map;
        HeightmapProblem problem;
        EXPECT_FALSE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), "a.tif", &map, &problem));
        EXPECT_EQ(problem.place, Place::kByte);
        EXPECT_EQ(problem.at, FirstTiffDirectoryAt(bytes));
        EXPECT_NE(problem.cause.find(c.cause), std::string::npos) << problem.cause;
      }
    }

    // A JPEG-compressed TIFF is read where this build's libtiff decodes JPEG,
    // its heights near those written and said to be lossy; elsewhere it is
    // refused for its codec, as any codec the build lacks.
    TEST(TiffCodecs, AJpegCompressedTiffIsReadAsLossyWhereLibtiffHasJpeg) {
      const TestMap ramp = InEightBits(RampMap(32, 24));
      TiffLayout layout;
      layout.bitsPerSample = 8;
      layout.compression = kJpegCompression;
      layout.rowsPerStrip = 8;  // JPEG's strips are whole blocks of 8 rows
      if (!LibtiffHasCodec(kJpegCompression)) {
        const std::string bytes =
            WithTiffField(EncodeTiff(ramp, TiffLayout{}), kCompression, kJpegCompression);
        Heightmap map;
        HeightmapProblem problem;
        EXPECT_FALSE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), "a.tif", &map, &problem));
        EXPECT_NE(problem.cause.find("it is compressed with JPEG, which this build of the "
                                     "program cannot decode"),
                  std::string::npos)
            << problem.cause;
        return;
      }
      const std::string bytes = EncodeTiff(ramp, layout);
      Heightmap map;
      HeightmapProblem problem;
      ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), "a.tif", &map, &problem))
          << problem.cause;
      EXPECT_TRUE(map.lossy);
      ASSERT_EQ(map.width * map.height, ramp.samples.size());
      for (std::size_t i = 0; i < ramp.samples.size(); ++i) {
        EXPECT_NEAR(map.samples[i], ramp.samples[i], 2) << "sample " << i;
      }
      ReleaseHeightmap(&map);
    }

    }  // namespace
