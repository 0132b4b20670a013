#include "frontend/files/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "frontend/files/file_save/file_save.h"
#include "frontend/text/quoted_text.h"
#include "frontend/text/standard_streams.h"
#include "picture/tree_picture.h"
#include "version.h"

namespace {

void SayCannotWriteTo(std::ostream& err, const char* path) {
  err << kProgramName << ": cannot write the picture to '";
  WriteQuoted(err, path);
  err << "': ";
}

void SayCannotWrite(std::ostream& err, const char* path, const SaveProblem& problem) {
  SayCannotWriteTo(err, path);
  if (!problem.place.empty()) {
    err << '\'';
    WriteQuoted(err, problem.place.c_str());
    err << "' ";
  }
  if (problem.subject != nullptr) err << problem.subject << " (";
  err << std::strerror(problem.error) << (problem.subject != nullptr ? ").\n" : ".\n");
}

// Draws the picture into the open `save`; returns the error of the first
// write that failed, or 0. When the relief's encoder fails, returns EIO with
// `failure` set to what failed.
int DrawInto(FileSave* save, const TreeView& tree, std::uint32_t rootId,
             const PictureHeightmap* heightmap, std::string* failure) {
  // Standard output keeps its own buffer; the picture starts on a line of its
  // own there, after the size line.
  if (!SavesToStandardOutput(*save)) {
    std::setvbuf(save->stream, nullptr, _IOFBF, std::size_t{1} << 20);
  }
  StdioOutput picture(save->stream);
  try {
    std::ostream out(&picture);
    if (SavesToStandardOutput(*save)) out << '\n';
    WriteTreePicture(out, tree, rootId, heightmap);
    out.flush();
    return picture.error();
  } catch (const std::bad_alloc&) {
    return ENOMEM;  // drawing needs a little memory: the save is abandoned as on any failure
  } catch (const PictureEncoderError& error) {
    *failure = error.what();
    return EIO;
  }
}

}  // namespace

bool CheckPictureFile(const char* path, std::ostream& err) {
  const SaveProblem problem = CheckSave(path);
  if (problem.error != 0) SayCannotWrite(err, path, problem);
  return problem.error == 0;
}

bool CheckPictureSparesHeightmap(const char* path, const FileIdentity& heightmap,
                                 std::ostream& err) {
  bool exists = false;
  FileIdentity target{};
  const SaveProblem problem = IdentifySaveTarget(path, &exists, &target);
  if (problem.error != 0) {
    SayCannotWrite(err, path, problem);
    return false;
  }
  if (exists && SameFile(target, heightmap)) {
    SayCannotWriteTo(err, path);
    err << "it is the heightmap this run reads; choose another file.\n";
    return false;
  }
  return true;
}

bool SavePicture(const char* path, const TreeView& tree, std::uint32_t rootId,
                 const PictureHeightmap* heightmap, std::ostream& err) {
  FileSave save;
  SaveProblem problem = BeginSave(path, &save);
  std::string failure;  // what failed while drawing, when not the system
  if (problem.error == 0) {
    const int drawError = DrawInto(&save, tree, rootId, heightmap, &failure);
    if (drawError == 0) {
      problem = FinishSave(&save);
    } else {
      AbandonSave(&save);
      problem = SaveProblem{drawError, nullptr};
    }
  }
  if (problem.error != 0) {
    // The size line before it ends without a newline.
    err << '\n';
    if (failure.empty()) {
      SayCannotWrite(err, path, problem);
    } else {
      SayCannotWriteTo(err, path);
      err << failure << ".\n";
    }
  }
  return problem.error == 0;
}
