#pragma once

#include <iosfwd>

// Text from outside (an argument, a file name) as the program's messages show it.

// Writes `text` to `out`: at most 64 characters, "..." after a longer text, and
// every byte that is not part of a printable UTF-8 character as \xNN, so that
// no text can move the cursor or change the terminal.
void WriteQuoted(std::ostream& out, const char* text);
