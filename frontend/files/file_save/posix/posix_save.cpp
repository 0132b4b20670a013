#include "frontend/files/file_save/posix/posix_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/endings/endings.h"
#include "frontend/endings/posix/kept_state.h"
#include "frontend/files/file_save/file_save.h"

namespace {

FileSaveBackend current;

// What a path leads to, found step by step from what each step opens, never
// from a path looked up again.
struct Target {
  enum class Kind { kNew, kRegular, kInPlace, kStandardOutput } kind = Kind::kNew;
  int folder = -1;           // where the last step was taken (open to be searched), or -1
  std::string name;          // the last step's name there
  bool followsLast = false;  // the last step is a link of the system's own that it follows itself
  struct stat file {};       // all but kNew: what the last step opened
};

// A walk along a path, one name at a time: the names still to take (taken
// from the back), the folder the next one lies in, the path as the walk has
// reached it (for messages), and how many links it has followed.
struct Walk {
  std::vector<std::string> steps;
  int at = -1;
  std::string reached;
  int links = 0;
};

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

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

void CloseTarget(Target* target) {
  if (target->folder >= 0) close(target->folder);
  target->folder = -1;
}

// Starts the walk of `path` in the folder it starts from.
SaveProblem StartWalk(const char* path, Walk* walk) {
  // As the system answers a path it would not take whole; links may still lead
  // further than that.
  if (std::strlen(path) >= PATH_MAX) return SaveProblem{ENAMETOOLONG, nullptr};
  PushSteps(path, &walk->steps);
  if (walk->steps.empty()) walk->steps.push_back(".");
  const bool absolute = path[0] == '/';
  walk->reached = absolute ? "/" : "";
  walk->at = OpenWalkStart(absolute);
  return walk->at < 0 ? SystemProblem() : SaveProblem{};
}

// Follows the link `name`, found as `step` in the walk's folder: its text,
// read where the link lies, is walked next, from the root when it is absolute.
// Refuses a link that the rule of sticky folders forbids, and more links in
// one walk than the system follows.
SaveProblem FollowLink(Walk* walk, const std::string& name, const Step& step) {
  char text[PATH_MAX];
  const ssize_t length = ReadLinkText(walk->at, name.c_str(), step, text, sizeof text);
  const int readError = errno;
  if (!MayFollow(walk->at, step.entry)) {
    SaveProblem problem{EACCES, "is another user's link in a folder where anyone may add one"};
    problem.place = walk->reached + name;
    return problem;
  }
  if (++walk->links > kMostLinks) return SaveProblem{ELOOP, nullptr};
  if (length < 0) return SaveProblem{readError != 0 ? readError : EIO, nullptr};
  // An empty link leads nowhere; one that fills the buffer may have been cut.
  if (length == 0) return SaveProblem{ENOENT, nullptr};
  if (static_cast<std::size_t>(length) == sizeof text) return SaveProblem{ENAMETOOLONG, nullptr};
  const std::string next(text, static_cast<std::size_t>(length));
  if (next[0] == '/') {
    // An absolute link starts again from the root.
    close(walk->at);
    walk->at = OpenWalkStart(true);
    if (walk->at < 0) return SystemProblem();
    walk->reached = "/";
  }
  PushSteps(next, &walk->steps);
  return SaveProblem{};
}

// What the last name of the path, found as `target`, is to the save: standard
// output, a FIFO or device written in place, or a regular file replaced.
// Refuses a folder, a socket or any other kind of file, and a regular file
// that only a link of the system's own leads to.
SaveProblem ClassifyTarget(Target* target) {
  const mode_t type = target->file.st_mode & S_IFMT;
  if (type == S_IFDIR) return SaveProblem{EISDIR, nullptr};
  if (IsStandardOutput(target->file)) {
    target->kind = Target::Kind::kStandardOutput;
  } else if (type == S_IFIFO || type == S_IFCHR) {
    target->kind = Target::Kind::kInPlace;
  } else if (type == S_IFSOCK) {
    return SaveProblem{ENXIO, "it is a socket"};
  } else if (type != S_IFREG) {
    return SaveProblem{EINVAL, "it is not a file, a FIFO or a character device"};
  } else if (target->followsLast) {
    return SaveProblem{EINVAL,
                       "it is a file reached through /proc, with no folder to be replaced in"};
  }
  return SaveProblem{};
}

// Takes the walk's next name: goes into a folder, follows a link, or, at the
// last name, hands the walk's folder over to `target`, filled with what the
// name is, and sets `*found`.
SaveProblem TakeStep(Walk* walk, Target* target, bool* found) {
  assert(!walk->steps.empty() && "a link always leaves a step to take");
  const std::string name = walk->steps.back();
  walk->steps.pop_back();
  const bool last = walk->steps.empty();
  Step step;
  SaveProblem problem = OpenStep(walk->at, name.c_str(), last, &step);
  if (problem.error != 0) return problem;
  if (step.missing && !last) {
    // Say which folder on the way is missing, not only that one is.
    problem = SaveProblem{ENOENT, "does not exist, so there is no folder to save in"};
    problem.place = walk->reached + name;
    return problem;
  }
  if (!step.missing && S_ISLNK(step.entry.st_mode)) {
    problem = FollowLink(walk, name, step);
    if (step.fd >= 0) close(step.fd);
    return problem;
  }
  if (!last) {
    if (!S_ISDIR(step.entry.st_mode)) {
      if (step.fd >= 0) close(step.fd);
      return SaveProblem{ENOTDIR, nullptr};
    }
    assert(step.fd >= 0 && "a folder on the way is open");
    close(walk->at);
    walk->at = step.fd;
    walk->reached += name + "/";
    return problem;
  }
  if (step.fd >= 0) close(step.fd);
  const Target::Kind kind = step.missing ? Target::Kind::kNew : Target::Kind::kRegular;
  *target = Target{kind, walk->at, name, step.followedBySystem, step.entry};
  walk->at = -1;
  *found = true;
  return step.missing ? problem : ClassifyTarget(target);
}

// Walks `path` one name at a time from the folder it starts in, each looked at
// without following it, and each ordinary link read where it lies and walked
// in turn, so that no path is joined or looked up twice. Fills `target` (whose
// folder the caller closes) with what the last name is.
SaveProblem FindTarget(const char* path, Target* target) {
  *target = Target{};
  Walk walk;
  SaveProblem problem = StartWalk(path, &walk);
  for (bool found = false; problem.error == 0 && !found;) {
    problem = TakeStep(&walk, target, &found);
  }
  if (walk.at >= 0) close(walk.at);
  if (problem.error != 0) CloseTarget(target);
  return problem;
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
  if (target.kind != Target::Kind::kRegular) return SaveProblem{};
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
  return SaveProblem{};
}

// Removes a named temporary file.
void RemoveTemporary(FileSaveBackend* save) {
  if (!save->named) return;
  HoldEndings();
  unlinkat(save->folder, save->temporaryName, 0);
  ForgetTemporary(&save->kept);
  ReleaseEndings();
  save->named = false;
}

// Opens the folder of `target` for the new file, in place of the descriptor
// the walk left (so that a save takes no more descriptors than the folder and
// the new file), and checks what can be foreseen of saving there.
SaveProblem OpenFolder(Target* target, int* folder) {
  *folder = openat(target->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const SaveProblem opened = *folder < 0 ? SystemProblem() : SaveProblem{};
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

// Opens the folder of `target` (closing the walk's) and the temporary file in
// it that will take the file's place, at save->folder and save->fd. On a
// problem neither is open.
SaveProblem OpenReplacement(Target* target, FileSaveBackend* save) {
  SaveProblem problem = OpenFolder(target, &save->folder);
  if (problem.error != 0) return problem;
  save->fd = CreateTemporary(save);
  if (save->fd < 0) {
    problem = TemporaryProblem(*target);
    close(save->folder);
    save->folder = -1;
  }
  return problem;
}

// Opens for writing what `target` found in place, as a shell's redirection
// opens it but without truncating it; a FIFO waits here for its reader. False,
// with nothing open, when what was opened is no FIFO or character device any
// more (something else took its name meanwhile).
bool OpenInPlace(const Target& target, int* fd, SaveProblem* problem) {
  const int follow = target.followsLast ? 0 : O_NOFOLLOW;
  *fd = openat(target.folder, target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | follow);
  *problem = *fd < 0 ? SystemProblem() : SaveProblem{};
  struct stat opened;
  if (*fd < 0 ||
      (fstat(*fd, &opened) == 0 && (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode)))) {
    return true;
  }
  close(*fd);
  *fd = -1;
  return false;
}

// Finds what `path` leads to as FindTarget does, with a FIFO or device found
// there already open in place at `*fd`. What was seen in place and is no FIFO
// or device once opened has been swapped meanwhile: the path is walked again,
// as what it is now.
SaveProblem FindTargetOpenInPlace(const char* path, Target* target, int* fd) {
  SaveProblem problem = FindTarget(path, target);
  for (int tries = 1; problem.error == 0 && target->kind == Target::Kind::kInPlace; ++tries) {
    if (OpenInPlace(*target, fd, &problem)) break;
    CloseTarget(target);
    problem = tries < kMostLinks ? FindTarget(path, target) : SaveProblem{EAGAIN, nullptr};
  }
  if (problem.error != 0) CloseTarget(target);
  return problem;
}

}  // namespace

SaveProblem SystemProblem() { return SaveProblem{errno != 0 ? errno : EIO, nullptr}; }

void RandomName(char (&name)[16]) {
  static std::random_device random;
  std::snprintf(name, sizeof name, ".tq%08x", static_cast<unsigned>(random()));
}

int CreateNamedTemporary(FileSaveBackend* save) {
  for (;;) {
    RandomName(save->temporaryName);
    HoldEndings();
    const int fd = openat(save->folder, save->temporaryName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      save->kept = KeptTemporary{save->folder, save->temporaryName};
      KeepTemporary(&save->kept);
    }
    const int error = errno;
    ReleaseEndings();
    save->named = fd >= 0;
    if (fd >= 0 || error != EEXIST) {
      errno = error;
      return fd;
    }
  }
}

int RenameNamedTemporary(FileSaveBackend* save) {
  assert(save->named && "a temporary file with a name");
  int error = 0;
  HoldEndings();
  if (renameat(save->folder, save->temporaryName, save->folder, save->name.c_str()) != 0) {
    error = errno;
    unlinkat(save->folder, save->temporaryName, 0);
  }
  ForgetTemporary(&save->kept);
  ReleaseEndings();
  save->named = false;
  return error;
}

SaveProblem CheckSave(const char* path) {
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  if (problem.error != 0) return problem;
  if (target.kind == Target::Kind::kInPlace) {
    // A FIFO waits for its reader when opened: only its permission is asked.
    problem = faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) == 0
                  ? SaveProblem{}
                  : SystemProblem();
  } else if (target.kind != Target::Kind::kStandardOutput) {
    FileSaveBackend check;
    check.name = target.name;
    problem = OpenReplacement(&target, &check);
    if (problem.error == 0) {
      close(check.fd);
      RemoveTemporary(&check);
      close(check.folder);
    }
  }
  CloseTarget(&target);
  return problem;
}

SaveProblem IdentifySaveTarget(const char* path, SaveTarget* identified) {
  *identified = SaveTarget{};
  Target target;
  SaveProblem problem = FindTarget(path, &target);
  if (problem.error != 0) return problem;
  struct stat folder;
  if (target.kind != Target::Kind::kNew) {
    identified->exists = true;
    identified->file = FileIdentity{static_cast<std::uint64_t>(target.file.st_dev),
                                    static_cast<std::uint64_t>(target.file.st_ino)};
  } else if (fstat(target.folder, &folder) == 0) {
    identified->folder = FileIdentity{static_cast<std::uint64_t>(folder.st_dev),
                                      static_cast<std::uint64_t>(folder.st_ino)};
    identified->name = target.name;
  } else {
    problem = SystemProblem();
  }
  CloseTarget(&target);
  return problem;
}

bool IdentifyStandardInput(FileIdentity* file) {
  struct stat input;
  if (fstat(STDIN_FILENO, &input) != 0 || !(S_ISREG(input.st_mode) || S_ISFIFO(input.st_mode))) {
    return false;
  }
  *file = FileIdentity{static_cast<std::uint64_t>(input.st_dev),
                       static_cast<std::uint64_t>(input.st_ino)};
  return true;
}

SaveProblem BeginSave(const char* path, FileSave* save) {
  assert(current.fd < 0 && !current.standardOutput && "one save at a time");
  *save = FileSave{nullptr, nullptr};
  Target target;
  SaveProblem problem = FindTargetOpenInPlace(path, &target, &current.fd);
  if (problem.error != 0) return problem;
  current.name = target.name;
  if (target.kind == Target::Kind::kStandardOutput) {
    // Written where standard output stands, after what the run wrote there.
    CloseTarget(&target);
    current.standardOutput = true;
    *save = FileSave{stdout, &current};
    return SaveProblem{};
  }
  if (target.kind != Target::Kind::kInPlace) problem = OpenReplacement(&target, &current);
  CloseTarget(&target);
  if (problem.error != 0) {
    current = FileSaveBackend{};
    return problem;
  }
  save->backend = &current;
  bool modeKept = true;
  if (target.kind == Target::Kind::kRegular) {
    // The owner and group first, where the user may set them (which clears
    // set-id bits), then the permission bits: a file that would come back with
    // other permission bits is not saved.
    if (fchown(current.fd, target.file.st_uid, target.file.st_gid) != 0) {
      (void)!fchown(current.fd, static_cast<uid_t>(-1), target.file.st_gid);
    }
    modeKept = fchmod(current.fd, target.file.st_mode & 07777) == 0;
  }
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
  state = FileSaveBackend{};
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
  state = FileSaveBackend{};
  *save = FileSave{nullptr, nullptr};
}
