#pragma once

#include <termios.h>

#include <cstddef>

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

// A temporary that every ending removes: the file `name` in the folder open
// at `parent`, or with `folder` open, the folder of that name, with what
// `contents` names in it removed first, last named first: paths relative to
// it, a folder's ended by '/' and named before anything in it.
struct KeptTemporary {
  int parent;                      // the folder it lies in, open while it is kept
  const char* name;                // its name there
  int folder = -1;                 // a folder: it, open while it is kept; -1 for a file
  const char* contents = nullptr;  // a folder: its files' and folders' paths, each ended by '\0'
  std::size_t contentsSize = 0;    // the bytes of `contents`
};

// How many temporaries are kept at most at once.
constexpr int kMaxKeptTemporaries = 8;

// Keeps `temporary`, to be removed on any ending until it is forgotten; the
// temporaries kept are removed last kept first. The pointee is the caller's:
// it outlives the keeping, and it and the texts it points to change only while
// endings are held. Needs endings held and fewer than kMaxKeptTemporaries kept,
// as ForgetTemporary needs endings held and `temporary` kept.
void KeepTemporary(const KeptTemporary* temporary);
void ForgetTemporary(const KeptTemporary* temporary);
