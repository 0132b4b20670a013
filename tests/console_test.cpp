// The program at a console: a pseudo-terminal that is its controlling terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/keyboard/posix/terminal_keys.h"
#include "support/expected_report.h"
#include "support/heightmap_files.h"
#include "support/pty_session.h"
#include "support/scratch_folder.h"
#include "support/text.h"

namespace {

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PtyOptions options;
    options.term = Term();
    StartEightByEightAtConsole(&session_, options);
  }
  void TearDown() override {
    if (!exited_) {
      kill(session_.pid, SIGKILL);
      AwaitExit(&session_);
    }
    close(session_.master);
  }
  // The terminal the program is told it is on.
  virtual const char* Term() const { return "xterm"; }
  int Exit() {
    exited_ = true;
    return AwaitExit(&session_);
  }
  // Presses 'q' at each remaining wait, checking that the report stops at each
  // one with exactly what it should show, and that the run then ends normally.
  void FinishWithPlainKeys(int waitsEnded) {
    for (int k = waitsEnded; k < 7; ++k) {
      ASSERT_TRUE(AwaitText(&session_, EightByEightConsoleUpTo(k))) << session_.transcript;
      ASSERT_FALSE(ReadFor(&session_, kSettleMs)) << session_.transcript;
      ASSERT_EQ(session_.transcript, EightByEightConsoleUpTo(k))
          << "expected to stand at wait " << k + 1;
      TypeKeys(&session_, "q");
    }
    EXPECT_EQ(Exit(), 0);
    EXPECT_EQ(session_.transcript, EightByEightConsoleUpTo(7));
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
  const char* term = "xterm";     // TERM
  bool needsDescription = false;  // skipped when the database lacks the terminal
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyAtConsole : public ConsoleRun, public ::testing::WithParamInterface<KeyCase> {
 protected:
  const char* Term() const override { return GetParam().term; }
};

TEST_P(KeyAtConsole, EndsAsManyWaitsAsItGivesCodes) {
  if (GetParam().needsDescription && ReadTerminalKeys(GetParam().term).empty()) {
    GTEST_SKIP() << "no description of " << GetParam().term << " (Debian: ncurses-term)";
  }
  // Each key by itself, once the program has read the one before.
  for (const std::string& key : GetParam().keys) {
    const long reads = ReadCallsOf(session_);
    TypeKeys(&session_, key);
    ASSERT_TRUE(AwaitRead(&session_, reads)) << session_.transcript;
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
    {"ShiftF1OnXterm", {"\x1b[1;2P"}, 2},
    // Keys that only the terminal's own description makes one key of.
    {"ControlHIsLeftOnAnAdm3a", {"\b"}, 2, "adm3a", true},
    {"F1EndingInReturnOnAnHp2621", {"\x1bp\r"}, 2, "hp2621", true},
    {"F1StartingWithControlAOnAWyse50", {"\x01@\r"}, 2, "wy50", true},
    {"HomeAsControlCaretOnAWyse50", {"\x1e", "a"}, 3, "wy50", true},
    {"GrammarForATerminalWithoutDescription", {"\x1b[A", "\b"}, 3, "no-such-terminal"},
    // Alt sent as an Escape before the key, as rxvt-unicode, st and the VTE
    // terminals send it: the key's own codes, as xterm's Alt+Up gives.
    {"AltWithALetter", {"\x1b" "a"}, 1},
    {"AltWithUp", {"\x1b\x1b[A"}, 2},
    {"AltWithEscape", {"\x1b\x1b"}, 1},
    {"AltWithUpAsXtermSendsIt", {"\x1b[1;3A"}, 2},
    // A terminal's reports, left on by an earlier program, are no keys.
    {"FocusReports", {"\x1b[I", "\x1b[O"}, 0},
    {"MouseReports", {"\x1b[M !!", "\x1b[<0;12;5M", "\x1b[<0;12;5m", "\x1b[32;12;5M"}, 0},
    {"PasteMarkersAroundTwoCharacters", {"\x1b[200~", "ab", "\x1b[201~"}, 2},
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
  PtyOptions options;
  options.pipeOutput = true;
  StartOnPty(&session, options);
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

// With --no-wait at a console, the report prints straight through as it does
// without one: no key is pressed, the console shows all that the seven waits
// would have brought on, and the terminal's settings are as they were.
TEST(NoWaitAtConsole, PrintsTheWholeReportWithoutAKeyAndLeavesTheTerminalAlone) {
  PtySession session{};
  PtyOptions options;
  options.arguments = {"--no-wait"};
  StartOnPty(&session, options);
  ASSERT_TRUE(AwaitText(&session, "Enter Grid Width: ")) << session.transcript;
  TypeKeys(&session, "8\r");
  ASSERT_TRUE(AwaitText(&session, "Enter Grid Height: ")) << session.transcript;
  TypeKeys(&session, "8\r");
  EXPECT_EQ(AwaitExit(&session), 0) << session.transcript;
  EXPECT_EQ(session.transcript, EightByEightConsoleUpTo(7));
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.master);
}

TEST(HeightmapAtConsole, EachBlocksHeightsAreShownBeforeItsWait) {
  const ScratchFolder folder("tq-console-map");
  ASSERT_NE(folder.path, "");
  const std::string path = folder.path + "/cone.pgm";
  WriteFileBytes(path, EncodeMap(ConeMap(9, 9), MapFormat::kPgmPlain));
  PtySession session{};
  PtyOptions options;
  options.arguments = {"--heightmap", path};
  StartOnPty(&session, options);
  ASSERT_TRUE(AwaitText(&session, "Heightmap " + path +
                                      ": 9 x 9 samples, heights 0 to 1000 "
                                      "(no void samples).\nEnter Grid Width: "))
      << session.transcript;
  TypeKeys(&session, "8\r");
  ASSERT_TRUE(AwaitText(&session, "Enter Grid Height: ")) << session.transcript;
  TypeKeys(&session, "8\r");
  // The blocks shown at each of the seven waits: one, two, three (twice),
  // four (twice) and five; each stands after its heights.
  const std::size_t blocksShown[7] = {1, 2, 3, 3, 4, 4, 5};
  for (const std::size_t blocks : blocksShown) {
    // Until that block's heights line has come whole (a busy machine may be slow)...
    const auto standsAfterHeights = [&] {
      const std::size_t last = session.transcript.rfind("Heights from ");
      return CountOf(session.transcript, "Heights from ") == blocks &&
             session.transcript.find('\n', last) == session.transcript.size() - 1;
    };
    for (int tries = 0; tries < 100 && !standsAfterHeights(); ++tries) ReadFor(&session, 100);
    ASSERT_TRUE(standsAfterHeights()) << session.transcript;
    // ...and then nothing more until a key is pressed.
    EXPECT_FALSE(ReadFor(&session, kSettleMs)) << session.transcript;
    TypeKeys(&session, "q");
  }
  EXPECT_EQ(AwaitExit(&session), 0);
  EXPECT_NE(session.transcript.find("Size of tree: 1020 bytes"), std::string::npos);
  close(session.master);
}

}  // namespace
