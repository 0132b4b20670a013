#pragma once

#include <cstddef>

// The console keyboard, read key by key during the tree report.
//
// While open, the terminal neither echoes nor waits for Enter, and keys that
// would otherwise signal or pause the program (Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S,
// Ctrl+Q, Ctrl+V) arrive as ordinary keys. The terminal's settings are put
// back when it is closed, and also when a signal ends the program while it is
// open (SIGTERM, SIGHUP, SIGINT, SIGQUIT, a closed output pipe, a crash, ...).

struct Keyboard {
  int fd;                    // the terminal, or -1 when there is no console
  int heldCode;              // a special key's second code, or -1
  std::size_t pendingCount;  // bytes read but not yet decoded
  unsigned char pending[64];
};

// The codes of one key: `first`, and for a special key (arrows, Home, F1, ...)
// `first` 0 and `second` its scan code. `second` is -1 for a one-code key.
struct KeyCodes {
  int first;
  int second;
};

// Decodes the key at the start of bytes[0, count), count >= 1. Returns how many
// bytes the key spans. When `moreMayFollow` and the bytes could be the start of
// a longer key, returns 0 so that the caller can read on; without
// `moreMayFollow` it always decodes a key (a lone ESC is Escape, 27).
std::size_t DecodeKey(const unsigned char* bytes, std::size_t count, bool moreMayFollow,
                      KeyCodes* key);

// Opens the console's keyboard at `device` (normally /dev/tty) and switches it
// to single keys without echo. When there is no such terminal, or `device` is
// null, the keyboard is left closed and every wait ends at once.
void OpenKeyboard(Keyboard* keyboard, const char* device);

// Puts the terminal's settings back as they were found and closes it.
void CloseKeyboard(Keyboard* keyboard);

// Consumes one key code: a held-back second code if there is one, else the next
// key pressed. Returns at once when the keyboard is closed or has gone away.
void WaitForKey(Keyboard* keyboard);
