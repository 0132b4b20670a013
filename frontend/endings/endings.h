#pragma once

// What every ending of the run must undo, kept in one place.
//
// The run changes things outside itself that must not outlive it: the
// terminal's settings while the keyboard takes single keys, and the
// temporaries of the saves while they exist (a list of them, each a file, or a
// folder with the files in it: see each platform's kept_state.h). This module owns the process's handlers for
// whatever can end or stop the run (signals on POSIX, console control events on
// Windows), installed once for the whole run. When one comes, it undoes what is
// kept before it lets the ending go on. Each platform's header (posix/,
// windows/) names what it keeps; those are changed only while endings are held,
// so that no handler ever sees a change half made.

// Installs the handlers, before anything is changed. What the program was
// started to ignore (SIGHUP under nohup) stays ignored, and so do file-size
// signals, so that a write beyond a file-size limit fails like any other.
void InstallEndingHandlers();

// Puts back the handlers found by InstallEndingHandlers, once nothing is kept.
void RemoveEndingHandlers();

// Hold every ending off until ReleaseEndings, while what is kept changes. An
// ending that comes meanwhile waits for the release. Pairs do not nest.
void HoldEndings();
void ReleaseEndings();
