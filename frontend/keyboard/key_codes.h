#pragma once

// The codes a key press gives the report, as its console gives them: one code
// for a key that carries a character, and 0 followed by a scan code for a
// special key (arrows, Home, F1, ...).

namespace key_code {

// Characters that the keyboard code names.
constexpr int kCtrlC = 3;
constexpr int kEscape = 27;

// Scan codes of the special keys.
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
constexpr int kF6 = kF1 + 5;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kUnknown = 0;  // a special key this program does not know

}  // namespace key_code

// The codes of one key: `first`, and for a special key `first` 0 and `second`
// its scan code. `second` is -1 for a one-code key.
struct KeyCodes {
  int first;
  int second;
};

// A special key: 0, then `scanCode`.
constexpr KeyCodes SpecialKey(int scanCode) { return KeyCodes{0, scanCode}; }

// What a terminal sends that is no key press (a focus, mouse or paste report):
// it gives no code and ends no wait.
constexpr KeyCodes NotAKey() { return KeyCodes{-1, -1}; }
constexpr bool IsKey(const KeyCodes& key) { return key.first >= 0; }
