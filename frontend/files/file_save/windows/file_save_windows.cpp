#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "frontend/endings/endings.h"
#include "frontend/endings/windows/kept_state.h"
#include "frontend/files/file_save/file_save.h"
#include "frontend/files/file_save/windows/windows_save.h"

// The open save: the file's path and its temporary file's, beside it. Windows
// has no FIFOs, and links are left to the system: the file is always replaced.
// A temporary file's path ("" when there is none) and the endings' hold of it.
struct Temporary {
  std::string path;
  KeptTemporary kept{nullptr};
};

struct FileSaveBackend {
  std::string path;
  Temporary temporary;
};

namespace {

FileSaveBackend current;

SaveProblem SystemProblem() { return SaveProblem{ErrorNumberOf(GetLastError()), nullptr}; }

bool IsFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A new file beside `path` with a short random name, open for writing and
// removable while it is open; kept by the endings. Its path goes to `temporary`.
HANDLE CreateTemporaryBeside(const std::string& path, Temporary* temporary) {
  static std::random_device random;
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (;;) {
    char name[16];
    std::snprintf(name, sizeof name, "~tq%08x", static_cast<unsigned>(random()));
    temporary->path = folder + name;
    if (temporary->path.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    HoldEndings();
    const HANDLE file = CreateFileA(temporary->path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
      temporary->kept = KeptTemporary{temporary->path.c_str()};
      KeepTemporary(&temporary->kept);
    }
    ReleaseEndings();
    if (file != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) {
      if (file == INVALID_HANDLE_VALUE) temporary->path.clear();
      SetLastError(error);
      return file;
    }
  }
}

void RemoveTemporary(Temporary* temporary) {
  if (temporary->path.empty()) return;
  HoldEndings();
  DeleteFileA(temporary->path.c_str());
  ForgetTemporary(&temporary->kept);
  ReleaseEndings();
  temporary->path.clear();
}

}  // namespace

int ErrorNumberOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

SaveProblem CheckSave(const char* path) {
  if (IsFolder(path)) return SaveProblem{EISDIR, nullptr};
  Temporary temporary;
  const HANDLE file = CreateTemporaryBeside(path, &temporary);
  if (file == INVALID_HANDLE_VALUE) return SystemProblem();
  CloseHandle(file);
  RemoveTemporary(&temporary);
  return SaveProblem{0, nullptr};
}

SaveProblem IdentifySaveTarget(const char* path, SaveTarget* target) {
  *target = SaveTarget{};
  // Opened for no access at all, a folder too, only to be told apart.
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return SaveProblem{ErrorNumberOf(error), nullptr};
  } else {
    // What is no disk file (a device's name) is no file that the run reads.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
      target->exists = true;
      target->file =
          FileIdentity{information.dwVolumeSerialNumber,
                       std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    }
    CloseHandle(file);
    if (target->exists) return SaveProblem{0, nullptr};
  }
  // A new file, or a device, by its full path: names differ in case alone on
  // the same file.
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return SaveProblem{ENAMETOOLONG, nullptr};
  target->name.assign(full, length);
  // Letters in capitals, as the file system compares them (ASCII letters: the
  // program links no library beyond the kernel's for the rest).
  for (char& c : target->name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return SaveProblem{0, nullptr};
}

bool IdentifyStandardInput(FileIdentity* file) {
  // A pipe has no name that a save could be given: only a disk file is told.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(input, &information)) {
    *file =
        FileIdentity{information.dwVolumeSerialNumber,
                     std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
  }
  // Wine answers only this for a file it handed down from the host, its
  // volume 0 (unknown); the id's low half is the file index above.
  FILE_ID_INFO id;
  if (!GetFileInformationByHandleEx(input, FileIdInfo, &id, sizeof id)) return false;
  std::uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  *file = FileIdentity{id.VolumeSerialNumber, index};
  return true;
}

SaveProblem BeginSave(const char* path, FileSave* save) {
  assert(current.temporary.path.empty() && "one save at a time");
  *save = FileSave{nullptr, nullptr};
  if (IsFolder(path)) return SaveProblem{EISDIR, nullptr};
  current.path = path;
  const HANDLE file = CreateTemporaryBeside(current.path, &current.temporary);
  if (file == INVALID_HANDLE_VALUE) return SystemProblem();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  std::FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    RemoveTemporary(&current.temporary);
    return SaveProblem{error, nullptr};
  }
  *save = FileSave{stream, &current};
  return SaveProblem{0, nullptr};
}

// No name leads to standard output here: every path is a file replaced.
bool SavesToStandardOutput(const FileSave&) { return false; }

SaveProblem FinishSave(FileSave* save) {
  FileSaveBackend& state = *save->backend;
  assert(&state == &current && "the save open now");
  int error = std::fflush(save->stream) == 0 ? 0 : errno;
  if (error == 0 &&
      !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(save->stream))))) {
    error = ErrorNumberOf(GetLastError());
  }
  if (std::fclose(save->stream) != 0 && error == 0) error = errno;
  save->stream = nullptr;
  if (error == 0) {
    // Renamed over the file only when complete; the endings let go of it in the same step.
    HoldEndings();
    if (MoveFileExA(state.temporary.path.c_str(), state.path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ForgetTemporary(&state.temporary.kept);
      state.temporary.path.clear();
    } else {
      error = ErrorNumberOf(GetLastError());
    }
    ReleaseEndings();
  }
  AbandonSave(save);
  return SaveProblem{error, nullptr};
}

void AbandonSave(FileSave* save) {
  FileSaveBackend& state = *save->backend;
  assert(&state == &current && "the save open now");
  if (save->stream != nullptr) std::fclose(save->stream);
  RemoveTemporary(&state.temporary);
  state = FileSaveBackend{};
  *save = FileSave{nullptr, nullptr};
}
