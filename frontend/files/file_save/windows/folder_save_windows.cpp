#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "frontend/endings/endings.h"
#include "frontend/endings/windows/kept_state.h"
#include "frontend/files/file_save/folder_save.h"
#include "frontend/files/file_save/folder_save_backend.h"
#include "frontend/files/file_save/windows/windows_save.h"

// The open folder save: where the folder goes, and the new folder beside it.
struct FolderSaveBackend {
  std::string path;       // where it goes
  std::string temporary;  // the new folder beside it; "" before it is made
  // The paths of the files and folders made in it, each ended by '\0' (a
  // folder's by "/\0"), for the endings.
  std::string contents;
  bool replacesFilled = false;  // a folder with files at the path may be replaced
  KeptTemporary kept{nullptr};
  std::FILE* file = nullptr;  // the file open in it, or null
};

namespace {

FolderSaveBackend current;

SaveProblem LastProblem() { return SaveProblem{ErrorNumberOf(GetLastError()), nullptr}; }

// Whether the folder at `path` holds any name but "." and "..".
bool HoldsAnything(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_FILE_NOT_FOUND;
  bool anything = false;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
      anything = true;
    }
  } while (!anything && FindNextFileA(search, &found));
  FindClose(search);
  return anything;
}

// Checks what is at the path: nothing, or an empty folder.
SaveProblem CheckTarget() {
  const DWORD attributes = GetFileAttributesA(current.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return SaveProblem{};
    return SaveProblem{ErrorNumberOf(error),
                       error == ERROR_PATH_NOT_FOUND ? "its folder" : nullptr};
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return SaveProblem{ELOOP, "it is a link, which is not followed"};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return SaveProblem{ENOTDIR, "it is not a folder"};
  }
  if (!current.replacesFilled && HoldsAnything(current.path)) {
    return SaveProblem{ENOTEMPTY, "it is a folder with files of its own"};
  }
  return SaveProblem{};
}

// Makes the new folder beside the path, kept by the endings.
SaveProblem MakeNewFolder() {
  static std::random_device random;
  const std::size_t slash = current.path.find_last_of("/\\");
  const std::string parent = slash == std::string::npos ? "" : current.path.substr(0, slash + 1);
  for (;;) {
    char name[16];
    std::snprintf(name, sizeof name, "~tq%08x", static_cast<unsigned>(random()));
    current.temporary = parent + name;
    if (current.temporary.size() >= MAX_PATH) {
      current.temporary.clear();
      return SaveProblem{ENAMETOOLONG, nullptr};
    }
    HoldEndings();
    const bool made = CreateDirectoryA(current.temporary.c_str(), nullptr) != 0;
    const DWORD error = GetLastError();
    if (made) {
      current.kept = KeptTemporary{current.temporary.c_str(), true, current.contents.data(), 0};
      KeepTemporary(&current.kept);
    }
    ReleaseEndings();
    if (made) return SaveProblem{};
    current.temporary.clear();
    if (error != ERROR_ALREADY_EXISTS) {
      return SaveProblem{ErrorNumberOf(error),
                         error == ERROR_PATH_NOT_FOUND ? "its folder" : nullptr};
    }
  }
}

// Takes `grown` as what the save has made, for the endings. Needs endings held.
void KeepContents(FolderSaveBackend* state, std::string* grown) {
  state->contents.swap(*grown);
  state->kept.contents = state->contents.data();
  state->kept.contentsSize = state->contents.size();
}

// Removes the folder at `path` with everything in it, as far as it can;
// links in it (reparse points) are removed, never followed.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
        continue;
      }
      const std::string inner = path + "\\" + found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(inner);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryA(inner.c_str());
      } else {
        DeleteFileA(inner.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

void CloseFolderSave(FolderSave* save) {
  current = FolderSaveBackend{};
  *save = FolderSave{nullptr};
}

}  // namespace

SaveProblem BeginFolderSave(const char* path, FolderSave* save, bool replaceFilled) {
  assert(current.path.empty() && "one folder save at a time");
  *save = FolderSave{&current};
  current.path = path;
  current.replacesFilled = replaceFilled;
  while (current.path.size() > 1 && (current.path.back() == '\\' || current.path.back() == '/')) {
    current.path.pop_back();
  }
  SaveProblem problem = CheckTarget();
  if (problem.error == 0) problem = MakeNewFolder();
  if (problem.error != 0) CloseFolderSave(save);
  return problem;
}

SaveProblem BeginFolderFile(FolderSave* save, const char* name, std::FILE** stream) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && !state.temporary.empty() && "the folder save open now");
  assert(state.file == nullptr && "one file open at a time");
  *stream = nullptr;
  if (!IsFolderFilePath(name)) return SaveProblem{EINVAL, nullptr};
  const std::string filePath = state.temporary + "\\" + name;
  if (filePath.size() >= MAX_PATH) return SaveProblem{ENAMETOOLONG, nullptr};
  // Grown before the endings are held: only the swap below happens while they are.
  std::string grown = state.contents;
  grown.append(name, std::strlen(name) + 1);
  HoldEndings();
  // Removable while it is open, so that an ending can remove it.
  const HANDLE file = CreateFileA(filePath.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) KeepContents(&state, &grown);
  ReleaseEndings();
  if (file == INVALID_HANDLE_VALUE) {
    return SaveProblem{error == ERROR_FILE_EXISTS ? EEXIST : ErrorNumberOf(error), nullptr};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  state.file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (state.file == nullptr) {
    const int openError = errno != 0 ? errno : EIO;
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    return SaveProblem{openError, nullptr};
  }
  *stream = state.file;
  return SaveProblem{};
}

SaveProblem BeginFolderFolder(FolderSave* save, const char* path) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && !state.temporary.empty() && "the folder save open now");
  if (!IsFolderFilePath(path)) return SaveProblem{EINVAL, nullptr};
  const std::string folderPath = state.temporary + "\\" + path;
  if (folderPath.size() >= MAX_PATH) return SaveProblem{ENAMETOOLONG, nullptr};
  std::string grown = state.contents;
  grown += path;
  grown.append("/", 2);
  HoldEndings();
  const bool made = CreateDirectoryA(folderPath.c_str(), nullptr) != 0;
  const DWORD error = GetLastError();
  if (made) KeepContents(&state, &grown);
  ReleaseEndings();
  if (made) return SaveProblem{};
  return SaveProblem{error == ERROR_ALREADY_EXISTS ? EEXIST : ErrorNumberOf(error), nullptr};
}

SaveProblem FinishFolderFile(FolderSave* save) {
  FolderSaveBackend& state = *save->backend;
  assert(&state == &current && state.file != nullptr && "a file open in the save");
  int error = 0;
  if (std::fflush(state.file) != 0 || std::ferror(state.file)) error = errno != 0 ? errno : EIO;
  if (error == 0 &&
      !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(state.file))))) {
    error = ErrorNumberOf(GetLastError());
  }
  if (std::fclose(state.file) != 0 && error == 0) error = errno;
  state.file = nullptr;
  return SaveProblem{error, nullptr};
}

SaveProblem FinishFolderSave(FolderSave* save) {
  assert(save->backend == &current && !current.temporary.empty() && "the folder save open now");
  assert(current.file == nullptr && "every file of the folder closed");
  // An empty folder at the path gives way first: a folder is moved only where
  // nothing is. One that is no longer empty stays, and so does anything else,
  // but for a folder with files that may be replaced: moved aside under a
  // random name, and removed once the new one is in its place (put back
  // where the new one cannot go).
  const DWORD attributes = GetFileAttributesA(current.path.c_str());
  const bool folderThere = attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  std::string aside;
  if (folderThere && !RemoveDirectoryA(current.path.c_str())) {
    if (!current.replacesFilled || GetLastError() != ERROR_DIR_NOT_EMPTY) {
      const SaveProblem problem = LastProblem();
      AbandonFolderSave(save);
      return problem;
    }
    aside = current.temporary + "~";
  }
  // Moved into place only when complete; the endings let go of it in the same step.
  HoldEndings();
  bool moved = true;
  DWORD error = 0;
  if (!aside.empty() && !MoveFileExA(current.path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
    moved = false;
    error = GetLastError();
  }
  if (moved) {
    moved =
        MoveFileExA(current.temporary.c_str(), current.path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    error = GetLastError();
    if (!moved && !aside.empty()) {
      MoveFileExA(aside.c_str(), current.path.c_str(), MOVEFILE_WRITE_THROUGH);
    }
  }
  if (moved) ForgetTemporary(&current.kept);
  ReleaseEndings();
  if (!moved) {
    AbandonFolderSave(save);
    return SaveProblem{ErrorNumberOf(error), nullptr};
  }
  if (!aside.empty()) RemoveTree(aside);
  CloseFolderSave(save);
  return SaveProblem{};
}

void AbandonFolderSave(FolderSave* save) {
  assert(save->backend == &current && "the folder save open now");
  if (current.file != nullptr) std::fclose(current.file);
  current.file = nullptr;
  if (!current.temporary.empty()) {
    HoldEndings();
    RemoveTree(current.temporary);
    ForgetTemporary(&current.kept);
    ReleaseEndings();
  }
  CloseFolderSave(save);
}
