// How the run ends at a console when the world is unkind at the wrong moment:
// the terminal closed during the report of a run that saves a picture,
// SIGCONT arriving as the report ends, a small stack, and a terminal whose
// key strings are longer than a paste's worth of bytes.
#include "frontend/endings/endings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frontend/files/file_save/file_save.h"
#include "frontend/files/file_save/folder_save.h"
#include "frontend/keyboard/posix/terminal_keys.h"
#include "support/process.h"
#include "support/pty_session.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(EndingAtAConsole, SigcontAsTheReportEndsLeavesTheTerminalAsFound) {
  // The last key pressed while SIGCONT comes again and again: however the
  // signals fall as the keyboard closes, the terminal ends as it was found.
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the leak checker stops the program at its exit with SIGSTOP, which a "
                    "SIGCONT still on its way cancels";
  }
  for (int run = 0; run < 10; ++run) {
    PtySession session{};
    StartEightByEightAtConsole(&session);
    PressThroughWaits(&session, 0, 6);
    std::atomic<bool> sending{true};
    const pid_t program = session.pid;
    std::thread storm([&] {
      while (sending) {
        kill(program, SIGCONT);
      }
    });
    TypeKeys(&session, "q");
    // The keyboard has closed once the size line is out: the storm has covered its close.
    EXPECT_TRUE(AwaitText(&session, "Size of tree: 1020 bytes")) << session.transcript;
    sending = false;
    storm.join();
    const int status = AwaitExit(&session);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings))
        << "left in key mode on run " << run;
    close(session.master);
  }
}

TEST(EndingAtAConsole, RunsWholeWithTheStackThatTheSystemsTerminfoToolsRunWith) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's frames are larger";
  PtySession session{};
  PtyOptions options;
  options.stackKiB = 128;  // ulimit -s 128
  StartEightByEightAtConsole(&session, options);
  PressThroughWaits(&session, 0, 7);
  EXPECT_EQ(AwaitExit(&session), 0) << session.transcript;
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.master);
}

TEST(EndingAtAConsole, AKeyStringLongerThanAPastesWorthIsOneKey) {
  if (!CanReadTerminalKeys()) GTEST_SKIP() << "built without the terminfo library";
  if (std::system("command -v tic >/dev/null") != 0) GTEST_SKIP() << "needs tic";
  // A terminal whose F1 sends ESC X and a hundred letters: the grammar alone
  // would read a hundred keys.
  const ScratchFolder scratch("tq-longkey");
  ASSERT_NE(scratch.path, "");
  const char* const folder = scratch.path.c_str();
  const std::string longKey = "\x1bX" + std::string(100, 'a');
  {
    std::ofstream source(std::string(folder) + "/longkey.src");
    source << "longkey|a terminal with a long function key,\n\tkf1=\\EX" << std::string(100, 'a')
           << ",\n";
  }
  const std::string compile = std::string("tic -x -o ") + folder + " " + folder + "/longkey.src";
  ASSERT_EQ(std::system(compile.c_str()), 0);

  PtySession session{};
  PtyOptions options;
  options.term = "longkey";
  options.terminfo = folder;
  StartEightByEightAtConsole(&session, options);
  TypeKeys(&session, longKey);
  // F1 gives two codes: it ends the root's wait and child 0's.
  ASSERT_TRUE(AwaitText(&session, EightByEightConsoleUpTo(2))) << session.transcript;
  ReadFor(&session, 300);
  EXPECT_EQ(session.transcript, EightByEightConsoleUpTo(2));
  PressThroughWaits(&session, 2, 7);
  EXPECT_EQ(AwaitExit(&session), 0);
  close(session.master);
}

TEST(EndingAtAConsole, TerminalClosedDuringTheReportOfARunThatSavesAPicture) {
  if (TestsAWindowsProgram()) GTEST_SKIP() << "a POSIX hangup";
  // The program may outlive its shell: this test takes it in as its own child
  // then. Its shell reaps it when it ends first.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ScratchFolder scratch("tq-hangup");
  ASSERT_NE(scratch.path, "");
  const std::string& folder = scratch.path;
  const std::string picture = folder + "/tree.svg";
  PtySession shell{};
  PtyOptions options;
  options.shell = "bash";
  StartOnPty(&shell, options);
  ASSERT_TRUE(AwaitText(&shell, "shell> ")) << shell.transcript;
  TypeKeys(&shell, ProgramCommandLine() + " --svg " + picture + "\r");
  ASSERT_TRUE(AwaitText(&shell, "Enter Grid Width: ")) << shell.transcript;
  TypeKeys(&shell, "1024\r1024\r");
  ASSERT_TRUE(AwaitText(&shell, "Roots Bounding Volume:")) << shell.transcript;
  ASSERT_TRUE(AwaitKeyMode(&shell, true));
  const pid_t program = tcgetpgrp(shell.master);
  ASSERT_GT(program, 0);

  close(shell.master);  // the terminal window closed
  bool programEnded = false;
  for (int waited = 0; waited < 30000 && !programEnded; waited += 10) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended == program || (kill(program, 0) != 0 && errno == ESRCH)) programEnded = true;
    if (ended <= 0) usleep(10 * 1000);
  }
  EXPECT_TRUE(programEnded);
  waitpid(shell.pid, nullptr, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path(), picture) << "left behind";
  }
}

}  // namespace

namespace {

// In a child of the test: the endings' handlers installed, a folder save of
// `tiles` with a file written, two folders made within and a file open in
// the inner one, and a file save of
// `picture` open beside it; then `signalNumber`, which ends the child.
[[noreturn]] void EndDuringTwoSaves(const std::string& tiles, const std::string& picture,
                                    int signalNumber) {
  InstallEndingHandlers();
  FolderSave folder{};
  FileSave file{};
  std::FILE* stream = nullptr;
  if (BeginFolderSave(tiles.c_str(), &folder).error != 0 ||
      BeginFolderFile(&folder, "tileset.json", &stream).error != 0) {
    _exit(3);
  }
  std::fputs("{}", stream);
  if (FinishFolderFile(&folder).error != 0 || BeginFolderFolder(&folder, "content").error != 0 ||
      BeginFolderFolder(&folder, "content/0").error != 0 ||
      BeginFolderFile(&folder, "content/0/0.glb", &stream).error != 0 ||
      BeginSave(picture.c_str(), &file).error != 0) {
    _exit(4);
  }
  std::fputs("half", stream);
  std::fputs("<svg/>", file.stream);
  std::fflush(nullptr);
  raise(signalNumber);
  _exit(5);  // not reached: the signal ends the child
}

}  // namespace

TEST(EndingDuringASave, RemovesEveryTemporaryKeptTheFolderWithItsFiles) {
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    const ScratchFolder scratch("tq-folder-ending");
    ASSERT_FALSE(scratch.path.empty());
    std::ofstream(scratch.path + "/picture.svg") << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      EndDuringTwoSaves(scratch.path + "/tiles", scratch.path + "/picture.svg", signalNumber);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // The picture as it was, and nothing else: no folder beside, no file in it.
    EXPECT_EQ(FolderListing(scratch.path), std::vector<std::string>{"picture.svg"})
        << strsignal(signalNumber);
    std::ifstream old(scratch.path + "/picture.svg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  }
}
