#include "report_text/report_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace {

// `value` as printf's %g writes it. Whole numbers below 10^6, every grid
// coordinate among them, come out the same as plain integers, written the
// quick way; the range is checked before the conversion to an integer, which
// is undefined beyond its range.
char* FormatNumber(char* text, char* end, double value) {
  if (value > -1e6 && value < 1e6 &&
      value == static_cast<double>(static_cast<std::int32_t>(value)) &&
      !(value == 0 && std::signbit(value))) {
    return std::to_chars(text, end, static_cast<std::int32_t>(value)).ptr;
  }
  return std::to_chars(text, end, value, std::chars_format::general, 6).ptr;
}

// A double as the report writes a computed number: as FormatDouble does, -0
// as 0 (-0 + 0 is +0 when rounding to nearest).
char* FormatReportDouble(char* text, double value) { return FormatDouble(text, value + 0.0); }

}  // namespace

char* FormatCoordinate(char* text, float value) {
  return FormatNumber(text, text + kCoordinateTextLength, value);
}

char* FormatDouble(char* text, double value) {
  assert(std::isfinite(value));
  return FormatNumber(text, text + kCoordinateTextLength, value);
}

char* FormatVertex(char* text, const Vertex& v) {
  // Each number takes at most 12 characters (-1.17549e-38), well within the room.
  char* const end = text + kVertexTextLength;
  text = FormatNumber(text, end, v.x);
  *text++ = ',';
  text = FormatNumber(text, end, v.y);
  *text++ = ',';
  return FormatNumber(text, end, v.z);
}

void PrintReportNumber(std::ostream& out, float value) {
  char text[kCoordinateTextLength];
  out.write(text, FormatCoordinate(text, value) - text);
}

void PrintReportNumber(std::ostream& out, double value) {
  char text[kCoordinateTextLength];
  out.write(text, FormatReportDouble(text, value) - text);
}

std::string HeightText(float height) {
  char text[kCoordinateTextLength];
  return std::string(text, FormatCoordinate(text, height));
}

std::string FormatDecimal(std::uint64_t value) {
  char text[24];  // 2^64 - 1 has 20 digits
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string FormatCount(std::uint64_t count, const char* one, const char* many) {
  return FormatDecimal(count) + ' ' + (count == 1 ? one : many);
}

std::string FormatReportNumber(double value) {
  char text[kCoordinateTextLength];
  return std::string(text, FormatReportDouble(text, value));
}
