#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frontend/keyboard/key_codes.h"

// Turning a terminal's bytes into the report's key codes: a plain function of
// its input, used by the POSIX keyboard and tested on every platform.

// One special key as the terminal's own description gives it: the bytes the
// key sends and its scan code (key_code::kUnknown for a key without one).
struct KeyString {
  std::string bytes;
  int scanCode;
};

// Decodes the key at the start of bytes[0, count), count >= 1. Returns how many
// bytes the key spans. The terminal's own `keyStrings` come first, the longest
// that matches winning; bytes they do not start with are read by the grammar
// of ANSI and xterm-like terminals, where Escape followed by a whole key is
// that key with Alt (its own codes), and a terminal's focus, mouse and paste
// reports are read whole as NotAKey(). When `moreMayFollow` and the bytes could
// be the start of a longer key, returns 0 so that the caller can read on;
// without `moreMayFollow` it always decodes (a lone ESC is Escape, 27).
std::size_t DecodeKey(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                      const std::vector<KeyString>& keyStrings, KeyCodes* key);
