#pragma once

#include <termios.h>

// What the POSIX endings undo. Each function here needs endings held
// (HoldEndings), and each is safe in a signal handler.

// Keeps `found`, the settings of the terminal at `fd` before the keyboard
// changed them, to be put back on any ending and before any stop.
void KeepTerminalSettings(int fd, const termios& found);

// Whether terminal settings are kept: the terminal is in key mode.
bool TerminalSettingsKept();

// Puts the kept settings back, discarding what was typed and not read, and
// forgets them. Does nothing when none are kept.
void PutTerminalSettingsBack();

// Keeps the temporary file `name` in the folder open at `folder`, to be removed
// on any ending until it is forgotten. `name` is shorter than 16 bytes; the
// folder stays open while the file is kept.
void KeepTemporaryFile(int folder, const char* name);
void ForgetTemporaryFile();
