// The picture's file as hostile users, shells and systems hand it over: links,
// FIFOs, devices, sockets, other users' files and folders, file attributes,
// mount points, long and unprintable names, and signals during the save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pty_session.h"
#include "support/sanitizer.h"

namespace {

namespace fs = std::filesystem;

// The user that the cases run as when they need someone other than root.
constexpr unsigned kOtherUser = 65534;

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool IsWholePicture(const std::string& text) {
  const std::string end = "</svg>\n";
  return text.rfind("<?xml", 0) == 0 && text.size() > end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in `folder`, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets or clears an inode flag (immutable, append-only) as chattr does; false
// when the file system does not take it.
bool SetInodeFlag(const std::string& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// A scratch folder of the test's own, open to every user, removed afterwards.
class PictureSave : public ::testing::Test {
 public:
  void SetUp() override {
    if (TestsAWindowsProgram()) GTEST_SKIP() << "POSIX files";
    char name[] = "/tmp/tq-save-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    chmod(folder_.c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string& path : cleanUps_) {
      SetInodeFlag(path, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
      if (mounted_) {
        EXPECT_EQ(std::system(("umount '" + path + "'").c_str()), 0);
      }
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Flags and mounts to undo on `path` when the test ends.
  void CleanUpLater(const std::string& path) { cleanUps_.push_back(path); }

  std::string folder_;
  std::vector<std::string> cleanUps_;
  bool mounted_ = false;
};

// One way of handing the program a file: what is there beforehand, the path
// given to --svg, and what must hold afterwards.
struct TargetCase {
  const char* name;
  bool needsRoot;
  // Makes what is there beforehand in the scratch folder and returns the path
  // to give, or "" when the system here cannot make it.
  std::function<std::string(PictureSave* test)> prepare;
  unsigned runAsUser;
  int status;
  const char* message;  // a piece of standard error, or "" when it must stay empty
  std::function<void(PictureSave* test, const RunOutcome& run)> check;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class SavedTo : public PictureSave, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(SavedTo, KeepsWhatTheNameLeadsToAndSaysWhyWhenItCannot) {
  const TargetCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string path = c.prepare(this);
  if (path.empty()) GTEST_SKIP() << "cannot be made here";
  RunOptions options;
  options.arguments = {"--svg", path};
  options.runAsUser = c.runAsUser;
  const RunOutcome run = RunPiped("8\n8\n", options);
  if (c.runAsUser != 0 && run.status == 127) {
    GTEST_SKIP() << "the other user cannot reach the program in this checkout";
  }
  EXPECT_EQ(run.status, c.status) << run.err;
  if (*c.message == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Refused before anything is asked.
  if (c.status == 2) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
  c.check(this, run);
}

std::string Old(PictureSave* test, const std::string& name) {
  WriteWhole(test->Path(name), "the picture before");
  return test->Path(name);
}

void ExpectPictureAt(const std::string& path) {
  EXPECT_TRUE(IsWholePicture(ReadWhole(path))) << path << " does not hold the picture";
}

void ExpectUntouched(const std::string& path) {
  EXPECT_EQ(ReadWhole(path), "the picture before") << path;
}

bool IsLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

mode_t TypeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & S_IFMT;
}

// clang-format off
const TargetCase kTargetCases[] = {
    {"LinkStaysAndItsTargetGetsThePicture", false,
     [](PictureSave* t) {
       Old(t, "real.svg");
       EXPECT_EQ(symlink("real.svg", t->Path("link.svg").c_str()), 0);
       return t->Path("link.svg");
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_TRUE(IsLink(t->Path("link.svg")));
       ExpectPictureAt(t->Path("real.svg"));
       EXPECT_EQ(Listing(t->folder_), (std::vector<std::string>{"link.svg", "real.svg"}));
     }},
    {"ChainOfRelativeLinksThroughAFolder", false,
     [](PictureSave* t) {
       EXPECT_EQ(mkdir(t->Path("sub").c_str(), 0755), 0);
       Old(t, "final.svg");
       EXPECT_EQ(symlink("sub/middle.svg", t->Path("first.svg").c_str()), 0);
       EXPECT_EQ(symlink("../final.svg", t->Path("sub/middle.svg").c_str()), 0);
       return t->Path("first.svg");
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_TRUE(IsLink(t->Path("first.svg")));
       EXPECT_TRUE(IsLink(t->Path("sub/middle.svg")));
       ExpectPictureAt(t->Path("final.svg"));
     }},
    {"DanglingLinksTargetIsCreated", false,
     [](PictureSave* t) {
       EXPECT_EQ(symlink("made.svg", t->Path("dangling.svg").c_str()), 0);
       return t->Path("dangling.svg");
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_TRUE(IsLink(t->Path("dangling.svg")));
       ExpectPictureAt(t->Path("made.svg"));
     }},
    {"CharacterDeviceIsWrittenInPlaceAndStaysADevice", true,
     [](PictureSave* t) {
       // The null device, made again in the scratch folder.
       EXPECT_EQ(mknod(t->Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       return t->Path("null");
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_EQ(TypeOf(t->Path("null")), static_cast<mode_t>(S_IFCHR));
       EXPECT_EQ(Listing(t->folder_), std::vector<std::string>{"null"});
     }},
    {"StandardOutputThroughDevStdout", false,
     [](PictureSave*) { return std::string("/dev/stdout"); }, 0, 0, "",
     [](PictureSave*, const RunOutcome& run) {
       const std::size_t size = run.out.find("Size of tree: 1020 bytes");
       ASSERT_NE(size, std::string::npos) << run.out;
       const std::size_t picture = run.out.find("<?xml", size);
       ASSERT_NE(picture, std::string::npos) << run.out << run.err;
       EXPECT_TRUE(IsWholePicture(run.out.substr(picture))) << run.out;
       EXPECT_EQ(TypeOf("/dev/stdout"), static_cast<mode_t>(S_IFLNK));
     }},
    {"ExistingFileKeepsItsModeAndOwner", true,
     [](PictureSave* t) {
       const std::string path = Old(t, "theirs.svg");
       EXPECT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
       EXPECT_EQ(chmod(path.c_str(), 0600), 0);
       return path;
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       struct stat status {};
       stat(t->Path("theirs.svg").c_str(), &status);
       EXPECT_EQ(status.st_mode & 07777, 0600u);
       EXPECT_EQ(status.st_uid, kOtherUser);
       EXPECT_EQ(status.st_gid, kOtherUser);
       ExpectPictureAt(t->Path("theirs.svg"));
     }},
    {"NewFileGetsTheUsualMode", false,
     [](PictureSave* t) { return t->Path("new.svg"); }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       const mode_t mask = umask(0);
       umask(mask);
       struct stat status {};
       stat(t->Path("new.svg").c_str(), &status);
       EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
       EXPECT_EQ(Listing(t->folder_), std::vector<std::string>{"new.svg"});
     }},
    {"NameOfTheLongestLengthAFolderTakes", false,
     [](PictureSave* t) { return t->Path(std::string(251, 'n') + ".svg"); }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path(std::string(251, 'n') + ".svg"));
       EXPECT_EQ(Listing(t->folder_).size(), 1u);
     }},
    {"SocketIsRefusedBeforeAnythingIsAsked", false,
     [](PictureSave* t) {
       const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = t->Path("socket");
       std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
       EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       close(listener);
       return path;
     }, 0, 2, "socket': it is a socket",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_EQ(TypeOf(t->Path("socket")), static_cast<mode_t>(S_IFSOCK));
     }},
    {"NameIsShownEscapedCutAndOnALineOfItsOwn", false,
     [](PictureSave* t) {
       return t->Path("none/\x1b]0;retitled\x07\x1b[2J" + std::string(5000, 'x'));
     }, 0, 2, "x...': File name too long.\n",
     [](PictureSave*, const RunOutcome& run) {
       EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
       EXPECT_NE(run.err.find("\\x1b]0;retitled\\x07\\x1b[2J"), std::string::npos) << run.err;
       EXPECT_LT(run.err.size(), 200u) << run.err;
       EXPECT_EQ(run.err.rfind("terrain-quadtree: cannot write the picture to '", 0), 0u) << run.err;
     }},
    {"AnotherUsersFileInAStickyFolder", true,
     [](PictureSave* t) {
       EXPECT_EQ(chmod(t->folder_.c_str(), 01777), 0);
       const std::string path = Old(t, "roots.svg");
       EXPECT_EQ(chmod(path.c_str(), 0666), 0);
       return path;
     }, kOtherUser, 2, "roots.svg': it is another user's, in a folder where only a file's owner may replace it",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("roots.svg"));
       EXPECT_EQ(Listing(t->folder_), std::vector<std::string>{"roots.svg"});
     }},
    {"WritableFileInAFolderThatTakesNoNewFile", true,
     [](PictureSave* t) {
       const std::string path = Old(t, "open.svg");
       EXPECT_EQ(chmod(path.c_str(), 0666), 0);
       return path;
     }, kOtherUser, 2, "open.svg': its folder takes no new file (Permission denied).",
     [](PictureSave* t, const RunOutcome&) { ExpectUntouched(t->Path("open.svg")); }},
    {"ImmutableFile", true,
     [](PictureSave* t) {
       const std::string path = Old(t, "fixed.svg");
       t->CleanUpLater(path);
       // "" when the file system takes no immutable flag.
       return SetInodeFlag(path, FS_IMMUTABLE_FL, true) ? path : "";
     }, 0, 2, "fixed.svg': it is immutable",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("fixed.svg"));
       EXPECT_EQ(Listing(t->folder_), std::vector<std::string>{"fixed.svg"});
     }},
    {"AppendOnlyFolder", true,
     [](PictureSave* t) {
       EXPECT_EQ(mkdir(t->Path("log").c_str(), 0755), 0);
       const std::string path = Old(t, "log/tree.svg");
       t->CleanUpLater(t->Path("log"));
       return SetInodeFlag(t->Path("log"), FS_APPEND_FL, true) ? path : "";
     }, 0, 2, "tree.svg': its folder is append-only",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("log/tree.svg"));
       EXPECT_EQ(Listing(t->Path("log")), std::vector<std::string>{"tree.svg"});
     }},
    {"MountPoint", true,
     [](PictureSave* t) {
       const std::string path = Old(t, "mounted.svg");
       WriteWhole(t->Path("source"), "the picture before");
       // "" where no bind mount can be made.
       t->mounted_ = std::system(("mount --bind '" + t->Path("source") + "' '" + path + "' 2>/dev/null").c_str()) == 0;
       if (!t->mounted_) return std::string();
       t->CleanUpLater(path);
       return path;
     }, 0, 2, "mounted.svg': it is a mount point",
     [](PictureSave* t, const RunOutcome&) { ExpectUntouched(t->Path("mounted.svg")); }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Targets, SavedTo, ::testing::ValuesIn(kTargetCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PictureSave, FifoIsWrittenInPlaceForTheReaderWaitingOnIt) {
  const std::string path = Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // The reader is there before the run; the picture fits in the FIFO's buffer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  RunOptions options;
  options.arguments = {"--svg", path};
  const RunOutcome run = RunPiped("8\n8\n", options);
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(reader);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(IsWholePicture(received)) << received.size() << " bytes read";
  EXPECT_EQ(TypeOf(path), static_cast<mode_t>(S_IFIFO));
  EXPECT_EQ(Listing(folder_), std::vector<std::string>{"fifo"});
}

// What strace saw of the save: the calls that sync, link and rename, in order.
TEST_F(PictureSave, DataAreSyncedBeforeTheRenameAndTheFolderAfterIt) {
  if (TestsAnEmulatedProgram() || kAddressSanitizer) GTEST_SKIP() << "traces the program itself";
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  const std::string path = Old(this, "tree.svg");
  const std::string trace = folder_ + "-trace";
  RunOptions options;
  options.arguments = {"--svg", path};
  // strace runs the program under test with these arguments.
  const std::string command =
      "printf '8 8\\n' | strace -f -qq -e trace=fsync,fdatasync,rename,"
      "renameat,renameat2,linkat -o " +
      trace + " " + ProgramCommandLine() + " --svg " + path + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string calls = ReadWhole(trace);
  std::remove(trace.c_str());
  const std::size_t dataSync = calls.find("fsync(");
  const std::size_t rename = calls.find("rename");
  ASSERT_NE(dataSync, std::string::npos) << calls;
  ASSERT_NE(rename, std::string::npos) << calls;
  EXPECT_LT(dataSync, rename) << calls;
  EXPECT_NE(calls.find("fsync(", rename), std::string::npos) << "the folder is not synced\n"
                                                             << calls;
  ExpectPictureAt(path);
}

// A run whose standard output the test reads as it comes, with no console.
struct StartedRun {
  pid_t pid;
  int out;
};

StartedRun StartRun(const std::vector<std::string>& arguments, const std::string& input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(open("/dev/null", O_WRONLY), 2);
    ExecProgram(arguments);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "could not type the sizes";
  }
  close(in[1]);
  return {pid, out[0]};
}

// Reads the run's output until `text` has come; false when it ends first.
bool AwaitOutput(const StartedRun& run, const std::string& text) {
  std::string seen;
  char buffer[4096];
  while (seen.find(text) == std::string::npos) {
    const ssize_t got = read(run.out, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

class SignalDuringSave : public PictureSave, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringSave, LeavesTheOldFileOrTheWholePictureAndNothingElse) {
  // The save begins as the size line is out: a signal sent then strikes it
  // while it draws, writes or renames (a 1024 x 1024 picture takes some ms).
  const std::string path = Old(this, "tree.svg");
  int struck = 0;
  for (int strike = 0; strike < 6; ++strike) {
    const StartedRun run = StartRun({"--svg", path}, "1024 1024\n");
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(AwaitOutput(run, "Size of tree: 17825724 bytes"));
    kill(run.pid, GetParam());
    int status = 0;
    waitpid(run.pid, &status, 0);
    close(run.out);
    if (WIFSIGNALED(status)) ++struck;
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"tree.svg"}) << "a temporary was left";
    const std::string left = ReadWhole(path);
    EXPECT_TRUE(left == "the picture before" || IsWholePicture(left)) << left.size() << " bytes";
  }
  std::printf("%d of 6 strikes ended the run during its save\n", struck);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

}  // namespace
