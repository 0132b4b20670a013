#pragma once

#include <cstdio>

#include "frontend/files/file_save/file_save.h"

// Saving a folder whole, for an output made of many files: its files are
// written into a new folder beside it (in the same parent, with a random
// name), all synced once the last is written, and the new folder is renamed
// into place only when complete. Until then every ending removes the new folder with the
// files in it, once the endings' handlers are installed (InstallEndingHandlers).
// One folder save at a time, beside a file save or not.
//
// What is at the path is the user's, as it is for the file save: the new
// folder goes where nothing is, or in place of an empty folder, or, where the
// caller has seen that the folder there is one it may replace (a tileset
// this program wrote), in place of that folder: moved aside under a random
// name when the new one is complete, and removed with all it holds once the
// new one is in place. The save refuses anything else there (a file or any
// other kind, a link, a folder with anything in it). No link is followed: the path says where the
// folder goes. What comes in the way between the start and the rename (a file, a link, an empty
// folder filled) makes the rename fail, and the save with it.
//
// POSIX (posix/, Linux's too): the parent opened once, the new folder and its
// files made relative to it (mkdirat, openat) and renamed with renameat; an
// empty folder replaced gives the new one its permission bits; the files
// synced together at the end (on Linux their file system in one step,
// syncfs; elsewhere each, fsync), then the folders made in it, the new folder
// and, after the rename, the parent (fsync).
// Windows (windows/): the new folder made beside the path (CreateDirectoryA),
// its files with CreateFileA and flushed (FlushFileBuffers); an empty folder at
// the path removed (RemoveDirectoryA) just before the new one is moved there
// (MoveFileExA, written through), so that in between the path is free.

// The platform's state of an open folder save. Defined by each backend.
struct FolderSaveBackend;

struct FolderSave {
  FolderSaveBackend* backend;  // null when no folder save is open
};

// Opens `save` for a new folder at `path` (see above for what may be there;
// a folder with files only when `replaceFilled`). On a problem `save` stays
// closed and nothing is left behind.
SaveProblem BeginFolderSave(const char* path, FolderSave* save, bool replaceFilled = false);

// Makes the folder at `path` (relative, as BeginFolderFile takes it) in the
// new folder of the open `save`; its parent is the new folder or one made
// before. On a problem the save stays open.
SaveProblem BeginFolderFolder(FolderSave* save, const char* path);

// Opens the file at `name` in the new folder of the open `save`, for writing
// on `*stream`: a name, or names with a '/' between each two, the folders
// before the last made with BeginFolderFolder. Needs no other file open in
// it (FinishFolderFile closes one); refuses a name that is empty, ".", "..",
// holds a '\', is 256 bytes or longer, or a path that was opened before in
// this save (and on Windows one whose path would reach MAX_PATH). On a
// problem `*stream` is null and the save stays open. May throw
// std::bad_alloc, with nothing opened.
SaveProblem BeginFolderFile(FolderSave* save, const char* name, std::FILE** stream);

// Flushes and closes the file open in `save` (FinishFolderSave syncs it). On a problem the file is
// closed all the same; the save stays open, for the caller to abandon.
SaveProblem FinishFolderFile(FolderSave* save);

// Syncs the new folder and renames it into place, then closes the save. Needs
// no file open in it; each folder made in it is synced first (POSIX). On a problem nothing is left
// behind and what is at the path is as it was; only when the parent cannot be synced after the
// rename is the new folder already in place, whole, and the problem still said.
SaveProblem FinishFolderSave(FolderSave* save);

// Closes the save without putting anything in place: the new folder and
// everything in it are removed, a file still open in it closed first.
void AbandonFolderSave(FolderSave* save);
