#pragma once

#include <cstdio>

// Saving a file whole, the way careful tools do. A link is followed to its
// final target (a dangling link's target is created). A FIFO or a character
// device is written in place, as a shell's redirection writes it. A regular
// file, or a new one, gets its new content in a temporary file of its own
// folder, synced and then renamed over it only when complete; it keeps the
// permission bits of the file it replaces, and its owner and group where the
// user may set them; a new file gets 0666 less the umask. The temporary file
// never outlives the run: on Linux it has no name until it is renamed into
// place, elsewhere every ending removes it. One save at a time.

// Why a file cannot be saved.
struct SaveProblem {
  int error;            // the system's error number; 0 when there is no problem
  const char* subject;  // what the error concerns when not the file itself, such
                        // as "its folder", or null
  // The link that the path leads through and that is refused (subject says
  // why), as the path reaches it, or null; valid until the next save or check.
  const char* link = nullptr;
};

// The platform's state of an open save. Defined by each backend.
struct FileSaveBackend;

struct FileSave {
  std::FILE* stream;  // the new content goes here; null when no save is open
  FileSaveBackend* backend;
  // The file is the program's own standard output: stream is stdout itself,
  // written after what the run wrote there.
  bool toStandardOutput = false;
};

// Checks before anything is asked that `path` can be saved: does what
// BeginSave does short of keeping anything, and refuses what it can foresee
// that the replacement would meet (another user's file in a sticky folder, an
// immutable or append-only file or folder, a mount point, a socket or other
// kind of file). Leaves nothing behind.
SaveProblem CheckSave(const char* path);

// Opens `save` for the new content of `path`. On a problem, `save` stays closed.
SaveProblem BeginSave(const char* path, FileSave* save);

// Puts what was written to save->stream in place, synced to the disk, and
// closes the save. On a problem nothing is left behind, and a regular file at
// `path` is as it was; only when the folder cannot be synced after the rename
// is the new file already in place, whole, and the problem still said.
SaveProblem FinishSave(FileSave* save);

// Closes the save without putting anything in place: a regular file at `path`
// is as it was, and the temporary file is removed.
void AbandonSave(FileSave* save);
