#include "frontend/files/saved_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/files/file_save/file_save.h"
#include "frontend/text/quoted_text.h"
#include "frontend/text/standard_streams.h"
#include "version.h"

namespace {

void SayCannotWriteTo(std::ostream& err, const char* what, const char* path) {
  err << kProgramName << ": cannot write " << what << " to '";
  WriteQuoted(err, path);
  err << "': ";
}

// Writes the content into the open `save`, through `buffer` (which outlives
// the save) unless it goes to standard output; returns the error of the first
// write that failed, or 0. When `write` says what failed, returns EIO with
// `failure` set to it.
int WriteInto(FileSave* save, std::vector<char>* buffer, const WriteContent& write,
              std::string* failure) {
  // Standard output keeps its own buffer; the content starts on a line of its
  // own there, after what the run wrote. (The C library sizes a buffer it
  // makes itself as it likes: a file gets one of the program's own.)
  if (!SavesToStandardOutput(*save)) {
    std::setvbuf(save->stream, buffer->data(), _IOFBF, buffer->size());
  }
  StdioOutput content(save->stream);
  try {
    std::ostream out(&content);
    if (SavesToStandardOutput(*save)) out << '\n';
    *failure = write(out);
    if (!failure->empty()) return EIO;
    out.flush();
    return content.error();
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // writing needs a little memory: the save is abandoned as on any failure
  }
}

// What file saving `saved` would write, as IdentifySaveTarget finds it; for
// a folder that is there already, the file its tileset.json would be.
SaveProblem IdentifySaved(const SavedFilePath& saved, SaveTarget* target) {
  const SaveProblem problem = IdentifySaveTarget(saved.path, target);
  if (problem.error == 0 || !saved.folder) return problem;
  const SaveProblem inside =
      IdentifySaveTarget((std::string(saved.path) + "/tileset.json").c_str(), target);
  return inside.error == 0 ? inside : problem;
}

// True when saving `saved` and `other` would write two different files.
// Otherwise says why on `err`, naming saved's path, and returns false: also
// when what either path leads to cannot be told.
bool CheckPairDiffers(const SavedFilePath& saved, const SavedFilePath& otherSaved,
                      std::ostream& err) {
  const char* const what = saved.what;
  const char* const path = saved.path;
  const char* const otherWhat = otherSaved.what;
  SaveTarget target, other;
  SaveProblem problem = IdentifySaved(saved, &target);
  if (problem.error == 0) problem = IdentifySaved(otherSaved, &other);
  if (problem.error != 0) {
    SayCannotWrite(err, what, path, problem);
    return false;
  }
  if (SameSaveTarget(target, other)) {
    SayCannotWriteTo(err, what, path);
    err << "it is the file " << otherWhat << " is saved to; choose another file.\n";
    return false;
  }
  return true;
}

}  // namespace

void SayCannotWrite(std::ostream& err, const char* what, const char* path,
                    const SaveProblem& problem) {
  SayCannotWriteTo(err, what, path);
  if (!problem.place.empty()) {
    err << '\'';
    WriteQuoted(err, problem.place.c_str());
    err << "' ";
  }
  if (problem.subject != nullptr) err << problem.subject << " (";
  err << std::strerror(problem.error) << (problem.subject != nullptr ? ").\n" : ".\n");
}

bool CheckSavedFile(const char* what, const char* path, std::ostream& err) {
  const SaveProblem problem = CheckSave(path);
  if (problem.error != 0) SayCannotWrite(err, what, path, problem);
  return problem.error == 0;
}

bool CheckSavedFileSparesHeightmap(const SavedFilePath& saved, const FileIdentity& heightmap,
                                   std::ostream& err) {
  const char* const what = saved.what;
  const char* const path = saved.path;
  SaveTarget target;
  const SaveProblem problem = IdentifySaved(saved, &target);
  if (problem.error != 0) {
    SayCannotWrite(err, what, path, problem);
    return false;
  }
  if (target.exists && SameFile(target.file, heightmap)) {
    SayCannotWriteTo(err, what, path);
    err << "it is the heightmap this run reads; choose another file.\n";
    return false;
  }
  return true;
}

bool CheckSavedFileSparesStandardInput(const SavedFilePath& saved, std::ostream& err) {
  const char* const what = saved.what;
  const char* const path = saved.path;
  FileIdentity input;
  if (!IdentifyStandardInput(&input)) return true;
  SaveTarget target;
  const SaveProblem problem = IdentifySaved(saved, &target);
  if (problem.error != 0) {
    SayCannotWrite(err, what, path, problem);
    return false;
  }
  if (target.exists && SameFile(target.file, input)) {
    SayCannotWriteTo(err, what, path);
    err << "it is the standard input this run reads; choose another file.\n";
    return false;
  }
  return true;
}

bool CheckSavedFilesDiffer(const std::vector<SavedFilePath>& saved, std::ostream& err) {
  for (std::size_t later = 1; later < saved.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (!CheckPairDiffers(saved[later], saved[earlier], err)) {
        return false;
      }
    }
  }
  return true;
}

bool SaveFile(const char* what, const char* path, const WriteContent& write, std::ostream& err) {
  // Written a MiB at a time; it outlives the save, which closes the stream.
  std::vector<char> buffer(std::size_t{1} << 20);
  FileSave save;
  SaveProblem problem = BeginSave(path, &save);
  std::string failure;  // what failed while writing, when not the system
  if (problem.error == 0) {
    const int writeError = WriteInto(&save, &buffer, write, &failure);
    if (writeError == 0) {
      problem = FinishSave(&save);
    } else {
      AbandonSave(&save);
      problem = SaveProblem{writeError, nullptr};
    }
  }
  if (problem.error != 0) {
    // What the run wrote before may end without a newline.
    err << '\n';
    if (failure.empty()) {
      SayCannotWrite(err, what, path, problem);
    } else {
      SayCannotWriteTo(err, what, path);
      err << failure << ".\n";
    }
  }
  return problem.error == 0;
}
