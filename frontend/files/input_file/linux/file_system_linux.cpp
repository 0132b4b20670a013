#include <linux/magic.h>
#include <sys/vfs.h>

#include "frontend/files/input_file/posix/posix_input.h"

const char* RefusedFileSystem(int fd) {
  // /proc's files say they are empty, and are made up as they are read.
  struct statfs system;
  if (fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
    return "it is a file of /proc, which the system makes up as it is read, not a stored file";
  }
  return nullptr;
}
