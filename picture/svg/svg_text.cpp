/*
 * Turns strings, characters, pixels and vertices into bytes that all pass through Append, so they
 * reach the stream in the order added. Numbers are formatted in a small local array first. Nothing
 * flushes on destruction, so the writer calls Flush after its last piece.
 */
#include "picture/svg/svg_text.h"

#include <cassert>
#include <cstring>
#include <ostream>

#include "report_text/report_text.h"

void Flush(SvgText& svg) {
  svg.out.write(svg.buffer.data(), static_cast<std::streamsize>(svg.used));
  svg.used = 0;
}

void Append(SvgText& svg, const char* piece, std::size_t length) {
  // The used count never exceeds the buffer's size, so this subtraction cannot wrap; flushing
  // first also keeps an oversized piece behind the text gathered before it.
  if (length > kSvgBufferBytes - svg.used) Flush(svg);
  if (length > kSvgBufferBytes) {
    svg.out.write(piece, static_cast<std::streamsize>(length));
    return;
  }
  std::memcpy(svg.buffer.data() + svg.used, piece, length);
  svg.used += length;
}

void AppendEscaped(SvgText& svg, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&': svg << "&amp;"; break;
      case '<': svg << "&lt;"; break;
      case '>': svg << "&gt;"; break;
      // Quotes pass unchanged, which suits element text but not quoted attribute values.
      default: svg << c;
    }
  }
}

SvgText& operator<<(SvgText& svg, const char* piece) {
  Append(svg, piece, std::strlen(piece));
  return svg;
}

SvgText& operator<<(SvgText& svg, char c) {
  Append(svg, &c, 1);
  return svg;
}

// The hundredths of every number the contract admits fit in 32 bits, so the
// conversion below is exact for each of them.
static_assert(kMaxPicturePixels * 100 + 0.5 < 4294967296.0, "hundredths fit in 32 bits");

SvgText& operator<<(SvgText& svg, double pixels) {
  assert(pixels >= 0 && pixels < kMaxPicturePixels && "a place or length inside the picture");
  // Adding 0.5 before the truncating cast rounds to the nearest hundredth, with carry: 3.999
  // becomes 400, written as 4.
  const auto hundredths = static_cast<std::uint32_t>(pixels * 100 + 0.5);
  char number[32];
  char* end = std::to_chars(number, number + sizeof number, hundredths / 100).ptr;
  // 1205 gives 12.05, keeping its zero tenth; 1250 gives 12.5.
  if (const std::uint32_t fraction = hundredths % 100; fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
  }
  Append(svg, number, static_cast<std::size_t>(end - number));
  return svg;
}

SvgText& operator<<(SvgText& svg, const Vertex& v) {
  char corner[kVertexTextLength];
  const char* end = FormatVertex(corner, v);
  Append(svg, corner, static_cast<std::size_t>(end - corner));
  return svg;
}
