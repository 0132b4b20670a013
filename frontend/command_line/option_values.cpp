#include "frontend/command_line/option_values.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

#include "frontend/run/size_dialogue.h"
#include "frontend/text/quoted_text.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"
#include "version.h"

namespace {

constexpr const char* kName = kProgramName;

// The bound on every number of the camera's options: far beyond the largest
// grid (8192 cells across), and small enough that every distance the selection
// computes, squared, stays finite: at most 3 (2e9)^2 = 1.2e19.
constexpr double kMaxCoordinate = 1e9;

// A viewport's sides in pixels: 1 to 65535, a 16-bit side, beyond any display's.
constexpr double kMaxViewportSide = 65535;

// Reads the characters from `begin` to `end` as a number of the camera's
// options into `value`: written as the sizes are (ReadNumberText: decimal
// digits with one sign at most, a point and an exponent), with no white space
// around it, in kMaxNumberLength characters at most, read as a double and
// within -kMaxCoordinate to kMaxCoordinate.
ValueRead ReadOptionNumber(const char* begin, const char* end, double* value) {
  assert(begin <= end);
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > kMaxNumberLength) return ValueRead::kTooLong;
  char text[kMaxNumberLength + 1];
  std::memcpy(text, begin, length);
  text[length] = '\0';
  // Only the form is taken from the float that ReadNumberText reads: one too
  // large or too small for a float may still be a double within the bound.
  float asFloat = 0;
  if (std::isspace(static_cast<unsigned char>(text[0])) ||
      ReadNumberText(text, &asFloat) == NumberText::kNotANumber) {
    return ValueRead::kRefused;
  }
  const double read = std::strtod(text, nullptr);
  if (!(std::fabs(read) <= kMaxCoordinate)) return ValueRead::kRefused;
  *value = read;
  return ValueRead::kRead;
}

// A decimal number's value, written the same way for every text of that value:
// 0.digits times 10^exponent, `digits` without leading or trailing zeros
// (none for 0, whatever its sign).
struct DecimalValue {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

bool operator==(const DecimalValue& a, const DecimalValue& b) {
  return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// The value of the number written from `begin` to `end` as ReadOptionNumber
// accepts it (one sign at most, digits with a point, an exponent), or as
// ShortestText writes one.
DecimalValue ValueOfText(const char* begin, const char* end) {
  DecimalValue value;
  const char* at = begin;
  if (at < end && (*at == '+' || *at == '-')) value.negative = *at++ == '-';
  std::string digits;
  long beforePoint = -1;
  for (; at < end && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      beforePoint = static_cast<long>(digits.size());
    } else {
      digits += *at;
    }
  }
  if (beforePoint < 0) beforePoint = static_cast<long>(digits.size());
  // The exponent's digits, held to a bound past any double's (10^-400 is 0,
  // 10^400 infinite) yet far from the long's: a number of 64 characters moves
  // it by 64 at most.
  constexpr long kExponentBound = 100000;
  long power = 0;
  bool negativePower = false;
  if (at < end) {
    ++at;
    if (at < end && (*at == '+' || *at == '-')) negativePower = *at++ == '-';
    for (; at < end; ++at) power = std::min(power * 10 + (*at - '0'), kExponentBound);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return DecimalValue{};
  const std::size_t last = digits.find_last_not_of('0');
  value.digits = digits.substr(first, last - first + 1);
  value.exponent = beforePoint - static_cast<long>(first) + (negativePower ? -power : power);
  return value;
}

// The shortest text that reads back as `value` (std::to_chars's, the same on
// every platform: 180, 0.1, 1e+09), 0 for -0. Needs a finite value.
std::string ShortestText(double value) {
  assert(std::isfinite(value));
  char text[32];  // a double's shortest text takes 24 characters at most
  return std::string(text, std::to_chars(text, text + sizeof text, value + 0.0).ptr);
}

// What the numbers written from `begin` to `end`, separated by commas, are
// read as (`values`, one for each, ReadOptionNumber's): their shortest texts,
// separated by commas, where one of them is not the value its text names,
// else nothing. For a refusal that hangs on the value read rather than on the
// text given: '179.99999999999999' is read as 180.
std::string ReadAsNote(const char* begin, const char* end, const double* values, int count) {
  std::string readAs;
  bool rounded = false;
  for (int i = 0; i < count; ++i) {
    const char* const comma = std::find(begin, end, ',');
    assert((comma == end) == (i + 1 == count) && "as many numbers as values");
    const std::string shortest = ShortestText(values[i]);
    rounded = rounded || !(ValueOfText(begin, comma) ==
                           ValueOfText(shortest.data(), shortest.data() + shortest.size()));
    readAs += (i > 0 ? "," : "") + shortest;
    begin = comma + 1;
  }
  return rounded ? readAs : std::string();
}

}  // namespace

NodeIdRead ReadNodeId(const char* text, std::uint32_t* id) {
  const std::uint32_t largestCount = TreeNodeCount(WholeGridSize(kMaxWidth, 0));
  std::uint64_t value = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return NodeIdRead::kNotANumber;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(*at - '0'),
                                    largestCount);  // held below any overflow
  }
  if (*text == '\0') return NodeIdRead::kNotANumber;
  if (value >= largestCount) return NodeIdRead::kBeyondEveryTree;
  *id = static_cast<std::uint32_t>(value);
  return NodeIdRead::kRead;
}

bool ReadHeightScale(const char* text, float* scale, std::ostream& err) {
  float value = 0;
  const NumberText read = ReadNumberText(text, &value);
  if (read == NumberText::kNumber && value > 0) {
    *scale = value;
    return true;
  }
  err << kName << ": option '--height-scale' needs 'true' or a number greater than 0";
  const bool positive = read != NumberText::kNotANumber && !std::signbit(value);
  if (positive && (read == NumberText::kTooLarge || read == NumberText::kTooSmall)) {
    const bool large = read == NumberText::kTooLarge;
    char limit[kCoordinateTextLength];
    const char* const limitEnd =
        FormatCoordinate(limit, large ? std::numeric_limits<float>::max()
                                      : std::numeric_limits<float>::denorm_min());
    err << " that a 32-bit float holds, and '";
    WriteQuoted(err, text);
    err << (large ? "' is too large for one (at most "
                  : "' is too small for one: it would be 0 (the least is ");
    err.write(limit, limitEnd - limit) << ")";
  } else {
    err << ", such as 0.5, not '";
    WriteQuoted(err, text);
    err << "'";
  }
  err << "; see '" << kName << " --help'.\n";
  return false;
}

ValueRead ReadOptionNumber(const char* text, double* value) {
  return ReadOptionNumber(text, text + std::strlen(text), value);
}

ValueRead ReadPoint(const char* text, Vec3* point) {
  double coordinates[3];
  const char* begin = text;
  for (int i = 0; i < 3; ++i) {
    const char* const end = begin + std::strcspn(begin, ",");
    const bool commaDue = i < 2;
    if (commaDue != (*end == ',')) return ValueRead::kRefused;  // too few or too many
    const ValueRead read = ReadOptionNumber(begin, end, &coordinates[i]);
    if (read != ValueRead::kRead) return read;
    begin = end + 1;
  }
  *point = Vec3{coordinates[0], coordinates[1], coordinates[2]};
  return ValueRead::kRead;
}

ValueRead ReadViewport(const char* text, std::uint32_t* width, std::uint32_t* height) {
  const char* const x = std::strchr(text, 'x');
  if (x == nullptr) return ValueRead::kRefused;
  double sides[2] = {0, 0};
  ValueRead read = ReadOptionNumber(text, x, &sides[0]);
  if (read == ValueRead::kRead) read = ReadOptionNumber(x + 1, &sides[1]);
  if (read != ValueRead::kRead) return read;
  for (const double side : sides) {
    if (!(side >= 1 && side <= kMaxViewportSide && side == std::trunc(side))) {
      return ValueRead::kRefused;
    }
  }
  *width = static_cast<std::uint32_t>(sides[0]);
  *height = static_cast<std::uint32_t>(sides[1]);
  return ValueRead::kRead;
}

std::string ReadAsNote(const char* text, const double* values, int count) {
  return ReadAsNote(text, text + std::strlen(text), values, count);
}

std::string ReadAsNote(const char* text, const Vec3& point) {
  const double coordinates[3] = {point.x, point.y, point.z};
  return ReadAsNote(text, coordinates, 3);
}
