#pragma once

#include <vector>

#include "frontend/keyboard/terminal_decoder.h"

// The special keys of a terminal, read from its description in the system's
// terminfo database (POSIX systems).

// Returns the key strings of the terminal named `terminal` (as TERM names it):
// the arrows, Home, End, Page Up/Down, Insert, Delete and F1-F12 with their
// scan codes first, then its other keys that send an escape sequence, as keys
// outside the table. Reads the description only: nothing is written to any
// terminal. Returns none for a null, unknown or broken name, a missing
// database, or a build without the terminfo library.
std::vector<KeyString> ReadTerminalKeys(const char* terminal);

// Whether this build reads terminal descriptions at all.
bool CanReadTerminalKeys();
