// The program at a console: a pseudo-terminal that is its controlling terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/expected_report.h"
#include "support/pty_session.h"

namespace {

// Long enough for a key to be read and its effect shown, and for a lone ESC to
// be told from the start of an escape sequence.
constexpr int kSettleMs = 300;

// The console up to the report: the prompts with the typed numbers echoed.
const std::string kDialogue = "Enter Grid Width: 8\n\nEnter Grid Height: 8\n";

std::string ConsoleUpTo(int waitsEnded) { return kDialogue + EightByEightUpTo(waitsEnded); }

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    StartOnPty(&session_);
    ASSERT_TRUE(AwaitText(&session_, "Enter Grid Width: ")) << session_.transcript;
    TypeKeys(&session_, "8\r");
    ASSERT_TRUE(AwaitText(&session_, "Enter Grid Height: ")) << session_.transcript;
    TypeKeys(&session_, "8\r");
    ASSERT_TRUE(AwaitText(&session_, ConsoleUpTo(0))) << session_.transcript;
  }
  void TearDown() override {
    if (!exited_) {
      kill(session_.pid, SIGKILL);
      AwaitExit(&session_);
    }
    close(session_.master);
  }
  int Exit() {
    exited_ = true;
    return AwaitExit(&session_);
  }
  // Presses 'q' at each remaining wait, checking that the report stops at each
  // one with exactly what it should show, and that the run then ends normally.
  void FinishWithPlainKeys(int waitsEnded) {
    for (int k = waitsEnded; k < 7; ++k) {
      ASSERT_TRUE(AwaitText(&session_, ConsoleUpTo(k))) << session_.transcript;
      ASSERT_FALSE(ReadFor(&session_, kSettleMs)) << session_.transcript;
      ASSERT_EQ(session_.transcript, ConsoleUpTo(k)) << "expected to stand at wait " << k + 1;
      TypeKeys(&session_, "q");
    }
    EXPECT_EQ(Exit(), 0);
    EXPECT_EQ(session_.transcript, ConsoleUpTo(7));
    EXPECT_TRUE(SameSettings(CurrentSettings(session_), session_.startSettings));
  }

  PtySession session_{};
  bool exited_ = false;
};

TEST_F(ConsoleRun, ShowsTheWholeReportKeyByKeyWithoutEchoAndRestoresTheTerminal) {
  const termios duringReport = CurrentSettings(session_);
  EXPECT_EQ(duringReport.c_lflag & (ECHO | ICANON | ISIG), 0u);
  FinishWithPlainKeys(0);
}

struct KeyCase {
  const char* name;
  std::vector<std::string> keys;  // typed one at a time, each at its own wait
  int waitsEnded;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyAtConsole : public ConsoleRun, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyAtConsole, EndsAsManyWaitsAsItGivesCodes) {
  for (const std::string& key : GetParam().keys) {
    TypeKeys(&session_, key);
    ReadFor(&session_, kSettleMs);
  }
  FinishWithPlainKeys(GetParam().waitsEnded);
}

// clang-format off
const KeyCase kKeyCases[] = {
    {"PlainKey", {"a"}, 1},
    {"Enter", {"\r"}, 1},
    {"CtrlCIsAnOrdinaryKey", {"\x03"}, 1},
    {"OtherControlKeys", {"\x1a", "\x1c", "\x13", "\x11", "\x16"}, 5},
    {"TwoByteCharacter", {"\xc3\xa9"}, 1},
    {"EscapeAlone", {"\x1b"}, 1},
    {"ArrowAtTheRootsWait", {"\x1b[A"}, 2},
    {"ArrowAtChildZerosWait", {"a", "\x1b[D"}, 3},
    {"ArrowAtChildOnesFirstWait", {"a", "a", "\x1bOB"}, 4},
    {"HomeDeleteF5", {"\x1b[H", "\x1b[3~", "\x1b[15~"}, 6},
    {"LinuxConsoleF1AndModifiedArrow", {"\x1b[[A", "\x1b[1;5C"}, 4},
    {"UnknownSequenceIsOneSpecialKey", {"\x1b[99~"}, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, KeyAtConsole, ::testing::ValuesIn(kKeyCases),
                         [](const auto& param) { return std::string(param.param.name); });

class SignalDuringWait : public ConsoleRun, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringWait, RestoresTheTerminalThenEndsBySignal) {
  ASSERT_FALSE(SameSettings(CurrentSettings(session_), session_.startSettings));
  kill(session_.pid, GetParam());
  EXPECT_EQ(Exit(), 128 + GetParam());
  EXPECT_TRUE(SameSettings(CurrentSettings(session_), session_.startSettings));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWait,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

TEST(ConsoleWithPipedOutput, RestoresTheTerminalWhenTheReaderGoesAway) {
  // As in `terrain-quadtree | head -5` at a console: the report's next block
  // meets a closed pipe, and SIGPIPE ends the program mid-report.
  PtySession session{};
  StartOnPty(&session, true);
  TypeKeys(&session, "8\r8\r");
  std::string shown;
  while (shown.find(EightByEightUpTo(0)) == std::string::npos) {
    char buffer[512];
    const ssize_t got = read(session.outputPipe, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << shown;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_FALSE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.outputPipe);
  TypeKeys(&session, "q");
  EXPECT_EQ(AwaitExit(&session), 128 + SIGPIPE);
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.master);
}

}  // namespace
