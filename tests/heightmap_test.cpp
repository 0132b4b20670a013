// The heightmap readers: the same small maps in every format give the same
// samples, grid heights and node bounds; every bad file is refused with its place and cause.
#include "heightmap/heightmap.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "support/heightmap_files.h"

namespace {

// The samples of the map decoded from `bytes`, or a failure with the problem.
::testing::AssertionResult DecodesTo(const std::string& bytes, const char* name,
                                     const TestMap& expected) {
  Heightmap map;
  HeightmapProblem problem;
  if (!DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name,
                       &map, &problem)) {
    return ::testing::AssertionFailure() << "refused: " << problem.cause;
  }
  TestMap decoded{map.width, map.height, {map.samples, map.samples + expected.samples.size()}};
  const std::uint64_t voids = map.voidCount;
  ReleaseHeightmap(&map);
  if (decoded.width != expected.width || decoded.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << decoded.width << " x " << decoded.height;
  }
  std::uint64_t expectedVoids = 0;
  for (std::size_t i = 0; i < expected.samples.size(); ++i) {
    const float want = expected.samples[i];
    const float got = decoded.samples[i];
    expectedVoids += std::isnan(want) ? 1 : 0;
    // -0 and 0 differ here: a map holds no -0.
    if (std::isnan(want) != std::isnan(got) ||
        (!std::isnan(want) && (want != got || std::signbit(want) != std::signbit(got)))) {
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << got << ", expected " << want;
    }
  }
  if (voids != expectedVoids) return ::testing::AssertionFailure() << voids << " voids counted";
  return ::testing::AssertionSuccess();
}

struct FormatCase {
  MapFormat format;
  std::uint32_t side;  // the format's map size: .hgt has two sizes only
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << MapFileName(c.format); }

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

// `map` as `format` holds it: with a void hole where it has voids, in 8 bits for 8-bit files.
TestMap AsFormatHolds(TestMap map, MapFormat format) {
  if (FormatHoldsVoids(format)) map = WithHole(map);
  if (format == MapFormat::kPng8 || format == MapFormat::kPng8Grey) map = InEightBits(map);
  return map;
}

TEST_P(EveryFormat, GivesTheRampConeAndSpikeSampleForSample) {
  const auto [format, side] = GetParam();
  for (const TestMap& shape : {RampMap(side, side), ConeMap(side, side), SpikeMap(side, side)}) {
    const TestMap map = AsFormatHolds(shape, format);
    EXPECT_TRUE(DecodesTo(EncodeMap(map, format), MapFileName(format), map));
  }
}

TEST_P(EveryFormat, GivesTheSameGridHeightsAsTheMapItself) {
  const auto [format, side] = GetParam();
  TestMap map = AsFormatHolds(ConeMap(side, side), format);
  const std::string bytes = EncodeMap(map, format);
  Heightmap decoded;
  HeightmapProblem problem;
  ASSERT_TRUE(DecodeHeightmap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              MapFileName(format), &decoded, &problem))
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

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(FormatCase{MapFormat::kPng16, 23}, FormatCase{MapFormat::kPng8, 23},
                      FormatCase{MapFormat::kPng16Grey, 23}, FormatCase{MapFormat::kPng8Grey, 23},
                      FormatCase{MapFormat::kPgmBinary, 23}, FormatCase{MapFormat::kPgmPlain, 23},
                      FormatCase{MapFormat::kAsciiGrid, 23}, FormatCase{MapFormat::kHgt, 1201},
                      FormatCase{MapFormat::kRaw, 23}));

std::string AsciiHeader(const char* counts) {
  return std::string(counts) + "xllcorner 0\nyllcorner 0\ncellsize 1\n";
}

// A file whose layout is out of the common run, and the map it holds.
struct GoodFile {
  const char* what;
  std::string bytes;
  const char* name;
  TestMap map;
};

void PrintTo(const GoodFile& c, std::ostream* os) { *os << c.what; }

class OddHeightmap : public ::testing::TestWithParam<GoodFile> {};

TEST_P(OddHeightmap, GivesItsSamples) {
  const GoodFile& c = GetParam();
  EXPECT_TRUE(DecodesTo(c.bytes, c.name, c.map));
}

TestMap Square(float a, float b, float c, float d) { return TestMap{2, 2, {a, b, c, d}}; }

// A binary 2 x 2 PGM: its header up to the maxval, `end` after it, then four sample bytes.
std::string P5With(const char* end) { return std::string("P5 2 2 255") + end + "\x01\x02\x03\x04"; }

// A raw 2 x 2 map whose first sample's bytes (little-endian) spell `signature`.
std::string RawSpelling(const char* signature) {
  return std::string(signature, 2) + std::string("\x01\0\x02\0\x03\0", 6);
}

const float kNoData = NAN;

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
             "a.asc", Square(1, 2, 3, 4)}));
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

class BadHeightmap : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadHeightmap, IsRefusedWithItsPlaceAndCause) {
  const BadFile& c = GetParam();
  Heightmap map{1, 1, reinterpret_cast<float*>(8), 1, {}, 1};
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

std::string Png16() { return EncodeMap(RampMap(4, 4), MapFormat::kPng16); }
std::string Cut(std::string bytes, std::size_t size) { return bytes.substr(0, size); }
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
  return bytes;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, BadHeightmap, ::testing::Values(
    BadFile{"empty", "", "a.png", Place::kFile, 0, "empty"},
    BadFile{"unknown kind", "hello", "a.txt", Place::kFile, 0, "neither a PNG, a PGM nor a TIFF"},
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
    BadFile{"png in colour", EncodePlainPng(8, 8, 2, 8), "a.png", Place::kByte, 16, "in colour"},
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
            Place::kLine, 7, "not a number"},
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
    BadFile{"raw of 1 sample", std::string(2, '\0'), "a.r16", Place::kByte, 0, "at least 2 x 2"}));
// clang-format on

}  // namespace
