#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/files/file_identity.h"

// Reading a file that the user names, such as the heightmap: opened without
// ever waiting (a FIFO swapped in for the file opens at once and is refused
// unread), and judged by what was opened, never by the name looked up again.
// One contract, one backend per platform; one file open at a time.
//
// POSIX (posix/): opened with O_NONBLOCK, then judged by fstat.
// Linux (linux/, with the POSIX reading of posix/): a file of /proc, which the
// system makes up as it is read, is refused too.
// Windows (windows/): opened with CreateFile, then judged by GetFileType
// (anything but a disk file is refused) and GetFileInformationByHandle.

// The platform's state of the open file. Defined by each backend.
struct InputFileBackend;

struct InputFile {
  std::uint64_t size;         // its size in bytes when it was opened
  FileIdentity identity;      // which file it is
  InputFileBackend* backend;  // null when no file is open
};

// Why a file cannot be read: the system's error number, or a cause of the
// program's own (a sentence's end such as "it is a folder, not a file").
struct InputProblem {
  int error;          // 0 when there is no problem, or when `cause` says it
  const char* cause;  // null unless the file was opened and judged unreadable
};

// Opens the regular file at `path` for reading. On a problem nothing is open.
InputProblem OpenInputFile(const char* path, InputFile* file);

// Reads the open file from where the last read ended into `bytes`, `size` bytes
// at most, until they are read or the file ends; `*read` says how many came.
InputProblem ReadInputFile(InputFile* file, unsigned char* bytes, std::size_t size,
                           std::size_t* read);

// Closes the open file; it may be closed already.
void CloseInputFile(InputFile* file);
