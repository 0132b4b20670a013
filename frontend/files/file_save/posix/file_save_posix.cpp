// The portable steps of the POSIX save, for any POSIX system: each name looked
// at with fstatat, a folder on the way opened with openat, every link read as
// text and followed by the save, and a temporary file with a name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frontend/files/file_save/posix/posix_save.h"

namespace {

// A folder is opened only to be searched where the system can do that
// (O_SEARCH); elsewhere it is opened for reading, which a folder that may be
// searched but not read refuses.
#ifdef O_SEARCH
constexpr int kSearch = O_SEARCH;
#else
constexpr int kSearch = O_RDONLY;
#endif

}  // namespace

int OpenWalkStart(bool absolute) {
  return open(absolute ? "/" : ".", kSearch | O_DIRECTORY | O_CLOEXEC);
}

SaveProblem OpenStep(int folder, const char* name, bool last, Step* step) {
  *step = Step{};
  if (fstatat(folder, name, &step->entry, AT_SYMLINK_NOFOLLOW) != 0) {
    step->missing = errno == ENOENT;
    return step->missing ? SaveProblem{} : SystemProblem();
  }
  if (last || !S_ISDIR(step->entry.st_mode)) return SaveProblem{};
  // A folder on the way; never a link that took its name since it was seen.
  step->fd = openat(folder, name, kSearch | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return step->fd >= 0 ? SaveProblem{} : SystemProblem();
}

ssize_t ReadLinkText(int folder, const char* name, const Step&, char* text, std::size_t size) {
  return readlinkat(folder, name, text, size);
}

int CreateTemporary(FileSaveBackend* save) { return CreateNamedTemporary(save); }

int PutInPlace(FileSaveBackend* save) { return RenameNamedTemporary(save); }

int SyncFolderFiles(int folder, const std::string& contents) {
  const char* const end = contents.data() + contents.size();
  for (const char* entry = contents.data(); entry < end; entry += std::strlen(entry) + 1) {
    if (entry[std::strlen(entry) - 1] == '/') continue;
    const int fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int error = fd < 0 || fsync(fd) != 0 ? errno : 0;
    if (fd >= 0) close(fd);
    if (error != 0) return error;
  }
  return 0;
}
