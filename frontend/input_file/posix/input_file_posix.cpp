#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "frontend/input_file/input_file.h"

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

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
#if defined(__linux__)
  // /proc's files say they are empty, and are made up as they are read.
  struct statfs system;
  if (fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
    return "it is a file of /proc, which the system makes up as it is read, not a stored file";
  }
#else
  (void)fd;
#endif
  return nullptr;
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
  *file = InputFile{static_cast<std::uint64_t>(status.st_size),
                    {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)},
                    &current};
  return InputProblem{0, nullptr};
}

InputProblem ReadInputFile(InputFile* file, unsigned char* bytes, std::size_t size,
                           std::size_t* read) {
  const InputFileBackend& state = *file->backend;
  assert(&state == &current && "the file open now");
  *read = 0;
  while (*read < size) {
    const ssize_t got = ::read(state.fd, bytes + *read, size - *read);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemProblem();
    }
    *read += static_cast<std::size_t>(got);
  }
  return InputProblem{0, nullptr};
}

void CloseInputFile(InputFile* file) {
  if (file->backend == nullptr) return;
  InputFileBackend& state = *file->backend;
  assert(&state == &current && "the file open now");
  close(state.fd);
  state.fd = -1;
  file->backend = nullptr;
}
