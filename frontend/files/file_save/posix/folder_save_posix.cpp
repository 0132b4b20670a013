#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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
  // The paths of the files and folders made in it, each ended by '\0' (a
  // folder's by "/\0"), for the endings.
  std::string contents;
  bool replacesFilled = false;  // a folder with files at the path may be replaced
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
  if (HoldsAnything(fd) && !current.replacesFilled) {
    return SaveProblem{ENOTEMPTY, "it is a folder with files of its own"};
  }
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

// Makes room in what the save has made for `more` bytes, so that adding them
// (AddContents) takes no allocation: a copy with room for twice as much,
// taken before the endings are held and swapped in while they are, so that
// a save of many files copies its list a few times only.
void MakeRoomInContents(FolderSaveBackend* state, std::size_t more) {
  const std::size_t needed = state->contents.size() + more;
  if (state->contents.capacity() >= needed) return;
  std::string grown;
  grown.reserve(2 * needed);
  grown = state->contents;
  HoldEndings();
  state->contents.swap(grown);
  state->kept.contents = state->contents.data();
  ReleaseEndings();
}

// Adds `text` (`length` bytes, its ending '\0' or "/\0" included) to what the
// save has made, for the endings, in the room MakeRoomInContents made. Needs
// endings held.
void AddContents(FolderSaveBackend* state, const char* text, std::size_t length) {
  assert(state->contents.capacity() >= state->contents.size() + length);
  state->contents.append(text, length);
  assert(state->kept.contents == state->contents.data());
  state->kept.contentsSize = state->contents.size();
}

// Removes the folder `name` of the folder open at `parent` with everything in
// it, as far as it can. Links in it are removed, never followed.
void RemoveTree(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* const folder = fdopendir(fd);
    if (folder == nullptr) {
      close(fd);
    } else {
      std::vector<std::string> names;
      while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          names.push_back(entry->d_name);
        }
      }
      for (const std::string& inner : names) {
        struct stat status;
        if (fstatat(dirfd(folder), inner.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
          RemoveTree(dirfd(folder), inner.c_str());
        } else {
          unlinkat(dirfd(folder), inner.c_str(), 0);
        }
      }
      closedir(folder);
    }
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Closes what the save holds open and readies the next one.
void CloseFolderSave(FolderSave* save) {
  if (current.folder >= 0) close(current.folder);
  if (current.parent >= 0) close(current.parent);
  current = FolderSaveBackend{};
  *save = FolderSave{nullptr};
}

}  // namespace

SaveProblem BeginFolderSave(const char* path, FolderSave* save, bool replaceFilled) {
  assert(current.parent < 0 && "one folder save at a time");
  *save = FolderSave{&current};
  current.replacesFilled = replaceFilled;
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
  if (!IsFolderFilePath(name)) return SaveProblem{EINVAL, nullptr};
  // Room made before the endings are held: only the append below happens while they are.
  MakeRoomInContents(&state, std::strlen(name) + 1);
  HoldEndings();
  const int fd =
      openat(state.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;
  if (fd >= 0) AddContents(&state, name, std::strlen(name) + 1);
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

SaveProblem BeginFolderFolder(FolderSave* save, const char* path) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && state.folder >= 0 && "the folder save open now");
  if (!IsFolderFilePath(path)) return SaveProblem{EINVAL, nullptr};
  std::string entry = path;
  entry.append("/", 2);
  MakeRoomInContents(&state, entry.size());
  HoldEndings();
  const bool made = mkdirat(state.folder, path, 0777) == 0;
  const int error = errno;
  if (made) AddContents(&state, entry.data(), entry.size());
  ReleaseEndings();
  return made ? SaveProblem{} : SaveProblem{error, nullptr};
}

SaveProblem FinishFolderFile(FolderSave* save) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && state.file != nullptr && "a file open in the save");
  int error = 0;
  // Synced when the folder is finished, all its files together: a sync as
  // each is closed would wait for the disk file by file.
  if (std::fflush(state.file) != 0 || std::ferror(state.file)) error = errno != 0 ? errno : EIO;
  if (std::fclose(state.file) != 0 && error == 0) error = errno;
  state.file = nullptr;
  return SaveProblem{error, nullptr};
}

SaveProblem FinishFolderSave(FolderSave* save) {
  assert(save->backend == &current && current.folder >= 0 && "the folder save open now");
  assert(current.file == nullptr && "every file of the folder closed");
  // Every file, then every folder made in it, then the new folder itself,
  // synced: their data and entries are on the disk before the rename.
  int syncError = SyncFolderFiles(current.folder, current.contents);
  const char* const end = current.contents.data() + current.contents.size();
  for (const char* entry = current.contents.data(); entry < end && syncError == 0;
       entry += std::strlen(entry) + 1) {
    if (entry[std::strlen(entry) - 1] != '/') continue;
    const int fd = openat(current.folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) syncError = errno;
    if (fd >= 0) close(fd);
  }
  if (syncError == 0 && fsync(current.folder) != 0) syncError = errno;
  if (syncError != 0) {
    const SaveProblem problem{syncError, nullptr};
    AbandonFolderSave(save);
    return problem;
  }
  // A folder with files that may be replaced is first moved aside, under a
  // random name of its own, and removed once the new one is in its place
  // (put back where the new one cannot go).
  char asideName[16] = {};
  struct stat status;
  const bool aside =
      current.replacesFilled &&
      fstatat(current.parent, current.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(status.st_mode);
  if (aside) {
    do {
      RandomName(asideName);
    } while (fstatat(current.parent, asideName, &status, AT_SYMLINK_NOFOLLOW) == 0);
  }
  // Renamed into place only when complete; the endings let go of it in the same step.
  HoldEndings();
  bool renamed = true;
  int error = 0;
  if (aside && renameat(current.parent, current.name.c_str(), current.parent, asideName) != 0) {
    renamed = false;
    error = errno;
  }
  if (renamed) {
    renamed =
        renameat(current.parent, current.temporaryName, current.parent, current.name.c_str()) == 0;
    error = errno;
    if (!renamed && aside)
      renameat(current.parent, asideName, current.parent, current.name.c_str());
  }
  if (renamed) ForgetTemporary(&current.kept);
  ReleaseEndings();
  if (!renamed) {
    AbandonFolderSave(save);
    return SaveProblem{error, nullptr};
  }
  if (aside) RemoveTree(current.parent, asideName);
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
    RemoveTree(current.parent, current.temporaryName);
    ForgetTemporary(&current.kept);
    ReleaseEndings();
  }
  CloseFolderSave(save);
}
