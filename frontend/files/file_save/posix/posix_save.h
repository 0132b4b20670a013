#pragma once

// The save as every POSIX system makes it (posix_save.cpp): the path walked
// one name at a time, links followed by the save under the rule of sticky
// folders, standard output told apart, the file replaced by a synced
// temporary file of its folder. Private to file_save. Its two backends,
// Linux's own (linux/) and the portable one (posix/), define the steps
// declared last here, which differ in what the system offers.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "frontend/endings/posix/kept_state.h"
#include "frontend/files/file_save/file_save.h"

// The open save: the folder that receives the file and the file's name in it
// (no folder when the file is written in place), and the temporary file's name
// once it has one.
struct FileSaveBackend {
  int folder = -1;  // -1 when the file is written in place
  int fd = -1;
  std::string name;
  bool named = false;  // the temporary file has a name, kept by the endings
  char temporaryName[16] = {};
  KeptTemporary kept = {-1, nullptr};  // the endings' hold of it, while it is named
  bool standardOutput = false;         // the content goes to standard output itself
};

// One name on the path, as the folder it lies in shows it.
struct Step {
  bool missing = false;  // the folder has no such name
  struct stat entry {};  // the name itself: a link's own status, unless followedBySystem
  // The name opened without following it, where the backend opens it; always
  // open when it is a folder that the walk goes on into. -1 otherwise.
  int fd = -1;
  bool followedBySystem = false;  // a link that only the system follows (Linux: /proc's)
};

// The system's error as a problem, EIO when it gave none.
SaveProblem SystemProblem();

// Creates the temporary file of the open save's folder with a new random name,
// readable and writable as the umask allows, and has the endings keep it.
// Returns its descriptor, or -1 with errno set.
int CreateNamedTemporary(FileSaveBackend* save);

// Renames the named temporary file over the file, in one step that no ending
// can split, or removes it when it cannot be renamed. Returns 0 or the error.
int RenameNamedTemporary(FileSaveBackend* save);

// A short random name for a temporary file, far within any folder's name limit.
void RandomName(char (&name)[16]);

// Defined by each POSIX backend.

// Opens the folder a path starts from, to be searched: the process's root for
// an absolute path, else the working folder. -1, with errno set, on failure.
int OpenWalkStart(bool absolute);

// Looks at `name` in the folder open at `folder` without following it, and
// fills `step` (whose fd the caller closes); `last` says whether the walk ends
// there. A name that is not there is no problem: step->missing says so.
SaveProblem OpenStep(int folder, const char* name, bool last, Step* step);

// Reads the text of the link `name` in `folder` that OpenStep found as `step`
// into `text` (`size` bytes), as readlink does: its length, or -1 with errno.
ssize_t ReadLinkText(int folder, const char* name, const Step& step, char* text, std::size_t size);

// Creates the temporary file in the open save's folder, readable and writable
// as the umask allows; save->named says whether it has a name. Returns its
// descriptor, or -1 with errno set.
int CreateTemporary(FileSaveBackend* save);

// Gives the synced temporary file the file's name, in one step that no ending
// can split. Returns 0 or the error; no temporary name is left either way.
int PutInPlace(FileSaveBackend* save);

// Puts on the disk the data of the files that a folder save wrote into the
// folder open at `folder`, their paths in `contents` (each ended by '\0', a
// folder's by "/\0", which are skipped): Linux syncs the folder's whole file
// system in one step (syncfs), as `sync -f` does, other systems each file
// (fsync). Returns 0 or the error.
int SyncFolderFiles(int folder, const std::string& contents);
