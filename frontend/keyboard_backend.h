#pragma once

#include "frontend/key_decoding.h"
#include "frontend/keyboard.h"

// What each platform's keyboard backend gives the shared WaitForKey.

// Waits for the next key pressed on the open `keyboard` and fills `key`.
// Returns false when the console has gone away, having closed the keyboard.
bool ReadKey(Keyboard* keyboard, KeyCodes* key);
