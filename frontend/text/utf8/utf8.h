#pragma once

#include <cstddef>

// UTF-8 read strictly, as the Unicode standard defines its well-formed
// sequences: no overlong forms, no surrogates (U+D800 to U+DFFF), nothing
// above U+10FFFF. Shared by the messages that show text from outside and the
// terminal's keyboard.

enum class Utf8Read {
  kCharacter,  // a whole, well-formed character
  kCutShort,   // the well-formed start of a character that the bytes end before its end
  kInvalid,    // the first byte starts no well-formed character
};

// Reads the character at the start of bytes[0, count), count >= 1. For
// kCharacter, sets `code` to its code point and `length` to its bytes (1 to 4);
// for kCutShort, `length` to count; for kInvalid, `length` to 1.
Utf8Read ReadUtf8(const unsigned char* bytes, std::size_t count, char32_t* code,
                  std::size_t* length);
