#include "vertex_text/vertex_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// `value` as printf's %g writes it. Whole numbers below 10^6, every grid
// coordinate among them, come out the same as plain integers, written the
// quick way.
char* FormatCoordinate(char* text, char* end, double value) {
  if (value == static_cast<double>(static_cast<std::int32_t>(value)) && value > -1e6 &&
      value < 1e6 && !(value == 0 && std::signbit(value))) {
    return std::to_chars(text, end, static_cast<std::int32_t>(value)).ptr;
  }
  return std::to_chars(text, end, value, std::chars_format::general, 6).ptr;
}

}  // namespace

char* FormatVertex(char* text, const Vertex& v) {
  // Each number takes at most 12 characters (-1.17549e-38), well within the room.
  char* const end = text + kVertexTextLength;
  text = FormatCoordinate(text, end, v.x);
  *text++ = ',';
  text = FormatCoordinate(text, end, v.y);
  *text++ = ',';
  return FormatCoordinate(text, end, v.z);
}
