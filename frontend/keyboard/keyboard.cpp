#include "frontend/keyboard/keyboard.h"

#include "frontend/keyboard/keyboard_backend.h"

void WaitForKey(Keyboard* keyboard) {
  if (keyboard->heldCode >= 0) {
    keyboard->heldCode = -1;
    return;
  }
  KeyCodes key;
  if (keyboard->backend != nullptr && ReadKey(keyboard, &key)) {
    keyboard->heldCode = key.second;  // a special key's scan code ends the next wait
  }
}
