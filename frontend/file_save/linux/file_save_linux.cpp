#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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
  bool standardOutput = false;  // the content goes to standard output itself
};

namespace {

FileSaveBackend current{-1, -1, {}, false, {}};

// What a path leads to, found step by step from what each step opens, never
// from a path looked up again.
struct Target {
  enum class Kind { kNew, kRegular, kInPlace, kStandardOutput } kind;
  int folder;        // where the last step was taken (a descriptor without access), or -1
  std::string name;  // the last step's name there
  bool followsLast;  // the last step is a link of the system's own (/proc) that it follows itself
  struct stat file;  // all but kNew: what the last step opened
};

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

const SaveProblem kNoProblem{0, nullptr};

SaveProblem SystemProblem(const char* subject = nullptr) {
  return SaveProblem{errno != 0 ? errno : EIO, subject};
}

// Puts the names of `path` on `steps`, which is taken from the back, so that
// they are walked before what is already there. A path that ends in a slash
// ends in "." too: only a folder is reached by it.
void PushSteps(const std::string& path, std::vector<std::string>* steps) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  if (!path.empty() && path.back() == '/') names.push_back(".");
  steps->insert(steps->end(), names.rbegin(), names.rend());
}

// Whether a link in `folder` is one of /proc's, which lead to files that may
// have no path at all (/proc/self/fd/1 to "pipe:[…]"): only the system follows them.
bool IsProcLink(int folder) {
  struct statfs system;
  return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The rule by which the kernel can protect links (fs.protected_symlinks), kept
// whatever its setting: a link in a sticky folder that anyone may write to is
// followed only when it is the user's own or the folder owner's; any other was
// planted by someone who may not replace the user's files.
bool MayFollow(int folder, const struct stat& link) {
  struct stat status;
  if (fstat(folder, &status) != 0) return false;
  const bool anyoneMayPlant = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !anyoneMayPlant || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

bool IsStandardOutput(const struct stat& file) {
  struct stat output;
  return fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == file.st_dev &&
         output.st_ino == file.st_ino;
}

// The process's root folder, where absolute paths and links start. Opened
// through /proc/self/root where there is one: an emulator that lays a system
// root of its own over "/" (qemu -L) hands that one for "/" itself, while the
// system resolves every other absolute path from the real root.
int OpenRoot() {
  const int root = open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return root >= 0 ? root : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void CloseTarget(Target* target) {
  if (target->folder >= 0) close(target->folder);
  target->folder = -1;
}

// Walks `path` one name at a time from the folder it starts in, each opened
// without following it, and each ordinary link read where it lies and walked
// in turn, so that no path is joined or looked up twice. Fills `target` (whose
// folder the caller closes) with what the last name is.
SaveProblem FindTarget(const char* path, Target* target) {
  *target = Target{Target::Kind::kNew, -1, {}, false, {}};
  // As the system answers a path it would not take whole; links may still lead
  // further than that.
  if (std::strlen(path) >= PATH_MAX) return SaveProblem{ENAMETOOLONG, nullptr};
  std::vector<std::string> steps;
  PushSteps(path, &steps);
  std::string reached = path[0] == '/' ? "/" : "";  // the path walked, for messages
  int at = path[0] == '/' ? OpenRoot() : open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return SystemProblem();
  if (steps.empty()) steps.push_back(".");
  int links = 0;
  for (;;) {
    assert(!steps.empty() && "a link always leaves a step to take");
    const std::string name = steps.back();
    steps.pop_back();
    const bool last = steps.empty();
    int fd = openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      SaveProblem problem = SystemProblem();
      if (problem.error == ENOENT && last) {
        *target = Target{Target::Kind::kNew, at, name, false, {}};
        return kNoProblem;
      }
      if (problem.error == ENOENT) {
        // Say which folder on the way is missing, not only that one is.
        problem.subject = "does not exist, so there is no folder to save in";
        problem.place = reached + name;
      }
      close(at);
      return problem;
    }
    struct stat entry {};
    bool seen = fstat(fd, &entry) == 0;
    bool followed = false;
    if (seen && S_ISLNK(entry.st_mode) && IsProcLink(at)) {
      close(fd);
      fd = openat(at, name.c_str(), O_PATH | O_CLOEXEC);
      followed = true;
      seen = fd >= 0 && fstat(fd, &entry) == 0;
    }
    if (!seen) {
      const SaveProblem problem = SystemProblem();
      if (fd >= 0) close(fd);
      close(at);
      return problem;
    }
    if (S_ISLNK(entry.st_mode)) {
      char text[PATH_MAX];
      const ssize_t length = readlinkat(fd, "", text, sizeof text);
      const bool mayFollow = MayFollow(at, entry);
      close(fd);
      SaveProblem problem = kNoProblem;
      if (!mayFollow) {
        problem =
            SaveProblem{EACCES, "is another user's link in a folder where anyone may add one"};
        problem.place = reached + name;
      } else if (++links > kMostLinks) {
        problem = SaveProblem{ELOOP, nullptr};
      } else if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) {
        problem = length < 0 ? SystemProblem()
                             : SaveProblem{length == 0 ? ENOENT : ENAMETOOLONG, nullptr};
      }
      if (problem.error != 0) {
        close(at);
        return problem;
      }
      const std::string next(text, static_cast<std::size_t>(length));
      if (next[0] == '/') {
        // An absolute link starts again from the root.
        close(at);
        at = OpenRoot();
        if (at < 0) return SystemProblem();
        reached = "/";
      }
      PushSteps(next, &steps);
      continue;
    }
    if (!last) {
      close(at);
      if (!S_ISDIR(entry.st_mode)) {
        close(fd);
        return SaveProblem{ENOTDIR, nullptr};
      }
      at = fd;
      reached += name + "/";
      continue;
    }
    close(fd);
    *target = Target{Target::Kind::kRegular, at, name, followed, entry};
    const mode_t type = entry.st_mode & S_IFMT;
    SaveProblem problem = kNoProblem;
    if (type == S_IFDIR) {
      problem = SaveProblem{EISDIR, nullptr};
    } else if (IsStandardOutput(entry)) {
      target->kind = Target::Kind::kStandardOutput;
    } else if (type == S_IFIFO || type == S_IFCHR) {
      target->kind = Target::Kind::kInPlace;
    } else if (type == S_IFSOCK) {
      problem = SaveProblem{ENXIO, "it is a socket"};
    } else if (type != S_IFREG) {
      problem = SaveProblem{EINVAL, "it is not a file, a FIFO or a character device"};
    } else if (followed) {
      problem = SaveProblem{EINVAL,
                            "it is a file reached through /proc, with no folder to be replaced in"};
    }
    if (problem.error != 0) CloseTarget(target);
    return problem;
  }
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

// Opens the folder of `target` for the new file, in place of the descriptor
// the walk left (so that a save takes no more descriptors than the folder and
// the new file), and checks what can be foreseen of saving there.
SaveProblem OpenFolder(Target* target, int* folder) {
  *folder = openat(target->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const SaveProblem opened = *folder < 0 ? SystemProblem() : kNoProblem;
  CloseTarget(target);
  if (opened.error != 0) return opened;
  const SaveProblem problem = ForeseeReplacing(*folder, *target);
  if (problem.error != 0) {
    close(*folder);
    *folder = -1;
  }
  return problem;
}

// Why no temporary file could be made: the folder is blamed only for what the
// folder itself refuses (not, say, for the program's own limit of open files).
SaveProblem TemporaryProblem(const Target& target) {
  const SaveProblem problem = SystemProblem();
  const bool folderRefuses =
      problem.error == EACCES || problem.error == EPERM || problem.error == EROFS;
  return folderRefuses && target.kind == Target::Kind::kRegular
             ? SaveProblem{problem.error, "its folder takes no new file"}
             : problem;
}

// Opens for writing what `target` found in place, as a shell's redirection
// opens it but without truncating it; a FIFO waits here for its reader. False,
// with nothing open, when what was opened is no FIFO or character device any
// more (something else took its name meanwhile).
bool OpenInPlace(const Target& target, int* fd, SaveProblem* problem) {
  const int follow = target.followsLast ? 0 : O_NOFOLLOW;
  *fd = openat(target.folder, target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | follow);
  *problem = *fd < 0 ? SystemProblem() : kNoProblem;
  struct stat opened;
  if (*fd < 0 ||
      (fstat(*fd, &opened) == 0 && (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode)))) {
    return true;
  }
  close(*fd);
  *fd = -1;
  return false;
}

}  // namespace

SaveProblem CheckSave(const char* path) {
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  if (problem.error != 0) return problem;
  if (target.kind == Target::Kind::kInPlace) {
    // A FIFO waits for its reader when opened: only its permission is asked.
    problem = faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) == 0
                  ? kNoProblem
                  : SystemProblem();
  } else if (target.kind != Target::Kind::kStandardOutput) {
    FileSaveBackend check{-1, -1, target.name, false, {}};
    problem = OpenFolder(&target, &check.folder);
    if (problem.error == 0) {
      check.fd = CreateTemporary(&check);
      if (check.fd < 0) {
        problem = TemporaryProblem(target);
      } else {
        close(check.fd);
        RemoveTemporary(&check);
      }
      close(check.folder);
    }
  }
  CloseTarget(&target);
  return problem;
}

SaveProblem IdentifySaveTarget(const char* path, bool* exists, FileIdentity* identity) {
  Target target;
  const SaveProblem problem = FindTarget(path, &target);
  *exists = problem.error == 0 && target.kind != Target::Kind::kNew;
  if (*exists) {
    *identity = FileIdentity{static_cast<std::uint64_t>(target.file.st_dev),
                             static_cast<std::uint64_t>(target.file.st_ino)};
  }
  CloseTarget(&target);
  return problem;
}

SaveProblem BeginSave(const char* path, FileSave* save) {
  assert(current.fd < 0 && !current.standardOutput && "one save at a time");
  *save = FileSave{nullptr, nullptr};
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  // What was seen in place and is no FIFO or device once opened has been
  // swapped meanwhile: the path is walked again, as what it is now.
  for (int tries = 1; problem.error == 0 && target.kind == Target::Kind::kInPlace; ++tries) {
    if (OpenInPlace(target, &current.fd, &problem)) break;
    CloseTarget(&target);
    problem = tries < kMostLinks ? FindTarget(path, &target) : SaveProblem{EAGAIN, nullptr};
  }
  if (problem.error != 0) {
    CloseTarget(&target);
    return problem;
  }
  current.name = target.name;
  if (target.kind == Target::Kind::kStandardOutput) {
    // Written where standard output stands, after what the run wrote there.
    CloseTarget(&target);
    current.standardOutput = true;
    *save = FileSave{stdout, &current};
    return kNoProblem;
  }
  if (target.kind != Target::Kind::kInPlace) {
    problem = OpenFolder(&target, &current.folder);
    if (problem.error == 0) {
      current.fd = CreateTemporary(&current);
      if (current.fd < 0) {
        problem = TemporaryProblem(target);
        close(current.folder);
        current.folder = -1;
      }
    }
    if (problem.error == 0 && target.kind == Target::Kind::kRegular) {
      // The owner and group first, where the user may set them (which clears
      // set-id bits), then the permission bits.
      if (fchown(current.fd, target.file.st_uid, target.file.st_gid) != 0) {
        (void)!fchown(current.fd, static_cast<uid_t>(-1), target.file.st_gid);
      }
    }
  }
  CloseTarget(&target);
  if (problem.error != 0) {
    current = FileSaveBackend{-1, -1, {}, false, {}};
    return problem;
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

bool SavesToStandardOutput(const FileSave& save) { return save.backend->standardOutput; }

SaveProblem FinishSave(FileSave* save) {
  FileSaveBackend& state = *save->backend;
  assert(&state == &current && "the save open now");
  int error = std::fflush(save->stream) == 0 ? 0 : errno;
  if (state.standardOutput) {
    state.standardOutput = false;
    *save = FileSave{nullptr, nullptr};
    return SaveProblem{error, nullptr};
  }
  const bool replacing = state.folder >= 0;
  if (error == 0 && replacing && fsync(state.fd) != 0) error = errno;
  if (error == 0 && replacing) error = PutInPlace(&state);
  if (error == 0 && replacing && fsync(state.folder) != 0 && errno != EINVAL) error = errno;
  if (error != 0) {
    AbandonSave(save);
    return SaveProblem{error, nullptr};
  }
  // The content is on the disk once synced; written in place, closing is the last step.
  if (std::fclose(save->stream) != 0 && !replacing) error = errno;
  if (replacing) close(state.folder);
  state = FileSaveBackend{-1, -1, {}, false, {}};
  *save = FileSave{nullptr, nullptr};
  return SaveProblem{error, nullptr};
}

void AbandonSave(FileSave* save) {
  FileSaveBackend& state = *save->backend;
  assert(&state == &current && "the save open now");
  if (state.standardOutput) {
    // What reached standard output stays there, as any output does.
    state.standardOutput = false;
  } else if (save->stream != nullptr) {
    std::fclose(save->stream);
  } else if (state.fd >= 0) {
    close(state.fd);
  }
  if (state.folder >= 0) {
    RemoveTemporary(&state);
    close(state.folder);
  }
  state = FileSaveBackend{-1, -1, {}, false, {}};
  *save = FileSave{nullptr, nullptr};
}
