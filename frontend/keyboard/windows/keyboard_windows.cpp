#include <windows.h>

#include <cassert>
#include <cstdint>

#include "frontend/endings/endings.h"
#include "frontend/endings/windows/kept_state.h"
#include "frontend/keyboard/console_decoder.h"
#include "frontend/keyboard/keyboard.h"
#include "frontend/keyboard/keyboard_backend.h"

// Older SDK headers lack the flag that makes the console send keys as
// terminal escape sequences; its value is fixed by the console's interface.
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

// The open console: its input, and an event that the endings' control handler
// sets when Ctrl+C comes as a control event rather than as a key record (as
// some consoles deliver it even with processed input off). Its mode as found
// is kept by the endings, which put it back on any ending.
struct KeyboardBackend {
  HANDLE input;
  HANDLE ctrlCPressed;
};

namespace {

// The one console open at a time; its input is INVALID_HANDLE_VALUE while none is.
KeyboardBackend console{INVALID_HANDLE_VALUE, nullptr};

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Waits for the next key that gives codes. Returns false when the console has
// gone away.
bool ReadKeyEvent(KeyCodes* key) {
  const HANDLE waitOn[2] = {console.input, console.ctrlCPressed};
  std::uint32_t highSurrogate = 0;  // the first half of a character beyond 16 bits
  for (;;) {
    const DWORD ready = WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
    if (ready == WAIT_OBJECT_0 + 1) {
      *key = KeyCodes{key_code::kCtrlC, -1};
      return true;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (ready != WAIT_OBJECT_0 || !ReadConsoleInputW(console.input, &record, 1, &got)) {
      return false;
    }
    if (got == 0 || record.EventType != KEY_EVENT) continue;  // mouse, focus, resize, menu
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    std::uint32_t character = event.uChar.UnicodeChar;
    if (event.bKeyDown && IsHighSurrogate(character)) {
      highSurrogate = character;
      continue;
    }
    if (event.bKeyDown && IsLowSurrogate(character) && highSurrogate != 0) {
      character = 0x10000 + ((highSurrogate - 0xD800) << 10) + (character - 0xDC00);
    }
    if (DecodeConsoleKey(ConsoleKeyEvent{event.bKeyDown != FALSE, event.wVirtualKeyCode, character},
                         key)) {
      return true;
    }
  }
}

}  // namespace

const char* ConsoleKeyboardDevice() { return "CONIN$"; }

void OpenKeyboard(Keyboard* keyboard, const char* device) {
  *keyboard = Keyboard{nullptr, -1};
  if (device == nullptr) return;
  const HANDLE input =
      CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  const HANDLE pressed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!GetConsoleMode(input, &mode) || pressed == nullptr) {
    if (pressed != nullptr) CloseHandle(pressed);
    CloseHandle(input);
    return;
  }
  assert(console.input == INVALID_HANDLE_VALUE && "one keyboard at a time");
  console = KeyboardBackend{input, pressed};
  keyboard->backend = &console;

  // No line editing, no echo, Ctrl+C as a key, keys as key events rather than
  // escape sequences, and no mouse or window events.
  const DWORD keys =
      mode &
      ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                          ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  HoldEndings();
  const bool keyMode = SetConsoleMode(input, keys) != FALSE;
  if (keyMode) KeepConsoleMode(input, mode, pressed);
  ReleaseEndings();
  if (!keyMode) CloseKeyboard(keyboard);
}

void CloseKeyboard(Keyboard* keyboard) {
  if (keyboard->backend == nullptr) return;
  assert(keyboard->backend == &console);
  // The mode goes back, and the control handler lets go of the console, before
  // its handles are closed.
  HoldEndings();
  PutConsoleModeBack();
  ReleaseEndings();
  CloseHandle(console.ctrlCPressed);
  CloseHandle(console.input);
  console = KeyboardBackend{INVALID_HANDLE_VALUE, nullptr};
  keyboard->backend = nullptr;
}

bool ReadKey(Keyboard* keyboard, KeyCodes* key) {
  if (ReadKeyEvent(key)) return true;
  CloseKeyboard(keyboard);  // the console has gone: the report goes on without waiting
  return false;
}
