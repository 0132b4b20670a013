#pragma once

#include <cstddef>
#include <vector>

#include "picture/plan/layout.h"
#include "picture/svg/svg_text.h"

// The relief's raster as the picture holds it: a PNG that libspng encodes a
// row at a time (EncodeRelief), written as base64 into an <image>'s data: URI
// (WriteRelief). Private to the picture's files.

// Base64 into the picture: three bytes make four characters, and up to two
// bytes wait for the next ones. Starts as {&out, {0, 0, 0}, 0}.
struct Base64 {
  SvgText* out;
  unsigned char held[3];
  int count;  // the bytes held, 0 to 2 between calls
};

// Adds `length` bytes, writing four characters for every three gathered.
void AppendBase64(Base64* base64, const unsigned char* bytes, std::size_t length);

// Writes the one or two bytes still held, if any, as four characters padded
// with "=", which ends the base64.
void EndBase64(Base64* base64);

// Returns when libspng's `answer` to an encoding call is a success: 0, or
// SPNG_EOI after the last row. Otherwise throws std::bad_alloc when memory ran
// out, and PictureEncoderError with libspng's own words for any other failure.
void CheckEncoding(int answer);

// The relief of `layout` (which has a heightmap) as a PNG of
// layout.reliefAcross x layout.reliefDown pixels. Throws as CheckEncoding.
std::vector<unsigned char> EncodeRelief(const Layout& layout);

// Writes the relief's <image>, fitted to the grid, holding `png`.
void WriteRelief(SvgText& out, const Layout& layout, const std::vector<unsigned char>& png);
