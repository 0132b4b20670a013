#pragma once

#include <windows.h>

// What the Windows endings undo. Each function here needs endings held
// (HoldEndings): the console's control handler runs on a thread of its own and
// holds them too.

// Keeps `found`, the mode of the console input `input` before the keyboard
// changed it, to be put back on any ending; while it is kept, Ctrl+C is a key
// for the report: the control handler sets `ctrlCPressed` for it.
void KeepConsoleMode(HANDLE input, DWORD found, HANDLE ctrlCPressed);

// Puts the kept mode back, discarding what was typed and not read, and forgets
// it. Does nothing when none is kept.
void PutConsoleModeBack();

// Keeps the temporary file at `path` (shorter than MAX_PATH), to be removed on
// any ending until it is forgotten. The file is open with FILE_SHARE_DELETE, so
// that it can be removed while it is written.
void KeepTemporaryFile(const char* path);
void ForgetTemporaryFile();
