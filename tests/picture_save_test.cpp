// The picture's file as hostile users, shells and systems hand it over: links,
// FIFOs, devices, sockets, other users' files and folders, file attributes,
// mount points, long and unprintable names, and signals during the save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/pty_session.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

// The user that the cases run as when they need someone other than root.
constexpr unsigned kOtherUser = 65534;

// The program saves with the portable POSIX backend, which reads every link as
// text and follows it itself, /proc's too (see file_save.h): what only the
// Linux backend promises is not asked of it.
constexpr bool kPortableSave = TQ_PORTABLE_SAVE;
constexpr const char* kPipeThroughProc =
    "the portable save reads /proc's link to a pipe as text, which names no file";

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool IsWholePicture(const std::string& text) {
  const std::string end = "</svg>\n";
  return text.rfind("<?xml", 0) == 0 && text.size() > end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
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
    ASSERT_NE(folder_, "");
    chmod(folder_.c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string& path : cleanUps_) {
      SetInodeFlag(path, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
      if (mounted_) {
        EXPECT_EQ(std::system(("umount '" + path + "'").c_str()), 0);
      }
    }
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Flags and mounts to undo on `path` when the test ends.
  void CleanUpLater(const std::string& path) { cleanUps_.push_back(path); }

  ScratchFolder scratch_{"tq-save"};  // removed after TearDown has undone flags and mounts
  const std::string& folder_ = scratch_.path;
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
  const char* linuxOnly = nullptr;  // why only the Linux backend keeps this promise, or null
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class SavedTo : public PictureSave, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(SavedTo, KeepsWhatTheNameLeadsToAndSaysWhyWhenItCannot) {
  const TargetCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root";
  if (kPortableSave && c.linuxOnly != nullptr) GTEST_SKIP() << c.linuxOnly;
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
  EXPECT_TRUE(IsWholePicture(ReadFileBytes(path))) << path << " does not hold the picture";
}

void ExpectUntouched(const std::string& path) {
  EXPECT_EQ(ReadFileBytes(path), "the picture before") << path;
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

// A user that neither the test nor kOtherUser is.
constexpr unsigned kThirdUser = 12345;

// A file of its own folder, "protected/config", and a link to it,
// "sticky/pic.svg", owned by `linkOwner`, in a sticky folder that anyone may
// write to, owned by `folderOwner`. The file and its folder are open to
// everyone, so that only the rule on links stands between any user and the file.
std::string PlantStickyLink(PictureSave* t, unsigned linkOwner, unsigned folderOwner) {
  EXPECT_EQ(mkdir(t->Path("protected").c_str(), 0777), 0);
  EXPECT_EQ(chmod(t->Path("protected").c_str(), 0777), 0);
  EXPECT_EQ(chmod(Old(t, "protected/config").c_str(), 0666), 0);
  EXPECT_EQ(mkdir(t->Path("sticky").c_str(), 01777), 0);
  EXPECT_EQ(chmod(t->Path("sticky").c_str(), 01777), 0);
  EXPECT_EQ(chown(t->Path("sticky").c_str(), folderOwner, folderOwner), 0);
  const std::string link = t->Path("sticky/pic.svg");
  EXPECT_EQ(symlink(t->Path("protected/config").c_str(), link.c_str()), 0);
  EXPECT_EQ(lchown(link.c_str(), linkOwner, linkOwner), 0);
  return link;
}

void ExpectLinkKept(PictureSave* t) { EXPECT_TRUE(IsLink(t->Path("sticky/pic.svg"))); }

// A folder on a 64 KB file system of its own, "tiny", holding "old.svg" and two
// links whose texts, joined, are longer than any path (PATH_MAX, 4096): "l0" to
// "l1" to "old.svg", each through 1500 "./" (3000 bytes). With `full`, a file
// fills what is left of it.
std::string LongChainOnATinyDisk(PictureSave* t, bool full) {
  const std::string tiny = t->Path("tiny");
  EXPECT_EQ(mkdir(tiny.c_str(), 0755), 0);
  t->mounted_ =
      std::system(("mount -t tmpfs -o size=64k tmpfs '" + tiny + "' 2>/dev/null").c_str()) == 0;
  if (!t->mounted_) return "";
  t->CleanUpLater(tiny);
  Old(t, "tiny/old.svg");
  std::string dots;
  for (int i = 0; i < 1500; ++i) dots += "./";
  EXPECT_EQ(symlink((dots + "l1").c_str(), t->Path("tiny/l0").c_str()), 0);
  EXPECT_EQ(symlink((dots + "old.svg").c_str(), t->Path("tiny/l1").c_str()), 0);
  if (full) {
    const int filler = open(t->Path("tiny/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(512, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  return t->Path("tiny/l0");
}

// A regular file that the test holds open, named as the test's own descriptor
// under /proc: a link that only the system follows, to a file of a folder.
int heldFile = -1;

// clang-format off
const TargetCase kTargetCases[] = {
    {"AnotherUsersLinkInAStickyFolderIsNotFollowedByRoot", true,
     [](PictureSave* t) { return PlantStickyLink(t, kOtherUser, 0); }, 0, 2,
     "sticky/pic.svg': '" ,
     [](PictureSave* t, const RunOutcome& run) {
       EXPECT_NE(run.err.find("/sticky/pic.svg' is another user's link in a folder where anyone may add one (Permission denied).\n"),
                 std::string::npos) << run.err;
       ExpectUntouched(t->Path("protected/config"));
       ExpectLinkKept(t);
     }},
    {"AThirdUsersLinkInAStickyFolderIsNotFollowedByAnotherUser", true,
     [](PictureSave* t) { return PlantStickyLink(t, kThirdUser, 0); }, kOtherUser, 2,
     "is another user's link in a folder where anyone may add one",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("protected/config"));
       ExpectLinkKept(t);
     }},
    {"TheUsersOwnLinkInAStickyFolderIsFollowed", true,
     [](PictureSave* t) { return PlantStickyLink(t, kOtherUser, 0); }, kOtherUser, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path("protected/config"));
       ExpectLinkKept(t);
     }},
    {"TheFolderOwnersLinkInAStickyFolderIsFollowedByRoot", true,
     [](PictureSave* t) { return PlantStickyLink(t, kOtherUser, kOtherUser); }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path("protected/config"));
       ExpectLinkKept(t);
     }},
    {"TheFolderOwnersLinkInAStickyFolderIsFollowedByAnotherUser", true,
     [](PictureSave* t) { return PlantStickyLink(t, 0, 0); }, kOtherUser, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path("protected/config"));
       ExpectLinkKept(t);
     }},
    {"LinkChainLongerThanAnyPathIsFollowedAndTheFileReplaced", true,
     [](PictureSave* t) { return LongChainOnATinyDisk(t, false); }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path("tiny/old.svg"));
       EXPECT_EQ(FolderListing(t->Path("tiny")), (std::vector<std::string>{"l0", "l1", "old.svg"}));
     }},
    {"LinkChainLongerThanAnyPathOnAFullDiskLeavesTheFileWhole", true,
     [](PictureSave* t) { return LongChainOnATinyDisk(t, true); }, 0, 1,
     "l0': No space left on device.\n",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("tiny/old.svg"));
       EXPECT_EQ(FolderListing(t->Path("tiny")), (std::vector<std::string>{"filler", "l0", "l1", "old.svg"}));
     }},
    {"RegularFileReachedThroughProcIsRefused", false,
     [](PictureSave* t) {
       heldFile = open(Old(t, "held.svg").c_str(), O_RDONLY | O_CLOEXEC);
       return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(heldFile);
     }, 0, 2, "it is a file reached through /proc, with no folder to be replaced in",
     [](PictureSave* t, const RunOutcome&) {
       close(heldFile);
       ExpectUntouched(t->Path("held.svg"));
       EXPECT_EQ(FolderListing(t->folder_), std::vector<std::string>{"held.svg"});
     }, "the portable save follows /proc's links as any other, to the file's own folder"},
    {"LinkStaysAndItsTargetGetsThePicture", false,
     [](PictureSave* t) {
       Old(t, "real.svg");
       EXPECT_EQ(symlink("real.svg", t->Path("link.svg").c_str()), 0);
       return t->Path("link.svg");
     }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       EXPECT_TRUE(IsLink(t->Path("link.svg")));
       ExpectPictureAt(t->Path("real.svg"));
       EXPECT_EQ(FolderListing(t->folder_), (std::vector<std::string>{"link.svg", "real.svg"}));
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
       EXPECT_EQ(FolderListing(t->folder_), std::vector<std::string>{"null"});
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
     }, kPipeThroughProc},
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
       EXPECT_EQ(FolderListing(t->folder_), std::vector<std::string>{"new.svg"});
     }},
    {"NameOfTheLongestLengthAFolderTakes", false,
     [](PictureSave* t) { return t->Path(std::string(251, 'n') + ".svg"); }, 0, 0, "",
     [](PictureSave* t, const RunOutcome&) {
       ExpectPictureAt(t->Path(std::string(251, 'n') + ".svg"));
       EXPECT_EQ(FolderListing(t->folder_).size(), 1u);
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
    // A missing folder is named, not only said to be missing, whatever follows it.
    {"MissingFolderIsNamed", false,
     [](PictureSave* t) { return t->Path("gone/deeper/tree.svg"); }, 0, 2,
     "gone' does not exist, so there is no folder to save in (No such file or directory).\n",
     [](PictureSave* t, const RunOutcome&) { EXPECT_TRUE(FolderListing(t->folder_).empty()); }},
    {"MissingFolderGivenAsAFolder", false,
     [](PictureSave* t) { return t->Path("gone/"); }, 0, 2,
     "gone' does not exist, so there is no folder to save in (No such file or directory).\n",
     [](PictureSave* t, const RunOutcome&) { EXPECT_TRUE(FolderListing(t->folder_).empty()); }},
    {"AnotherUsersFileInAStickyFolder", true,
     [](PictureSave* t) {
       EXPECT_EQ(chmod(t->folder_.c_str(), 01777), 0);
       const std::string path = Old(t, "roots.svg");
       EXPECT_EQ(chmod(path.c_str(), 0666), 0);
       return path;
     }, kOtherUser, 2, "roots.svg': it is another user's, in a folder where only a file's owner may replace it",
     [](PictureSave* t, const RunOutcome&) {
       ExpectUntouched(t->Path("roots.svg"));
       EXPECT_EQ(FolderListing(t->folder_), std::vector<std::string>{"roots.svg"});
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
       EXPECT_EQ(FolderListing(t->folder_), std::vector<std::string>{"fixed.svg"});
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
       EXPECT_EQ(FolderListing(t->Path("log")), std::vector<std::string>{"tree.svg"});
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
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"fifo"});
}

TEST_F(PictureSave, TheFolderIsNotBlamedForTheProgramsOwnLimitOfOpenFiles) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's runtime opens descriptors of its own";
  // Standard input, output and error, and one more: not enough for the folder
  // and a temporary file beside it.
  const std::string path = Old(this, "tree.svg");
  RunOptions options;
  options.arguments = {"--svg", path};
  options.openFiles = 4;
  const RunOutcome run = RunPiped("8\n8\n", options);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("tree.svg': Too many open files.\n"), std::string::npos) << run.err;
  ExpectUntouched(path);
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"tree.svg"});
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
  const std::string calls = ReadFileBytes(trace);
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

// A run whose standard output the test reads as it comes, with no console,
// and whose standard input it writes when it likes.
struct StartedRun {
  pid_t pid;
  int out;
  int in;
};

StartedRun StartRun(const std::vector<std::string>& arguments, unsigned runAsUser = 0) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {-1, -1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(open("/dev/null", O_WRONLY), 2);
    RunOptions options;
    options.runAsUser = runAsUser;
    ApplyRunLimits(options);
    ExecProgram(arguments);
  }
  close(in[0]);
  close(out[1]);
  return {pid, out[0], in[1]};
}

// Types `input` on the run's standard input and ends it.
void TypeAndEnd(StartedRun* run, const std::string& input) {
  if (write(run->in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "could not type the sizes";
  }
  close(run->in);
  run->in = -1;
}

// Waits for the run to end; returns its exit status, or 128 + the signal that ended it.
int AwaitEnd(StartedRun* run) {
  if (run->in >= 0) close(run->in);
  int status = 0;
  waitpid(run->pid, &status, 0);
  close(run->out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    StartedRun run = StartRun({"--svg", path});
    ASSERT_GT(run.pid, 0);
    TypeAndEnd(&run, "1024 1024\n");
    ASSERT_TRUE(AwaitOutput(run, "Size of tree: 17825724 bytes"));
    kill(run.pid, GetParam());
    if (AwaitEnd(&run) > 128) ++struck;
    EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"tree.svg"})
        << "a temporary was left";
    const std::string left = ReadFileBytes(path);
    EXPECT_TRUE(left == "the picture before" || IsWholePicture(left)) << left.size() << " bytes";
  }
  std::printf("%d of 6 strikes ended the run during its save\n", struck);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// A link planted in a sticky folder while the program waits at its prompt,
// after FILE was checked: the save looks again when it begins.
struct PlantedLinkCase {
  const char* name;
  unsigned linkOwner;
  unsigned runAsUser;
  int status;  // 1: refused, the file untouched; 0: followed
};

void PrintTo(const PlantedLinkCase& c, std::ostream* os) { *os << c.name; }

class LinkPlantedDuringTheRun : public PictureSave,
                                public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(LinkPlantedDuringTheRun, IsFollowedOnlyByTheRuleOfStickyFolders) {
  const PlantedLinkCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string link = PlantStickyLink(this, c.linkOwner, 0);
  ASSERT_EQ(unlink(link.c_str()), 0);  // not there when the run starts
  StartedRun run = StartRun({"--svg", link}, c.runAsUser);
  ASSERT_GT(run.pid, 0);
  if (!AwaitOutput(run, "Enter Grid Width: ")) {
    AwaitEnd(&run);
    GTEST_SKIP() << "the program did not start: another user cannot reach it in this checkout";
  }
  ASSERT_EQ(symlink(Path("protected/config").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
  TypeAndEnd(&run, "8 8\n");
  EXPECT_EQ(AwaitEnd(&run), c.status);
  if (c.status == 0) {
    ExpectPictureAt(Path("protected/config"));
  } else {
    ExpectUntouched(Path("protected/config"));
  }
  EXPECT_TRUE(IsLink(link));
  EXPECT_EQ(FolderListing(Path("sticky")), std::vector<std::string>{"pic.svg"});
}

const PlantedLinkCase kPlantedLinkCases[] = {
    {"AnotherUsersLinkRefusedToRoot", kOtherUser, 0, 1},
    {"AThirdUsersLinkRefusedToAnotherUser", kThirdUser, kOtherUser, 1},
    {"TheUsersOwnLinkFollowed", 0, 0, 0},
    {"TheFolderOwnersLinkFollowedForAnotherUser", 0, kOtherUser, 0},
};

INSTANTIATE_TEST_SUITE_P(Links, LinkPlantedDuringTheRun, ::testing::ValuesIn(kPlantedLinkCases),
                         [](const auto& param) { return std::string(param.param.name); });

// What the file open at `fd` holds now, up to 64 bytes.
std::string HeldContent(int fd) {
  char held[64];
  const ssize_t got = pread(fd, held, sizeof held, 0);
  return std::string(held, got > 0 ? static_cast<std::size_t>(got) : 0);
}

TEST_F(PictureSave, FileSwappedWithAnotherDuringTheSaveIsNeverWrittenInPlace) {
  // A helper swaps FILE with another file again and again (as rename
  // --exchange does) while a run saves to FILE. The picture must arrive as a
  // new file renamed into place: both files that were there keep their whole
  // content, whatever name each has at the end, and nothing else is left.
  const std::string path = Path("tree.svg");
  const std::string other = Path("other.svg");
  std::mutex swapping;  // held by the test while no run saves
  bool running = false;
  bool done = false;
  std::thread swapper([&] {
    for (;;) {
      std::lock_guard<std::mutex> hold(swapping);
      if (done) return;
      if (running) renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
  });
  int writtenInPlace = 0;
  for (int run = 0; run < 100; ++run) {
    unlink(path.c_str());
    WriteWhole(path, "the picture before");
    unlink(other.c_str());
    WriteWhole(other, "the other file");
    const int before = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int otherBefore = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);
    ASSERT_GE(otherBefore, 0);
    {
      std::lock_guard<std::mutex> hold(swapping);
      running = true;
    }
    RunOptions options;
    options.arguments = {"--svg", path};
    const RunOutcome outcome = RunPiped("8\n8\n", options);
    {
      std::lock_guard<std::mutex> hold(swapping);
      running = false;
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    if (HeldContent(before) != "the picture before" ||
        HeldContent(otherBefore) != "the other file") {
      ++writtenInPlace;
    }
    close(before);
    close(otherBefore);
    EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"other.svg", "tree.svg"}));
    for (const std::string& name : {path, other}) {
      const std::string left = ReadFileBytes(name);
      EXPECT_TRUE(left == "the picture before" || left == "the other file" || IsWholePicture(left))
          << name << ": " << left.size() << " bytes";
    }
  }
  {
    std::lock_guard<std::mutex> hold(swapping);
    done = true;
  }
  swapper.join();
  EXPECT_EQ(writtenInPlace, 0) << "runs of 100 that wrote an existing file in place";
}

}  // namespace

namespace {

// FILE that is the program's own standard output, by one name or another, with
// standard output sent somewhere by a shell's redirection.
struct StandardOutputCase {
  const char* name;
  const char* file;         // the --svg FILE, in the scratch folder
  const char* redirection;  // standard output, as the shell sends it
};

void PrintTo(const StandardOutputCase& c, std::ostream* os) { *os << c.name; }

class PictureToStandardOutput : public PictureSave,
                                public ::testing::WithParamInterface<StandardOutputCase> {};

TEST_P(PictureToStandardOutput, FollowsTheReportWithoutReplacingWhatWasThere) {
  const StandardOutputCase& c = GetParam();
  if (std::system("command -v sh >/dev/null") != 0) GTEST_SKIP() << "needs a shell";
  const bool outputIsAPipe = c.redirection[0] == '|';
  if (kPortableSave && outputIsAPipe) GTEST_SKIP() << kPipeThroughProc;
  WriteWhole(Path("out.txt"), "what the log had\n");
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("mystdout").c_str()), 0);
  const std::string command = "cd '" + folder_ + "' && printf '8 8\\n' | " + ProgramCommandLine() +
                              " --svg " + c.file + " " + c.redirection + " 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFileBytes(Path("err.txt"));
  EXPECT_EQ(ReadFileBytes(Path("err.txt")), "");
  const std::string out = ReadFileBytes(Path("out.txt"));
  const bool appended = std::string(c.redirection).find(">>") != std::string::npos;
  EXPECT_EQ(out.rfind(appended ? "what the log had\nEnter Grid Width: " : "Enter Grid Width: ", 0),
            0u)
      << out;
  const std::size_t picture = out.find("Size of tree: 1020 bytes\n<?xml");
  ASSERT_NE(picture, std::string::npos) << out;
  EXPECT_TRUE(IsWholePicture(out.substr(out.find("<?xml")))) << out;
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"err.txt", "mystdout", "out.txt"}));
}

const StandardOutputCase kStandardOutputCases[] = {
    {"DevStdoutToAFile", "/dev/stdout", "> out.txt"},
    {"DevStdoutToALog", "/dev/stdout", ">> out.txt"},
    {"ProcSelfFd1ToALog", "/proc/self/fd/1", ">> out.txt"},
    {"ALinkToProcSelfFd1ToALog", "mystdout", ">> out.txt"},
    {"TheFileStandardOutputIsRedirectedTo", "out.txt", "> out.txt"},
    {"TheLogStandardOutputIsAppendedTo", "out.txt", ">> out.txt"},
    {"DevStdoutToAPipe", "/dev/stdout", "| cat > out.txt"},
    {"ProcSelfFd1ToAPipe", "/proc/self/fd/1", "| cat > out.txt"},
};

INSTANTIATE_TEST_SUITE_P(Names, PictureToStandardOutput, ::testing::ValuesIn(kStandardOutputCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PictureToAConsole, FollowsTheSizeLineOnALineOfItsOwn) {
  if (TestsAWindowsProgram()) GTEST_SKIP() << "POSIX names of standard output";
  PtySession session{};
  PtyOptions options;
  options.arguments = {"--svg", "/dev/stdout"};
  StartEightByEightAtConsole(&session, options);
  PressThroughWaits(&session, 0, 7);
  ASSERT_TRUE(AwaitText(&session, "</svg>\n")) << session.transcript;
  EXPECT_EQ(AwaitExit(&session), 0) << session.transcript;
  EXPECT_NE(session.transcript.find("Size of tree: 1020 bytes\n<?xml"), std::string::npos)
      << session.transcript;
  close(session.master);
}

// Standard output lost during the report while the signal that would end the
// program is ignored: the run stops at the first write that fails, and the
// picture is not saved.
struct LostOutputCase {
  const char* name;
  int ignoredSignal;
  bool pipedOutput;  // standard output is a pipe whose reader leaves; else the terminal hangs up
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

class OutputLostDuringTheReport : public PictureSave,
                                  public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(OutputLostDuringTheReport, SavesNothing) {
  const LostOutputCase& c = GetParam();
  const std::string path = Old(this, "tree.svg");
  PtySession session{};
  PtyOptions options;
  options.arguments = {"--svg", path};
  options.pipeOutput = c.pipedOutput;
  options.ignoredSignals = {c.ignoredSignal};
  StartOnPty(&session, options);
  TypeKeys(&session, "8\r8\r");
  ASSERT_TRUE(AwaitKeyMode(&session, true)) << session.transcript;  // at the report's first wait
  if (c.pipedOutput) {
    close(session.outputPipe);  // the reader leaves
    TypeKeys(&session, "q");
    EXPECT_EQ(AwaitExit(&session), 1) << session.transcript;
    EXPECT_NE(session.transcript.find("Could not write to standard output: Broken pipe.\n"),
              std::string::npos)
        << session.transcript;
    close(session.master);
  } else {
    close(session.master);  // the terminal hangs up
    EXPECT_EQ(AwaitExit(&session), 1);
  }
  ExpectUntouched(path);
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"tree.svg"});
}

const LostOutputCase kLostOutputCases[] = {
    {"ReaderLeavesWithBrokenPipesIgnored", SIGPIPE, true},
    {"TerminalHangsUpWithHangupsIgnored", SIGHUP, false},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputLostDuringTheReport, ::testing::ValuesIn(kLostOutputCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
