#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

#include "grid/grid.h"
#include "picture/plan/layout.h"

// The picture's text, gathered a piece at a time in a buffer that goes to the
// output whenever the next piece would not fit, and at the end. The numbers
// added here (integers, and pixels to a hundredth) are written with to_chars,
// the same on every platform and far faster than a stream's formatting of
// thousands of nodes; a vertex is written as the report writes it. Texts made
// elsewhere arrive whole: the height scale's tick labels, for one, are
// formatted with snprintf (height_ticks.cpp). Private to the picture's files.

constexpr std::size_t kSvgBufferBytes = std::size_t{1} << 16;

struct SvgText {
  std::ostream& out;
  std::vector<char> buffer;  // kSvgBufferBytes long
  std::size_t used;
};

// Hands the gathered text to the output.
void Flush(SvgText& svg);

// Adds `length` bytes of `piece`; a piece longer than the buffer goes straight out.
void Append(SvgText& svg, const char* piece, std::size_t length);

// Adds `text` as XML character data: "&", "<" and ">" as their entities.
void AppendEscaped(SvgText& svg, const std::string& text);

// Adds a string, a character, or a vertex as the report writes it.
SvgText& operator<<(SvgText& svg, const char* piece);
SvgText& operator<<(SvgText& svg, char c);
SvgText& operator<<(SvgText& svg, const Vertex& v);

// Adds pixels, to a hundredth: the integer part, then up to two decimals.
// Needs 0 <= pixels < kMaxPicturePixels (layout.h), as every place and length inside a
// picture is.
SvgText& operator<<(SvgText& svg, double pixels);

// Adds an integer in decimal.
template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
SvgText& operator<<(SvgText& svg, Integer value) {
  char number[24];
  const char* end = std::to_chars(number, number + sizeof number, value).ptr;
  Append(svg, number, static_cast<std::size_t>(end - number));
  return svg;
}
