// What every platform shares: reading the open file to its end or its size,
// and closing it once.
#include "frontend/files/input_file/input_file.h"

#include <cerrno>

#include "frontend/files/input_file/input_file_backend.h"

InputProblem ReadInputFile(InputFile* file, unsigned char* bytes, std::size_t size,
                           std::size_t* read) {
  *read = 0;
  while (*read < size) {
    const long got = ReadSomeBytes(file->backend, bytes + *read, size - *read);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return InputProblem{errno != 0 ? errno : EIO, nullptr};
    }
    *read += static_cast<std::size_t>(got);
  }
  return InputProblem{0, nullptr};
}

void CloseInputFile(InputFile* file) {
  if (file->backend == nullptr) return;
  CloseBackend(file->backend);
  file->backend = nullptr;
}
