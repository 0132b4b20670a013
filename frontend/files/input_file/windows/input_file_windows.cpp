#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>

#include "frontend/files/input_file/input_file.h"
#include "frontend/files/input_file/input_file_backend.h"

// The open file's C library descriptor, over the system's handle.
struct InputFileBackend {
  int fd;
};

namespace {

InputFileBackend current{-1};

InputProblem SystemProblem() { return InputProblem{errno != 0 ? errno : EIO, nullptr}; }

bool IsFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

InputProblem OpenInputFile(const char* path, InputFile* file) {
  assert(current.fd < 0 && "one file open at a time");
  *file = InputFile{0, {0, 0}, nullptr};
  // Opening never waits: a pipe's name opens at once, or fails when it is busy.
  const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    // A folder cannot be opened as a file: the name says why, for the message alone.
    if (errno == EACCES && IsFolder(path)) return InputProblem{0, "it is a folder, not a file"};
    return SystemProblem();
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    _close(fd);
    return InputProblem{0, "it is not a regular file (a pipe or a device)"};
  }
  if (!GetFileInformationByHandle(handle, &information)) {
    _close(fd);
    return InputProblem{EIO, nullptr};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    _close(fd);
    return InputProblem{0, "it is a folder, not a file"};
  }
  current.fd = fd;
  *file = InputFile{std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow,
                    {information.dwVolumeSerialNumber,
                     std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow},
                    &current};
  return InputProblem{0, nullptr};
}

long ReadSomeBytes(InputFileBackend* file, unsigned char* bytes, std::size_t size) {
  assert(file == &current && "the file open now");
  // _read takes an int's worth at most.
  return _read(file->fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

void CloseBackend(InputFileBackend* file) {
  assert(file == &current && "the file open now");
  _close(file->fd);
  file->fd = -1;
}
