#pragma once

#include <cstdint>

#include "frontend/keyboard/key_codes.h"

// Turning the Windows console's key events into the report's key codes: a
// plain function of its input, used by the Windows keyboard and tested on
// every platform.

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
