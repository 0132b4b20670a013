#pragma once

#include <windows.h>

#include <cstddef>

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

// A temporary that every ending removes: the file at `path`, or with `folder`
// the folder at `path`, with what `contents` names in it removed first, last
// named first: paths relative to it, a folder's ended by '/' and named before
// anything in it.
// The files are open with FILE_SHARE_DELETE, so that they can be removed while
// they are written.
struct KeptTemporary {
  const char* path;                // shorter than MAX_PATH
  bool folder = false;             // a folder rather than a file
  const char* contents = nullptr;  // a folder: its files' and folders' paths, each ended by '\0'
  std::size_t contentsSize = 0;    // the bytes of `contents`
};

// How many temporaries are kept at most at once.
constexpr int kMaxKeptTemporaries = 8;

// Keeps `temporary`, to be removed on any ending until it is forgotten; the
// temporaries kept are removed last kept first. The pointee is the caller's:
// it outlives the keeping, and it and the texts it points to change only while
// endings are held. Needs fewer than kMaxKeptTemporaries kept, as
// ForgetTemporary needs `temporary` kept.
void KeepTemporary(const KeptTemporary* temporary);
void ForgetTemporary(const KeptTemporary* temporary);
