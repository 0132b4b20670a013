#pragma once

#include "frontend/keyboard/key_codes.h"
#include "frontend/keyboard/keyboard.h"

// What each platform's keyboard backend gives the shared WaitForKey, beside
// the functions of keyboard.h.

// Waits for the next key pressed on the open `keyboard` and fills `key`.
// Returns false when the console has gone away, having closed the keyboard.
bool ReadKey(Keyboard* keyboard, KeyCodes* key);
