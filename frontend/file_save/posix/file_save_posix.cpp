#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "frontend/endings/endings.h"
#include "frontend/endings/posix/kept_state.h"
#include "frontend/file_save/file_save.h"

// The open save: the folder that receives the file and the file's name in it
// (no folder when the file is written in place), and the temporary file's name
// once it has one.
struct FileSaveBackend {
  int folder;  // -1 when the file is written in place
  int fd;
  std::string name;
  bool named;  // the temporary file has a name, kept by the endings
  char temporaryName[16];
};

namespace {

FileSaveBackend current{-1, -1, {}, false, {}};

// What a path leads to, links followed.
struct Target {
  enum class Kind { kNew, kRegular, kInPlace } kind;
  std::string folder;  // kNew and kRegular: where the file is, and its name there
  std::string name;
  struct stat file;  // kRegular and kInPlace: the file the path opens
};

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

constexpr SaveProblem kNoProblem{0, nullptr};

SaveProblem SystemProblem(const char* subject = nullptr) {
  return SaveProblem{errno != 0 ? errno : EIO, subject};
}

// The name that the links from `path` lead to: the first one that is no link,
// or that does not exist (a dangling link's target). False with errno set when
// a link cannot be read or they go round.
bool FollowLinks(const std::string& path, std::string* final) {
  std::string at = path;
  std::vector<char> target(PATH_MAX);
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat link;
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      *final = at;
      return true;
    }
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == target.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = at.rfind('/');
    // A relative link is read from the link's own folder.
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  errno = ELOOP;
  return false;
}

// Splits `path` into its folder and its last name; false when it has no last
// name (it ends in a slash).
bool SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name->empty();
}

SaveProblem FindTarget(const char* path, Target* target) {
  const bool exists = stat(path, &target->file) == 0;
  if (exists) {
    const mode_t type = target->file.st_mode & S_IFMT;
    if (type == S_IFDIR) return SaveProblem{EISDIR, nullptr};
    if (type == S_IFIFO || type == S_IFCHR) {
      target->kind = Target::Kind::kInPlace;
      return kNoProblem;
    }
    if (type == S_IFSOCK) return SaveProblem{ENXIO, "it is a socket"};
    if (type != S_IFREG)
      return SaveProblem{EINVAL, "it is not a file, a FIFO or a character device"};
  } else if (errno != ENOENT) {
    return SystemProblem();
  }
  std::string final;
  if (!FollowLinks(path, &final)) return SystemProblem();
  struct stat found;
  if (exists && (stat(final.c_str(), &found) != 0 || found.st_dev != target->file.st_dev ||
                 found.st_ino != target->file.st_ino)) {
    // A link that leads to no path of its own (one through /proc to a file
    // no longer named): the file is written where the link leads.
    target->kind = Target::Kind::kInPlace;
    return kNoProblem;
  }
  if (!SplitPath(final, &target->folder, &target->name)) return SaveProblem{EISDIR, nullptr};
  target->kind = exists ? Target::Kind::kRegular : Target::Kind::kNew;
  return kNoProblem;
}

// Whether the file `name` in `folder` (or the folder itself, for "") carries
// the attribute `attribute`, where the system reports it.
bool HasAttribute(int folder, const char* name, unsigned long long attribute) {
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_BASIC_STATS)
  struct statx status;
  const int flags = name[0] == '\0' ? AT_EMPTY_PATH : 0;
  return statx(folder, name, flags, STATX_BASIC_STATS, &status) == 0 &&
         (status.stx_attributes_mask & attribute) != 0 && (status.stx_attributes & attribute) != 0;
#else
  (void)folder, (void)name, (void)attribute;
  return false;
#endif
}

#if defined(STATX_ATTR_IMMUTABLE)
constexpr unsigned long long kImmutable = STATX_ATTR_IMMUTABLE;
constexpr unsigned long long kAppendOnly = STATX_ATTR_APPEND;
#else
constexpr unsigned long long kImmutable = 0;
constexpr unsigned long long kAppendOnly = 0;
#endif
#if defined(STATX_ATTR_MOUNT_ROOT)
constexpr unsigned long long kMountRoot = STATX_ATTR_MOUNT_ROOT;
#else
constexpr unsigned long long kMountRoot = 0;
#endif

// What the system lets one foresee of replacing `target` in the folder open at
// `folder`: its folder must let the file go, and the file must be let go.
SaveProblem ForeseeReplacing(int folder, const Target& target) {
  struct stat status;
  if (fstat(folder, &status) != 0) return SystemProblem();
  if (HasAttribute(folder, "", kImmutable)) return SaveProblem{EPERM, "its folder is immutable"};
  if (HasAttribute(folder, "", kAppendOnly)) return SaveProblem{EPERM, "its folder is append-only"};
  if (target.kind != Target::Kind::kRegular) return kNoProblem;
  const uid_t user = geteuid();
  if ((status.st_mode & S_ISVTX) != 0 && user != 0 && target.file.st_uid != user &&
      status.st_uid != user) {
    return SaveProblem{
        EPERM, "it is another user's, in a folder where only a file's owner may replace it"};
  }
  const char* name = target.name.c_str();
  if (target.file.st_dev != status.st_dev || HasAttribute(folder, name, kMountRoot)) {
    return SaveProblem{EBUSY, "it is a mount point"};
  }
  if (HasAttribute(folder, name, kImmutable)) return SaveProblem{EPERM, "it is immutable"};
  if (HasAttribute(folder, name, kAppendOnly)) return SaveProblem{EPERM, "it is append-only"};
  return kNoProblem;
}

// A short random name for a temporary file, far within any folder's name limit.
void RandomName(char (&name)[16]) {
  static std::random_device random;
  std::snprintf(name, sizeof name, ".tq%08x", static_cast<unsigned>(random()));
}

// Creates the temporary file in the open save's folder, readable and writable
// as the umask allows. On Linux it has no name; elsewhere, and on file systems
// that cannot make nameless files, a new random one that the endings keep.
int CreateTemporary(FileSaveBackend* save) {
#ifdef O_TMPFILE
  const int unnamed = openat(save->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    save->named = false;
    return unnamed;
  }
#endif
  for (;;) {
    RandomName(save->temporaryName);
    HoldEndings();
    const int fd = openat(save->folder, save->temporaryName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) KeepTemporaryFile(save->folder, save->temporaryName);
    const int error = errno;
    ReleaseEndings();
    save->named = fd >= 0;
    if (fd >= 0 || error != EEXIST) {
      errno = error;
      return fd;
    }
  }
}

// Removes a named temporary file.
void RemoveTemporary(FileSaveBackend* save) {
  if (!save->named) return;
  HoldEndings();
  unlinkat(save->folder, save->temporaryName, 0);
  ForgetTemporaryFile();
  ReleaseEndings();
  save->named = false;
}

// Gives the temporary file the name of the file at last, in one step that no
// ending can split.
int PutInPlace(FileSaveBackend* save) {
  int error = 0;
  if (save->named) {
    HoldEndings();
    if (renameat(save->folder, save->temporaryName, save->folder, save->name.c_str()) != 0) {
      error = errno;
      unlinkat(save->folder, save->temporaryName, 0);
    }
    ForgetTemporaryFile();
    ReleaseEndings();
    save->named = false;
    return error;
  }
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
    error = linked == 0 ? 0 : errno;
    if (linked == 0 &&
        renameat(save->folder, save->temporaryName, save->folder, save->name.c_str()) != 0) {
      error = errno;
      unlinkat(save->folder, save->temporaryName, 0);
    }
    ReleaseEndings();
    if (error != EEXIST) return error;
  }
}

// Opens the folder of `target` and checks what can be foreseen of saving there.
SaveProblem OpenFolder(const Target& target, int* folder) {
  *folder = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*folder < 0) return SystemProblem();
  const SaveProblem problem = ForeseeReplacing(*folder, target);
  if (problem.error != 0) {
    close(*folder);
    *folder = -1;
  }
  return problem;
}

// What a folder that refuses a new file means for a file that is there.
const char* FolderSubject(const Target& target) {
  return target.kind == Target::Kind::kRegular ? "its folder takes no new file" : nullptr;
}

}  // namespace

SaveProblem CheckSave(const char* path) {
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  if (problem.error != 0) return problem;
  if (target.kind == Target::Kind::kInPlace) {
    // A FIFO waits for its reader when opened: only its permission is asked.
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? kNoProblem : SystemProblem();
  }
  FileSaveBackend check{-1, -1, target.name, false, {}};
  problem = OpenFolder(target, &check.folder);
  if (problem.error != 0) return problem;
  check.fd = CreateTemporary(&check);
  if (check.fd < 0) {
    problem = SystemProblem(FolderSubject(target));
  } else {
    close(check.fd);
    RemoveTemporary(&check);
  }
  close(check.folder);
  return problem;
}

SaveProblem BeginSave(const char* path, FileSave* save) {
  assert(current.fd < 0 && "one save at a time");
  *save = FileSave{nullptr, nullptr};
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  if (problem.error != 0) return problem;
  current = FileSaveBackend{-1, -1, target.name, false, {}};
  if (target.kind == Target::Kind::kInPlace) {
    // As a shell's redirection opens it; a FIFO waits here for its reader.
    current.fd = open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (current.fd < 0) return SystemProblem();
  } else {
    problem = OpenFolder(target, &current.folder);
    if (problem.error != 0) return problem;
    current.fd = CreateTemporary(&current);
    if (current.fd < 0) {
      problem = SystemProblem(FolderSubject(target));
      close(current.folder);
      current.folder = -1;
      return problem;
    }
    if (target.kind == Target::Kind::kRegular) {
      // The owner and group first, where the user may set them (which clears
      // set-id bits), then the permission bits.
      if (fchown(current.fd, target.file.st_uid, target.file.st_gid) != 0) {
        (void)!fchown(current.fd, static_cast<uid_t>(-1), target.file.st_gid);
      }
    }
  }
  save->backend = &current;
  // A file that would come back with other permission bits is not saved.
  const bool modeKept =
      target.kind != Target::Kind::kRegular || fchmod(current.fd, target.file.st_mode & 07777) == 0;
  save->stream = modeKept ? fdopen(current.fd, "wb") : nullptr;
  if (save->stream == nullptr) {
    problem = SystemProblem();
    AbandonSave(save);
  }
  return problem;
}

SaveProblem FinishSave(FileSave* save) {
  assert(save->backend == &current);
  int error = std::fflush(save->stream) == 0 ? 0 : errno;
  const bool replacing = current.folder >= 0;
  if (error == 0 && replacing && fsync(current.fd) != 0) error = errno;
  if (error == 0 && replacing) error = PutInPlace(&current);
  if (error == 0 && replacing && fsync(current.folder) != 0 && errno != EINVAL) error = errno;
  if (error != 0) {
    AbandonSave(save);
    return SaveProblem{error, nullptr};
  }
  // The content is on the disk once synced; written in place, closing is the last step.
  if (std::fclose(save->stream) != 0 && !replacing) error = errno;
  if (replacing) close(current.folder);
  current = FileSaveBackend{-1, -1, {}, false, {}};
  *save = FileSave{nullptr, nullptr};
  return SaveProblem{error, nullptr};
}

void AbandonSave(FileSave* save) {
  assert(save->backend == &current);
  if (save->stream != nullptr) {
    std::fclose(save->stream);
  } else if (current.fd >= 0) {
    close(current.fd);
  }
  if (current.folder >= 0) {
    RemoveTemporary(&current);
    close(current.folder);
  }
  current = FileSaveBackend{-1, -1, {}, false, {}};
  *save = FileSave{nullptr, nullptr};
}
