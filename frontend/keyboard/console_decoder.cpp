#include "frontend/keyboard/console_decoder.h"

using namespace key_code;

bool DecodeConsoleKey(const ConsoleKeyEvent& event, KeyCodes* key) {
  if (!event.keyDown) return false;
  // Virtual-key codes, as the Windows console reports them.
  switch (event.virtualKey) {
    case 0x10:
    case 0x11:
    case 0x12:  // Shift, Ctrl, Alt
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xA5:  // their left and right keys
    case 0x5B:
    case 0x5C:  // the Windows keys
    case 0x14:
    case 0x90:
    case 0x91:  // Caps Lock, Num Lock, Scroll Lock
      return false;
    default: break;
  }
  if (event.character != 0) {
    *key = KeyCodes{static_cast<int>(event.character), -1};
    return true;
  }
  switch (event.virtualKey) {
    case 0x1B: *key = KeyCodes{kEscape, -1}; return true;  // some consoles give Escape no character
    case 0x26: *key = SpecialKey(kUp); return true;
    case 0x28: *key = SpecialKey(kDown); return true;
    case 0x25: *key = SpecialKey(kLeft); return true;
    case 0x27: *key = SpecialKey(kRight); return true;
    case 0x24: *key = SpecialKey(kHome); return true;
    case 0x23: *key = SpecialKey(kEnd); return true;
    case 0x21: *key = SpecialKey(kPageUp); return true;
    case 0x22: *key = SpecialKey(kPageDown); return true;
    case 0x2D: *key = SpecialKey(kInsert); return true;
    case 0x2E: *key = SpecialKey(kDelete); return true;
    case 0x7A: *key = SpecialKey(kF11); return true;
    case 0x7B: *key = SpecialKey(kF12); return true;
    case 0: return false;  // nothing to tell the key by
    default: break;
  }
  if (event.virtualKey >= 0x70 && event.virtualKey <= 0x79) {  // F1 to F10
    *key = SpecialKey(kF1 + (event.virtualKey - 0x70));
    return true;
  }
  *key = SpecialKey(kUnknown);
  return true;
}
