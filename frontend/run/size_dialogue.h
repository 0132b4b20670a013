#pragma once

#include <cstddef>
#include <iosfwd>

#include "grid/grid.h"

// The dialogue that asks for the grid's width and height: the program's
// boundary, where typed numbers are checked against the sizes the grid and the
// tree support.

// The longest number the dialogue reads, in characters: far beyond any that a
// float can tell apart. A longer one is read to its end without being kept.
constexpr std::size_t kMaxNumberLength = 64;

// How the dialogue ended.
enum class SizeDialogueEnd {
  kAccepted,      // both values accepted
  kInputEnded,    // input ended first, which the dialogue has said on `err`
  kInputFailed,   // input could not be read (the caller knows why)
  kOutputFailed,  // a prompt could not be written (the caller knows why)
};

// Prompts on `out` and reads the width, then the height, from `in`, answering
// every unusable value with a message on `err` and asking for it again. A pair
// whose fractions would put the grid's far corners off its rows is answered
// too: only the value at fault is asked for again (both when only the pair
// is), the other kept. Fills `size` once both values are accepted (a supported
// whole size: fractions that truncate to it are taken as it, and a number
// whose float has another whole part is said on `err`). Stops at the first prompt that cannot be
// written. Holds no more than kMaxNumberLength characters of input at a time.
SizeDialogueEnd ReadGridSize(std::istream& in, std::ostream& out, std::ostream& err,
                             GridSize* size);

// What a text read as a typed number is.
enum class NumberText {
  kNumber,      // one number within the float range
  kNotANumber,  // anything but one number, or one longer than kMaxNumberLength
  kTooLarge,    // one number beyond the float range: its float is infinite
  kTooSmall,    // one number other than 0 that is 0 as a float
};

// Reads `text` as the dialogue reads a typed number (white space before it
// skipped, one sign at most). Sets `value` to the number's float, unless it is
// not a number: an infinity or a 0 with the number's sign where it is too
// large or too small for a float.
NumberText ReadNumberText(const char* text, float* value);
