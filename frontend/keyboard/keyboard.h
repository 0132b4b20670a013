#pragma once

// The console keyboard, read key by key during the tree report. One contract,
// one backend per platform, each holding its own state: the POSIX terminal
// (posix/) and the Windows console (windows/).
//
// While open, the console neither echoes nor waits for Enter, and keys that
// would otherwise signal or pause the program (Ctrl+C and, on a terminal,
// Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+V) arrive as ordinary keys. The
// console's settings are put back when it is closed; while it is open they are
// kept by the endings (frontend/endings), which put them back when the program
// is ended or stopped once their handlers are installed (a signal on POSIX:
// SIGTERM, SIGHUP, a closed output pipe, a crash, ...; Ctrl+Break, the window
// closed, logoff or shutdown on Windows). On POSIX a terminal is changed only
// while the program has its foreground, and every wait sets single keys again
// when it finds the terminal otherwise. One keyboard is open at a time.

// The platform's open console: a terminal and its settings, or the Windows
// console's input and mode. Defined by each backend.
struct KeyboardBackend;

struct Keyboard {
  KeyboardBackend* backend;  // null when no console is open: every wait ends at once
  int heldCode;              // a special key's second code, or -1
};

// The device that holds the console's keyboard: the controlling terminal
// (/dev/tty) on POSIX, the console's own input (CONIN$) on Windows. Either is
// there even when standard input is a pipe.
const char* ConsoleKeyboardDevice();

// Opens the keyboard at `device` and switches it to single keys without echo.
// When there is no such console, or `device` is null, the keyboard is left
// closed.
void OpenKeyboard(Keyboard* keyboard, const char* device);

// Puts the console's settings back as they were found and closes it.
void CloseKeyboard(Keyboard* keyboard);

// Consumes one key code: a held-back second code if there is one, else the next
// key pressed. Returns at once when the keyboard is closed or has gone away.
void WaitForKey(Keyboard* keyboard);
