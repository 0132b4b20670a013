#pragma once

#include <cstdio>
#include <string>

#include "frontend/files/file_identity.h"

// Saving a file whole, the way careful tools do. One contract, one backend per
// platform; what each backend holds differs, and is said here per platform.
// One save at a time.
//
// Linux (linux/, with the POSIX save of posix/: it needs O_PATH and /proc):
// - What the path leads to is decided from what each of its names opens, link
//   texts read where each link lies, never from the path looked up again. A link
//   is followed to its final target (a dangling link's target is created),
//   except another user's link in a sticky folder that anyone may write to,
//   which is refused unless it is the folder owner's. Links of /proc are
//   followed by the system alone.
// - The program's own standard output (the same file as descriptor 1) gets the
//   content on stdout itself, after what the run wrote there.
// - A FIFO or a character device is written in place, as a shell's redirection
//   writes it but never truncated, once what was opened is seen to be one.
// - Any other regular file, or a new one, gets its new content in a temporary
//   file of its own folder, synced and then renamed over it only when
//   complete; it keeps the permission bits of the file it replaces, and its
//   owner and group where the user may set them; a new file gets 0666 less the
//   umask. A regular file reached only through /proc is refused.
// - The temporary file has no name until the instant it is linked into the
//   folder and renamed over the file; no signal that can be caught splits that
//   instant (the endings are held), but SIGKILL there leaves the name behind.
//   Where nameless files cannot be made, it has a random name that every
//   ending removes, once the endings' handlers are installed
//   (InstallEndingHandlers).
//
// Other POSIX systems (posix/; Linux too when built with TQ_PORTABLE_SAVE):
// the same save with what POSIX alone offers, which keeps the promises above
// but these:
// - Each name is looked at with fstatat, and a folder on the way opened to be
//   searched where the system has O_SEARCH, else for reading: a folder that
//   may be searched but not read is not walked through.
// - Every link is read as text and followed by the save, those the system
//   makes up too (/proc's, /dev/fd's): a regular file reached through one is
//   replaced as any other, and one whose text names no file (a pipe's
//   "pipe:[…]") leads to a new file of that name, which cannot be made there.
// - Standard output is told apart only when the path's names reach the very
//   file that descriptor 1 is (device and inode), never a pipe or a socket
//   that only a link of /proc names.
// - The temporary file always has a random name, removed by every ending as
//   above; SIGKILL at any moment of the save leaves it behind.
// - An immutable or append-only file or folder, and a file that a mount of
//   its own file system covers (a bind mount), are foreseen only where the
//   system has statx (Linux); elsewhere the save meets them as it makes its
//   temporary file or renames it.
//
// Windows (windows/): no link is followed by the program and no attribute is
// kept: the path is handed to the system as it stands, and the file at it
// replaced by a temporary file beside it, flushed and moved over it with
// MoveFileEx; the new file gets the folder's default permissions. There is
// no FIFO and no standard output by name: every path is replaced. The
// temporary file has a random name that every ending (Ctrl+Break, the window
// closed, logoff, shutdown) removes once the endings' handlers are installed.

// Why a file cannot be saved.
struct SaveProblem {
  int error;            // the system's error number; 0 when there is no problem
  const char* subject;  // what the error concerns when not the file itself, such
                        // as "its folder", or null
  // The name on the path that the problem lies at, as the path reaches it (a
  // link that is refused, a folder that does not exist: subject says which),
  // or empty.
  std::string place = {};
};

// The platform's state of an open save. Defined by each backend.
struct FileSaveBackend;

struct FileSave {
  std::FILE* stream;  // the new content goes here; null when no save is open
  FileSaveBackend* backend;
};

// Checks before anything is asked that `path` can be saved: does what
// BeginSave does short of keeping anything, and refuses what it can foresee
// that the replacement would meet (a link that may not be followed, another
// user's file in a sticky folder, an immutable or append-only file or folder,
// a mount point, a socket or other kind of file). Leaves nothing behind.
SaveProblem CheckSave(const char* path);

// What file a save would write: one that exists, or a new one by its folder
// and its name there (POSIX; on Windows its full path, in capitals).
struct SaveTarget {
  bool exists = false;
  FileIdentity file{};    // when it exists: its identity
  FileIdentity folder{};  // when it is new: its folder's identity
  std::string name;       //   and its name in it
};

// Two saves write the same file.
inline bool SameSaveTarget(const SaveTarget& a, const SaveTarget& b) {
  return a.exists == b.exists &&
         (a.exists ? SameFile(a.file, b.file) : SameFile(a.folder, b.folder) && a.name == b.name);
}

// What file a save of `path` would write, found as BeginSave finds it (links
// followed as the save follows them); an existing file's identity is standard
// output's when `path` is the program's own standard output (POSIX). Leaves
// nothing behind.
SaveProblem IdentifySaveTarget(const char* path, SaveTarget* target);

// Sets `file` to the file that the program's own standard input reads where a
// save could write into what the run reads: a regular file or a FIFO (POSIX),
// a disk file (Windows). False for a terminal or another device, which shows
// or takes what is written without reading it back, and for a closed input.
bool IdentifyStandardInput(FileIdentity* file);

// Opens `save` for the new content of `path`. On a problem, `save` stays closed.
SaveProblem BeginSave(const char* path, FileSave* save);

// Whether the open `save` is to the program's own standard output (POSIX):
// its stream is stdout itself, buffered as stdout is, and what is written
// there follows what the run wrote there.
bool SavesToStandardOutput(const FileSave& save);

// Puts what was written to save->stream in place, synced to the disk, and
// closes the save. On a problem nothing is left behind, and a regular file at
// `path` is as it was; only when the folder cannot be synced after the rename
// is the new file already in place, whole, and the problem still said.
SaveProblem FinishSave(FileSave* save);

// Closes the save without putting anything in place: a regular file at `path`
// is as it was, and the temporary file is removed.
void AbandonSave(FileSave* save);
