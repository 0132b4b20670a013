#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "frontend/files/file_identity.h"
#include "frontend/files/file_save/file_save.h"

// The files a run saves at its end, the picture and the tables: checked
// before the run asks anything, and saved whole at the end (see
// file_save/file_save.h for how each kind of file is written). Messages name
// each by `what`, such as "the picture", and show its path escaped.

// A file the run is to save: what messages call it, and its path; or a
// folder saved whole (file_save/folder_save.h), which, where it is already
// there, is told apart from files by the file its tileset.json would be.
struct SavedFilePath {
  const char* what;
  const char* path;
  bool folder = false;
};

// Says on `err`, on a line of its own, that `what` cannot be written to
// `path` (shown escaped), and why: `problem`'s place, subject and error.
void SayCannotWrite(std::ostream& err, const char* what, const char* path,
                    const SaveProblem& problem);

// True when `what` can be saved to `path`, as far as can be foreseen.
// Otherwise says why on `err`, naming `path`, and returns false.
bool CheckSavedFile(const char* what, const char* path, std::ostream& err);

// True when saving `saved.what` to `saved.path` would not write `heightmap`, the file the
// run reads its heights from. Otherwise says why on `err`, naming `path`, and
// returns false: also when what `path` leads to cannot be told.
bool CheckSavedFileSparesHeightmap(const SavedFilePath& saved, const FileIdentity& heightmap,
                                   std::ostream& err);

// True when saving `saved.what` to `saved.path` would not write the run's standard input
// (IdentifyStandardInput's file), whatever name leads to it: the run reads its
// sizes there. Otherwise says why on `err`, naming `path`, and returns false:
// also when what `path` leads to cannot be told.
bool CheckSavedFileSparesStandardInput(const SavedFilePath& saved, std::ostream& err);

// True when no two of the files `saved` names would be the same file. Otherwise
// says on `err` why, for the first pair found (each file against those before
// it, in order), naming the later one's path, and returns false: also when
// what either path leads to cannot be told.
bool CheckSavedFilesDiffer(const std::vector<SavedFilePath>& saved, std::ostream& err);

// Writes a saved file's content to `out`. Returns "" when it is written (a
// failed write is the stream's to say), else what failed besides the system
// (a codec's own words); may throw std::bad_alloc.
using WriteContent = std::function<std::string(std::ostream& out)>;

// Saves what `write` writes as `what` to `path`; when `path` is the program's
// own standard output, it follows there on a line of its own. On a failure (a
// full disk, a limit reached, memory, `write`'s own) says why on `err`, on a
// line of its own, naming `path`; nothing is left behind, a regular file
// already at `path` is as it was, and the result is false.
bool SaveFile(const char* what, const char* path, const WriteContent& write, std::ostream& err);
