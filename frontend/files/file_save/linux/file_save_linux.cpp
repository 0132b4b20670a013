// Linux's steps of the POSIX save: each name opened without opening what it
// is (O_PATH), the links of /proc left to the system, and a temporary file
// that has no name until it is put in place.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/endings/endings.h"
#include "frontend/files/file_save/posix/posix_save.h"

namespace {

// Whether a link in `folder` is one of /proc's, which lead to files that may
// have no path at all (/proc/self/fd/1 to "pipe:[…]"): only the system follows them.
bool IsProcLink(int folder) {
  struct statfs system;
  return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

int OpenWalkStart(bool absolute) {
  if (!absolute) return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The process's root folder, where absolute paths and links start. Opened
  // through /proc/self/root where there is one: an emulator that lays a system
  // root of its own over "/" (qemu -L) hands that one for "/" itself, while the
  // system resolves every other absolute path from the real root.
  const int root = open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return root >= 0 ? root : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SaveProblem OpenStep(int folder, const char* name, bool, Step* step) {
  *step = Step{};
  step->fd = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (step->fd < 0) {
    step->missing = errno == ENOENT;
    return step->missing ? SaveProblem{} : SystemProblem();
  }
  bool seen = fstat(step->fd, &step->entry) == 0;
  if (seen && S_ISLNK(step->entry.st_mode) && IsProcLink(folder)) {
    close(step->fd);
    step->fd = openat(folder, name, O_PATH | O_CLOEXEC);
    step->followedBySystem = true;
    seen = step->fd >= 0 && fstat(step->fd, &step->entry) == 0;
  }
  if (seen) return SaveProblem{};
  const SaveProblem problem = SystemProblem();
  if (step->fd >= 0) close(step->fd);
  step->fd = -1;
  return problem;
}

ssize_t ReadLinkText(int, const char*, const Step& step, char* text, std::size_t size) {
  // The very link that was opened, whatever has taken its name since.
  return readlinkat(step.fd, "", text, size);
}

int CreateTemporary(FileSaveBackend* save) {
  // A file without a name, where the file system makes them.
  const int unnamed = openat(save->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    save->named = false;
    return unnamed;
  }
  return CreateNamedTemporary(save);
}

int PutInPlace(FileSaveBackend* save) {
  if (save->named) return RenameNamedTemporary(save);
  // A nameless file gets a name for an instant, to be renamed over the file.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", save->fd);
  for (;;) {
    RandomName(save->temporaryName);
    HoldEndings();
    int linked = linkat(AT_FDCWD, self, save->folder, save->temporaryName, AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (linked != 0 && errno == ENOENT) {  // no /proc: the privileged way, where it is allowed
      linked = linkat(save->fd, "", save->folder, save->temporaryName, AT_EMPTY_PATH);
    }
#endif
    int error = linked == 0 ? 0 : errno;
    if (linked == 0 &&
        renameat(save->folder, save->temporaryName, save->folder, save->name.c_str()) != 0) {
      error = errno;
      unlinkat(save->folder, save->temporaryName, 0);
    }
    ReleaseEndings();
    if (error != EEXIST) return error;
  }
}

int SyncFolderFiles(int folder, const std::string&) {
  // One step for them all: a sync of each file would commit the file
  // system's journal once a file.
  return syncfs(folder) == 0 ? 0 : errno;
}
