#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turning what a keyboard sends into the report's key codes: a terminal's bytes
// (POSIX) and the console's key events (Windows). Plain functions of their
// input, shared by every platform's keyboard, the tests and the fuzzer.

// Scan codes of the special keys, as the report's console gives them.
constexpr int kUp = 72;
constexpr int kDown = 80;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kHome = 71;
constexpr int kEnd = 79;
constexpr int kPageUp = 73;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
constexpr int kF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kUnknownKey = 0;  // a special key this program does not know

// The codes of one key: `first`, and for a special key (arrows, Home, F1, ...)
// `first` 0 and `second` its scan code, one of the above. `second` is -1 for a
// one-code key.
struct KeyCodes {
  int first;
  int second;
};

// One special key as the terminal's own description gives it: the bytes the
// key sends and its scan code (0 for a key outside the table above).
struct KeyString {
  std::string bytes;
  int scanCode;
};

// Decodes the key at the start of bytes[0, count), count >= 1. Returns how many
// bytes the key spans. The terminal's own `keyStrings` come first, the longest
// that matches winning; bytes they do not start with are read by the grammar
// of ANSI and xterm-like terminals. When `moreMayFollow` and the bytes could be
// the start of a longer key, returns 0 so that the caller can read on; without
// `moreMayFollow` it always decodes a key (a lone ESC is Escape, 27).
std::size_t DecodeKey(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                      const std::vector<KeyString>& keyStrings, KeyCodes* key);

// One key event of the Windows console: a press or a release, the key's
// virtual-key code and the UTF-16 character it carries (0 for none).
struct ConsoleKeyEvent {
  bool keyDown;
  std::uint16_t virtualKey;
  std::uint32_t character;
};

// Returns true and fills `key` when `event` gives codes: a press of a key with
// a character (one code) or of a special key (0 and its scan code). Releases,
// and Shift, Ctrl, Alt, the Windows keys and the lock keys alone, give none.
bool DecodeConsoleKey(const ConsoleKeyEvent& event, KeyCodes* key);
