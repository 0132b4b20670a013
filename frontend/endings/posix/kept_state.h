#pragma once

#include <termios.h>

// What the POSIX endings undo, and how they undo it. The functions that change
// or read what is kept need endings held (HoldEndings); every function here is
// safe in a signal handler.

// Keeps `found`, the settings of the terminal at `fd` before the keyboard
// changed them, to be put back on any ending and before any stop. They stay
// kept through stops, until put back for good. Needs endings held.
void KeepTerminalSettings(int fd, const termios& found);

// Whether terminal settings are kept: the keyboard has changed the terminal.
// Needs endings held.
bool TerminalSettingsKept();

// Puts the kept settings back, discarding what was typed and not read, and
// forgets them. Does nothing when none are kept. The terminal is changed only
// while the program has its foreground: in the background it is left as its
// foreground job has it, and nothing is discarded. Needs endings held.
void PutTerminalSettingsBack();

// Sets the terminal at `fd` to `settings` (retried when a signal interrupts
// it), discarding first what was typed and not read when `discardTyped`, only
// while the program's process group has the terminal's foreground; a program
// sent to the background meanwhile is stopped by the system (SIGTTOU) until it
// is continued. Returns whether the settings were set. Needs nothing held.
bool SetTerminalSettingsInForeground(int fd, const termios& settings, bool discardTyped);

// Keeps the temporary file `name` in the folder open at `folder`, to be removed
// on any ending until it is forgotten. `name` is shorter than 16 bytes; the
// folder stays open while the file is kept. Needs endings held, as does
// ForgetTemporaryFile.
void KeepTemporaryFile(int folder, const char* name);
void ForgetTemporaryFile();
