#pragma once

#include <iosfwd>

// Text from outside (an argument, a file name) as the program's messages show it.

// Writes `text` to `out`: at most 64 characters, "..." after a longer text, and
// as \xNN every byte that is not part of a printable, well-formed UTF-8
// character (see frontend/utf8): controls (C0, DEL, C1), the characters that
// hide, join, break or reorder text (U+00AD, U+061C, U+180E, U+200B to U+200F,
// U+2028 to U+202E, U+2060 to U+2064, U+2066 to U+2069, U+FEFF, U+FFF9 to
// U+FFFB) and the private-use areas, so that no text can move the cursor,
// change the terminal or disguise itself.
void WriteQuoted(std::ostream& out, const char* text);
