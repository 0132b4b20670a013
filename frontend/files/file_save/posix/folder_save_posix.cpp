#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "frontend/endings/endings.h"
#include "frontend/endings/posix/kept_state.h"
#include "frontend/files/file_save/folder_save.h"
#include "frontend/files/file_save/folder_save_backend.h"
#include "frontend/files/file_save/posix/posix_save.h"

// The open folder save: where the folder goes, and the new folder beside it.
struct FolderSaveBackend {
  int parent = -1;   // the folder it goes in, open
  std::string name;  // its name there
  char temporaryName[16] = {};
  int folder = -1;  // the new folder, open; -1 before it is made
  // The names of the files made in it, each ended by '\0', for the endings.
  std::string contents;
  KeptTemporary kept{-1, nullptr};
  std::FILE* file = nullptr;  // the file open in it, or null
};

namespace {

FolderSaveBackend current;

// Splits `path` into its parent folder, opened into current.parent, and its
// last name (current.name), trailing slashes aside.
SaveProblem OpenParent(const char* path) {
  std::string whole(path);
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  const std::size_t slash = whole.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : whole.substr(0, slash);
  current.name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (current.name.empty() || current.name == "." || current.name == ".." || current.name == "/") {
    return SaveProblem{EINVAL, nullptr};
  }
  current.parent = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current.parent < 0) return SaveProblem{errno, "its folder"};
  return SaveProblem{};
}

// Whether the folder open at `fd` holds any name but "." and "..". Closes `fd`.
bool HoldsAnything(int fd) {
  DIR* const folder = fdopendir(fd);
  if (folder == nullptr) {
    close(fd);
    return true;  // what cannot be read is not taken for empty
  }
  bool anything = false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) {
      anything = errno != 0;  // nor is what could not be read to its end
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      anything = true;
      break;
    }
  }
  closedir(folder);
  return anything;
}

// Checks what is at the path: nothing, or an empty folder, whose permission
// bits go to `*mode` (else 0).
SaveProblem CheckTarget(mode_t* mode) {
  *mode = 0;
  struct stat status;
  if (fstatat(current.parent, current.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? SaveProblem{} : SaveProblem{errno, nullptr};
  }
  if (S_ISLNK(status.st_mode)) return SaveProblem{ELOOP, "it is a link, which is not followed"};
  if (!S_ISDIR(status.st_mode)) return SaveProblem{ENOTDIR, "it is not a folder"};
  const int fd =
      openat(current.parent, current.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return SaveProblem{errno, nullptr};
  if (HoldsAnything(fd)) return SaveProblem{ENOTEMPTY, "it is a folder with files of its own"};
  *mode = status.st_mode & 07777;
  return SaveProblem{};
}

// Makes the new folder beside the path, kept by the endings, and opens it.
SaveProblem MakeNewFolder() {
  for (;;) {
    RandomName(current.temporaryName);
    HoldEndings();
    int error = 0;
    if (mkdirat(current.parent, current.temporaryName, 0777) != 0) {
      error = errno;
    } else {
      current.folder = openat(current.parent, current.temporaryName,
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (current.folder < 0) {
        error = errno;
        unlinkat(current.parent, current.temporaryName, AT_REMOVEDIR);
      } else {
        current.kept = KeptTemporary{current.parent, current.temporaryName, current.folder,
                                     current.contents.data(), 0};
        KeepTemporary(&current.kept);
      }
    }
    ReleaseEndings();
    if (error != EEXIST) return SaveProblem{error, nullptr};
  }
}

// Closes what the save holds open and readies the next one.
void CloseFolderSave(FolderSave* save) {
  if (current.folder >= 0) close(current.folder);
  if (current.parent >= 0) close(current.parent);
  current = FolderSaveBackend{};
  *save = FolderSave{nullptr};
}

}  // namespace

SaveProblem BeginFolderSave(const char* path, FolderSave* save) {
  assert(current.parent < 0 && "one folder save at a time");
  *save = FolderSave{&current};
  SaveProblem problem = OpenParent(path);
  mode_t mode = 0;
  if (problem.error == 0) problem = CheckTarget(&mode);
  if (problem.error == 0) problem = MakeNewFolder();
  if (problem.error == 0 && mode != 0 && fchmod(current.folder, mode) != 0) {
    problem = SaveProblem{errno, nullptr};
  }
  if (problem.error != 0) {
    if (current.folder >= 0) {
      AbandonFolderSave(save);
    } else {
      CloseFolderSave(save);
    }
  }
  return problem;
}

SaveProblem BeginFolderFile(FolderSave* save, const char* name, std::FILE** stream) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && state.folder >= 0 && "the folder save open now");
  assert(state.file == nullptr && "one file open at a time");
  *stream = nullptr;
  if (!IsFolderFileName(name)) return SaveProblem{EINVAL, nullptr};
  // Grown before the endings are held: only the swap below happens while they are.
  std::string grown = state.contents;
  grown.append(name, std::strlen(name) + 1);
  HoldEndings();
  const int fd =
      openat(state.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;
  if (fd >= 0) {
    state.contents.swap(grown);
    state.kept.contents = state.contents.data();
    state.kept.contentsSize = state.contents.size();
  }
  ReleaseEndings();
  if (fd < 0) return SaveProblem{error, nullptr};
  state.file = fdopen(fd, "wb");
  if (state.file == nullptr) {
    const int openError = errno;
    close(fd);
    return SaveProblem{openError, nullptr};
  }
  *stream = state.file;
  return SaveProblem{};
}

SaveProblem FinishFolderFile(FolderSave* save) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && state.file != nullptr && "a file open in the save");
  int error = 0;
  if (std::fflush(state.file) != 0 || std::ferror(state.file)) error = errno != 0 ? errno : EIO;
  if (error == 0 && fsync(fileno(state.file)) != 0) error = errno;
  if (std::fclose(state.file) != 0 && error == 0) error = errno;
  state.file = nullptr;
  return SaveProblem{error, nullptr};
}

SaveProblem FinishFolderSave(FolderSave* save) {
  assert(save->backend == &current && current.folder >= 0 && "the folder save open now");
  assert(current.file == nullptr && "every file of the folder closed");
  if (fsync(current.folder) != 0) {
    const SaveProblem problem{errno, nullptr};
    AbandonFolderSave(save);
    return problem;
  }
  // Renamed into place only when complete; the endings let go of it in the same step.
  HoldEndings();
  const bool renamed =
      renameat(current.parent, current.temporaryName, current.parent, current.name.c_str()) == 0;
  const int error = errno;
  if (renamed) ForgetTemporary(&current.kept);
  ReleaseEndings();
  if (!renamed) {
    AbandonFolderSave(save);
    return SaveProblem{error, nullptr};
  }
  const SaveProblem problem =
      fsync(current.parent) == 0 ? SaveProblem{} : SaveProblem{errno, "its folder"};
  CloseFolderSave(save);
  return problem;
}

void AbandonFolderSave(FolderSave* save) {
  assert(save->backend == &current && "the folder save open now");
  if (current.file != nullptr) std::fclose(current.file);
  current.file = nullptr;
  if (current.folder >= 0) {
    HoldEndings();
    const char* const end = current.contents.data() + current.contents.size();
    for (const char* file = current.contents.data(); file < end; file += std::strlen(file) + 1) {
      unlinkat(current.folder, file, 0);
    }
    unlinkat(current.parent, current.temporaryName, AT_REMOVEDIR);
    ForgetTemporary(&current.kept);
    ReleaseEndings();
  }
  CloseFolderSave(save);
}
