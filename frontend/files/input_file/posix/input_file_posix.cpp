#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "frontend/files/input_file/input_file.h"
#include "frontend/files/input_file/input_file_backend.h"
#include "frontend/files/input_file/posix/posix_input.h"

// The open file's descriptor.
struct InputFileBackend {
  int fd;
};

namespace {

InputFileBackend current{-1};

constexpr const char* kNotRegular = "it is not a regular file (a FIFO, a device or a socket)";

InputProblem SystemProblem() { return InputProblem{errno != 0 ? errno : EIO, nullptr}; }

// Why the file open at `fd`, of `status`, is not read, or null when it is read.
const char* RefusedKind(int fd, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(status.st_mode)) return kNotRegular;
  return RefusedFileSystem(fd);
}

}  // namespace

InputProblem OpenInputFile(const char* path, InputFile* file) {
  assert(current.fd < 0 && "one file open at a time");
  *file = InputFile{0, {0, 0}, nullptr};
  // Without O_NONBLOCK, a FIFO put in the file's place would wait here for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A socket, or a device with nothing behind it, cannot be opened at all.
    return errno == ENXIO ? InputProblem{0, kNotRegular} : SystemProblem();
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const InputProblem problem = SystemProblem();
    close(fd);
    return problem;
  }
  if (const char* refused = RefusedKind(fd, status)) {
    close(fd);
    return InputProblem{0, refused};
  }
  current.fd = fd;
  *file = InputFile{
      static_cast<std::uint64_t>(status.st_size),
      {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
      &current};
  return InputProblem{0, nullptr};
}

long ReadSomeBytes(InputFileBackend* file, unsigned char* bytes, std::size_t size) {
  assert(file == &current && "the file open now");
  return ::read(file->fd, bytes, size);
}

void CloseBackend(InputFileBackend* file) {
  assert(file == &current && "the file open now");
  close(file->fd);
  file->fd = -1;
}
