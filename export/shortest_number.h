#pragma once

#include <cassert>
#include <charconv>

// A number as the exporters write it: shortest, so that reading it back
// gives the same value (std::to_chars: floats as floats, doubles as doubles,
// integers in decimal), -0 as 0, with '.' for a point whatever the locale.

// The most characters WriteShortest writes: a double's shortest form.
constexpr int kShortestLength = 24;

// Writes `value` at `at`, before `end` (room for kShortestLength characters);
// returns the end of what it wrote (no NUL is added).
template <typename Number>
char* WriteShortest(char* at, char* end, Number value) {
  const std::to_chars_result written = std::to_chars(at, end, value + Number{0});
  assert(written.ec == std::errc());
  return written.ptr;
}
