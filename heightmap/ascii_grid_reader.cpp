// ESRI ASCII grids: a header of keyword-value lines (ncols, nrows, the lower
// left corner or centre, cellsize, and an optional NODATA_value, keywords in
// any case), then nrows x ncols numbers, rows from the north, which may wrap
// lines. A UTF-8 byte order mark may come first; lines end at LF, CR or CR LF.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

// A number longer than this is not one any grid writes.
constexpr std::size_t kMaxTokenLength = 64;

// The file as white-space separated words, and the line each is on.
struct Words {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t at;
  std::uint64_t line;  // of the byte at `at`, from 1
};

struct Word {
  const char* text;
  std::size_t length;
  std::uint64_t line;
};

// The next word, or one of length 0 at the end of the file.
Word NextWord(Words* in) {
  while (in->at < in->size && std::isspace(in->bytes[in->at])) {
    // A line ends at LF, at CR, and at CR LF once.
    const unsigned char c = in->bytes[in->at];
    if (c == '\n' || (c == '\r' && (in->at + 1 == in->size || in->bytes[in->at + 1] != '\n'))) {
      ++in->line;
    }
    ++in->at;
  }
  const std::size_t start = in->at;
  while (in->at < in->size && !std::isspace(in->bytes[in->at])) ++in->at;
  return Word{reinterpret_cast<const char*>(in->bytes + start), in->at - start, in->line};
}

// The part of `word` that from_chars is to read whole, in [*first, *last): the
// word without its '+', if any. False when the word cannot be a decimal number.
bool FindNumber(const Word& word, const char** first, const char** last) {
  *first = word.text;
  *last = word.text + word.length;
  if (word.length == 0 || word.length > kMaxTokenLength) return false;
  // One sign at most: from_chars takes a '-' but no '+', and would read "+-5" as -5.
  if (**first == '+') {
    ++*first;
    if (*first != *last && **first == '-') return false;
  }
  // Only digits, signs, points and exponents: no "nan", "inf" or hexadecimal.
  for (const char* c = *first; c != *last; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c)) && std::strchr("+-.eE", *c) == nullptr) {
      return false;
    }
  }
  return true;
}

// A decimal number, with an optional sign, point and exponent; true only when
// the whole word is one, finite.
bool ReadNumber(const Word& word, double* value) {
  const char* first = nullptr;
  const char* last = nullptr;
  if (!FindNumber(word, &first, &last)) return false;
  const auto [end, error] = std::from_chars(first, last, *value, std::chars_format::general);
  // A number beyond a double's range is refused by from_chars as out of range.
  return error == std::errc() && end == last;
}

// The power of ten of the first significant digit of the number in [first, last),
// which from_chars has read whole and which is not 0: 2 for "-123.4", -3 for
// "0.00123", 1 for "0.5e2". Exponents beyond a million count as a million.
std::int64_t FindDecimalOrder(const char* first, const char* last) {
  constexpr std::int64_t kMaxExponent = 1000000;
  if (*first == '-') ++first;
  std::int64_t digits = 0;          // of the significand, so far
  std::int64_t integerDigits = -1;  // before the point, once it has come
  std::int64_t significant = -1;    // the index of the first digit other than 0
  for (; first != last && *first != 'e' && *first != 'E'; ++first) {
    if (*first == '.') {
      integerDigits = digits;
    } else {
      if (significant < 0 && *first != '0') significant = digits;
      ++digits;
    }
  }
  assert(significant >= 0);
  if (integerDigits < 0) integerDigits = digits;
  std::int64_t exponent = 0;
  if (first != last) {
    ++first;  // the 'e'
    const bool negative = *first == '-';
    if (*first == '-' || *first == '+') ++first;
    for (; first != last; ++first) {
      exponent = std::min(exponent * 10 + (*first - '0'), kMaxExponent);
    }
    if (negative) exponent = -exponent;
  }
  return integerDigits - 1 - significant + exponent;
}

// A value of the grid, rounded once from its text to the nearest float, as
// from_chars rounds (correctly): infinite beyond a float's range, 0 below its
// least denormal, and 0 for -0, so that every text writes 0. True only when the
// whole word is a number.
bool ReadHeight(const Word& word, float* height) {
  const char* first = nullptr;
  const char* last = nullptr;
  if (!FindNumber(word, &first, &last)) return false;
  const auto [end, error] = std::from_chars(first, last, *height, std::chars_format::general);
  if (end != last) return false;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was. The nearest float is an infinity
    // for a number beyond the range, 0 for one below it: its order tells which.
    const float magnitude =
        FindDecimalOrder(first, last) >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    *height = *first == '-' ? -magnitude : magnitude;
  } else if (error != std::errc()) {
    return false;
  }
  if (*height == 0) *height = 0;  // -0 too
  return true;
}

bool SameKeyword(const Word& word, const char* keyword) {
  if (word.length != std::strlen(keyword)) return false;
  for (std::size_t i = 0; i < word.length; ++i) {
    if (std::tolower(static_cast<unsigned char>(word.text[i])) != keyword[i]) return false;
  }
  return true;
}

// The header's keywords; the two of a pair (corner or centre) count as one.
enum Key { kCols, kRows, kX, kY, kCellSize, kNoData, kKeyCount };
struct Keyword {
  const char* name;
  Key key;
};
constexpr Keyword kKeywords[] = {
    {"ncols", kCols},  {"nrows", kRows},  {"xllcorner", kX},       {"xllcenter", kX},
    {"yllcorner", kY}, {"yllcenter", kY}, {"cellsize", kCellSize}, {"nodata_value", kNoData},
};
constexpr const char* kKeyNames[kKeyCount] = {
    "ncols",    "nrows",       "xllcorner or xllcenter", "yllcorner or yllcenter",
    "cellsize", "NODATA_value"};

const Keyword* FindKeyword(const Word& word) {
  for (const Keyword& keyword : kKeywords) {
    if (SameKeyword(word, keyword.name)) return &keyword;
  }
  return nullptr;
}

bool RefuseAtLine(HeightmapProblem* problem, std::uint64_t line, std::string cause) {
  return Refuse(problem, HeightmapProblem::Place::kLine, line, std::move(cause));
}

// A count of columns or rows: a whole number from 1 to 2^32 - 1.
bool ReadCount(std::uint64_t line, Key key, double value, std::uint64_t* count,
               HeightmapProblem* problem) {
  if (!(value >= 1 && value <= 4294967295.0 && value == std::floor(value))) {
    return RefuseAtLine(problem, line,
                        std::string(kKeyNames[key]) + " must be a whole number of at least 1");
  }
  *count = static_cast<std::uint64_t>(value);
  return true;
}

// "nan" in any case, with a sign or not.
bool IsNan(const Word& word) {
  const bool signed_ = word.length == 4 && (word.text[0] == '-' || word.text[0] == '+');
  return (word.length == 3 || signed_) &&
         SameKeyword(Word{word.text + (signed_ ? 1 : 0), 3, word.line}, "nan");
}

// What the header says of the samples' spacing: `cellsize` both ways, in
// degrees where the lower left corner lies within a longitude and a latitude
// and the cells are less than a degree, else in metres; unknown when it is not
// above 0. In degrees, the middle latitude is that of the grid's rows' middle,
// which may lie past a pole (MeasureGroundSteps tells).
GroundSpacing MeasureCellSpacing(double x, double y, bool yCentre, double cellSize,
                                 std::uint64_t rows) {
  if (!(cellSize > 0)) return GroundSpacing{GroundSpacing::Unit::kUnknown, 0, 0, 0, false};
  if (std::fabs(x) <= 180 && std::fabs(y) <= 90 && cellSize < 1) {
    // From the lower edge, the rows span rows cells; from the lowest row's centre, rows - 1.
    const double span = (yCentre ? static_cast<double>(rows - 1) : static_cast<double>(rows));
    return GroundSpacing{GroundSpacing::Unit::kDegrees, cellSize, cellSize, y + span * cellSize / 2,
                         false};
  }
  return GroundSpacing{GroundSpacing::Unit::kMetres, cellSize, cellSize, 0, false};
}

}  // namespace

bool ReadAsciiGridHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                            HeightmapProblem* problem) {
  *map = Heightmap{};
  const bool byteOrderMark = size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
  Words in{bytes, size, byteOrderMark ? std::size_t{3} : 0, 1};
  bool seen[kKeyCount] = {};
  double values[kKeyCount] = {};  // but NODATA_value's
  float noData = 0;               // rounded as the values are, to be compared with them
  std::uint64_t lines[kKeyCount] = {};
  bool yCentre = false;  // the y given is the lowest row's centre, not its lower edge
  // The header: keywords and their values, until the first word that is not a
  // keyword once every required keyword has come.
  const auto required = [&] {
    return seen[kCols] && seen[kRows] && seen[kX] && seen[kY] && seen[kCellSize];
  };
  Words beforeWord = in;
  for (;;) {
    beforeWord = in;
    const Word word = NextWord(&in);
    if (word.length == 0) break;
    const Keyword* keyword = FindKeyword(word);
    if (keyword == nullptr) {
      if (SameKeyword(word, "dx") || SameKeyword(word, "dy")) {
        return RefuseAtLine(problem, word.line,
                            "its cells are not square (dx and dy): the program reads grids of "
                            "square cells, one cellsize; resample it to one");
      }
      if (required()) break;
      return RefuseAtLine(problem, word.line,
                          "expected a keyword of the header (ncols, nrows, xllcorner or "
                          "xllcenter, yllcorner or yllcenter, cellsize, NODATA_value)");
    }
    if (seen[keyword->key]) {
      return RefuseAtLine(problem, word.line,
                          std::string(kKeyNames[keyword->key]) + " is given a second time");
    }
    const Word value = NextWord(&in);
    const bool read = keyword->key == kNoData ? ReadHeight(value, &noData)
                                              : ReadNumber(value, &values[keyword->key]);
    if (!read) {
      return RefuseAtLine(problem, value.length == 0 ? word.line : value.line,
                          std::string(kKeyNames[keyword->key]) + " needs a finite number");
    }
    seen[keyword->key] = true;
    lines[keyword->key] = value.line;
    if (keyword->key == kY) yCentre = SameKeyword(word, "yllcenter");
  }
  for (int key = kCols; key <= kCellSize; ++key) {
    if (!seen[key]) {
      return RefuseAtLine(problem, in.line,
                          std::string("the header has no ") + kKeyNames[key] + " keyword");
    }
  }
  in = beforeWord;  // the first value, or the end

  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  if (!ReadCount(lines[kCols], kCols, values[kCols], &cols, problem) ||
      !ReadCount(lines[kRows], kRows, values[kRows], &rows, problem) ||
      !CheckSampleCount(cols, rows, in.at, problem)) {
    return false;
  }
  const std::uint64_t count = cols * rows;
  // Each value takes at least one character and a separator: a file too short
  // for them all is refused before any memory is taken.
  if (size - in.at < 2 * count - 1) {
    return RefuseAtLine(
        problem, in.line,
        "the file is too short for the " + FormatSize(cols, rows) + " values its header declares");
  }
  if (!TakeSamples(cols, rows, in.at, map, problem)) return false;

  std::uint64_t lastLine = in.line;  // of the last value read
  for (std::uint64_t i = 0; i < count; ++i) {
    const Word word = NextWord(&in);
    float value = 0;
    if (word.length == 0) {
      ReleaseHeightmap(map);
      return RefuseAtLine(problem, lastLine,
                          "the file ends after " + std::to_string(i) + " of the " +
                              FormatSize(cols, rows) + " values its header declares");
    }
    if (!ReadHeight(word, &value)) {
      ReleaseHeightmap(map);
      return RefuseAtLine(problem, word.line,
                          IsNan(word) ? "a value is nan: an ESRI grid marks its voids with the "
                                        "NODATA_value of its header; mark them so"
                                      : "a value is not a number (inf is not a height either)");
    }
    lastLine = word.line;
    if (seen[kNoData] && value == noData) {
      map->samples[i] = std::numeric_limits<float>::quiet_NaN();
      ++map->voidCount;
    } else if (std::isinf(value)) {
      ReleaseHeightmap(map);
      return RefuseAtLine(problem, word.line, "a value lies beyond the range of a 32-bit float");
    } else {
      map->samples[i] = value;
    }
  }
  const Word extra = NextWord(&in);
  if (extra.length != 0) {
    ReleaseHeightmap(map);
    return RefuseAtLine(problem, extra.line,
                        "more values than the " + FormatSize(cols, rows) + " its header declares");
  }
  map->spacing = MeasureCellSpacing(values[kX], values[kY], yCentre, values[kCellSize], rows);
  return true;
}
