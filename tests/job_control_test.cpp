// The program at a console when the world around it is unkind: shells moving
// it between foreground and background, every signal the system has, a
// terminal description that cannot be read, a paste beyond the report, and a
// standard output that takes nothing. In every case the terminal ends as it was
// found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/keyboard/posix/terminal_keys.h"
#include "support/expected_report.h"
#include "support/process.h"
#include "support/pty_session.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"
#include "support/shell_session.h"

namespace {

// The report's text after its first block: what keys bring on.
std::string ReportAfterFirstBlock(int waitsEnded) {
  return EightByEightUpTo(waitsEnded).substr(EightByEightUpTo(0).size());
}

class AtAShell : public ::testing::TestWithParam<const char*> {};

TEST_P(AtAShell, StartedInTheBackgroundAndBroughtToTheForegroundWaitsForEveryKey) {
  ShellSession shell(GetParam());
  shell.Run("printf '8\\n8\\n' | " + ProgramCommandLine() + " &");
  // In the background the program stops at its first wait, the terminal untouched.
  ASSERT_TRUE(AwaitText(&shell.session(), EightByEightUpTo(0))) << shell.session().transcript;
  shell.ExpectTerminalLeftToTheShell();
  shell.BringToForeground();
  shell.FinishReport(0);
}

TEST_P(AtAShell, StoppedContinuedInTheBackgroundAndBroughtBackTakesSingleKeys) {
  ShellSession shell(GetParam());
  const pid_t program = shell.StartReport();
  ASSERT_GT(program, 0);

  shell.StopFromOutside(program);

  // Continued in the background, it leaves the terminal to the shell.
  shell.Run("bg");
  ASSERT_TRUE(AwaitText(&shell.session(), "shell> ")) << shell.session().transcript;
  shell.ExpectTerminalLeftToTheShell();

  // Brought back: single keys, unechoed, one wait each.
  shell.BringToForeground();
  shell.FinishReport(0);
}

// What /proc shows of the process `pid`: whether it is stopped, and how many
// times its first thread has given up the processor (each sleep and each stop
// counts). A process of several threads (the program under an emulator) is
// stopped only when every thread is: until then its shell has not been told,
// and would take it for running.
struct ProcessState {
  bool stopped;
  long switches;
};

bool ThreadStopped(const std::string& statusPath) {
  std::ifstream status(statusPath);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0) return line.find("T (stopped)") != std::string::npos;
  }
  return false;
}

ProcessState StateOf(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  ProcessState state{true, 0};
  std::ifstream status(process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) state.switches = std::stol(line.substr(24));
  }
  bool anyThread = false;
  for (const auto& thread : std::filesystem::directory_iterator(process + "/task")) {
    anyThread = true;
    state.stopped = state.stopped && ThreadStopped(thread.path().string() + "/status");
  }
  state.stopped = state.stopped && anyThread;
  return state;
}

// Waits until the stopped process `pid`, once continued, has run and stopped
// again; false if it does not in time.
bool AwaitStoppedAgain(pid_t pid, long switchesWhenStopped) {
  const long long deadline = NowMs() + 10000;
  for (;;) {
    const ProcessState state = StateOf(pid);
    if (state.stopped && state.switches > switchesWhenStopped) return true;
    if (NowMs() > deadline) return false;
    usleep(1000);
  }
}

// The terminal as a shell with line editing keeps it at its prompt: unlike the
// settings the program found, it does not echo.
termios ShellsOwnSettings(const ShellSession& shell) {
  termios settings = shell.settings();
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  return settings;
}

TEST_P(AtAShell, StoppedUncatchablyAndBroughtBackTakesSingleKeysAgain) {
  ShellSession shell(GetParam());
  PtySession& session = shell.session();
  const pid_t program = shell.StartReport();
  ASSERT_GT(program, 0);
  session.transcript.clear();
  ASSERT_EQ(kill(-program, SIGSTOP), 0);
  ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;
  // No handler saw the stop; the shell puts its own settings back, as one with
  // line editing does.
  ASSERT_EQ(tcsetattr(session.master, TCSANOW, &shell.settings()), 0);
  // Brought back: the wait finds the terminal out of key mode and sets it again.
  shell.BringToForeground();
  shell.FinishReport(0);
}

TEST_P(AtAShell, StoppedAndContinuedInTheBackgroundLeavesTheShellsTerminalAndTypedLine) {
  ShellSession shell(GetParam());
  PtySession& session = shell.session();
  const pid_t program = shell.StartReport();
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(-program, SIGSTOP), 0);
  ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;
  const termios shellsOwn = ShellsOwnSettings(shell);
  ASSERT_EQ(tcsetattr(session.master, TCSANOW, &shellsOwn), 0);
  // A line typed ahead at the shell's prompt, not yet ended.
  TypeKeys(&session, "echo TYPED-AHEAD");

  // Continued while the shell has the terminal: the wait reads, the system
  // stops the program again (SIGTTIN), and its handler must leave the terminal be.
  const long switches = StateOf(program).switches;
  ASSERT_EQ(kill(-program, SIGCONT), 0);
  ASSERT_TRUE(AwaitStoppedAgain(program, switches));
  EXPECT_TRUE(SameSettings(CurrentSettings(session), shellsOwn)) << "the shell's settings changed";
  session.transcript.clear();
  TypeKeys(&session, "\r");
  EXPECT_TRUE(AwaitText(&session, "TYPED-AHEAD\n"))
      << "the typed line was discarded: " << session.transcript;
  ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;

  ASSERT_EQ(tcsetattr(session.master, TCSANOW, &shell.settings()), 0);
  shell.BringToForeground();
  shell.FinishReport(0);
}

TEST_P(AtAShell, KeysPastedBeyondTheReportNeverReachTheShell) {
  ShellSession shell(GetParam());
  ASSERT_GT(shell.StartReport(), 0);
  for (int k = 0; k < 6; ++k) {
    TypeKeys(&shell.session(), "q");
    ASSERT_TRUE(AwaitText(&shell.session(), ReportAfterFirstBlock(k + 1)));
  }
  // The last key, and 10 KB more holding a command line, in one paste.
  std::string paste = "q";
  while (paste.size() < 10 * 1024) paste += "echo PASTED-INTO-THE-SHELL\r";
  shell.session().transcript.clear();
  TypeKeys(&shell.session(), paste);
  ASSERT_TRUE(AwaitText(&shell.session(), "Size of tree: 1020 bytes"))
      << shell.session().transcript;
  ASSERT_TRUE(AwaitText(&shell.session(), "shell> ")) << shell.session().transcript;
  ReadFor(&shell.session(), 500);
  EXPECT_EQ(shell.session().transcript.find("PASTED"), std::string::npos)
      << shell.session().transcript;
  EXPECT_TRUE(SameSettings(CurrentSettings(shell.session()), shell.settings()));
}

INSTANTIATE_TEST_SUITE_P(Shells, AtAShell, ::testing::Values("bash", "dash"),
                         [](const auto& param) { return std::string(param.param); });

// What a signal's default action does to a process, found by sending it to a
// child that waits for signals in a process group of its own: ends it, stops
// it, or nothing. A second signal follows it, SIGXFSZ, whose default ends a
// process with a core dump: a signal whose default is nothing is dropped as it
// is sent, so that the second ends the child. One that ends the child without
// a core dump does so as it is sent. One that stops it, or ends it with a core
// dump, waits to be taken, as the second does, and the lower-numbered (or a
// fault's) is taken first: the stop signals' and every core-dump signal's but
// SIGSYS, a fault's. A second signal that ended the child without a core dump
// would end it at once, before a pending core-dump signal is taken. The test
// waits for the child's change of state itself. (SIGXFSZ itself is not asked:
// the program ignores it.)
enum class DefaultAction { kEnds, kStops, kNothing };

DefaultAction DefaultActionOf(int number) {
  int ready[2];
  if (pipe(ready) != 0) return DefaultAction::kNothing;
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int n = 1; n < NSIG; ++n) signal(n, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    close(ready[1]);  // ready for the signal
    for (;;) pause();
  }
  close(ready[1]);
  char none;
  while (read(ready[0], &none, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  kill(child, number);
  kill(child, SIGXFSZ);
  int status = 0;
  DefaultAction action = DefaultAction::kNothing;
  // The deadline only guards against a child that never changes.
  for (int waitedMs = 0; waitedMs < 30000; waitedMs += 1) {
    if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
      action = WIFSTOPPED(status)                                  ? DefaultAction::kStops
               : WIFSIGNALED(status) && WTERMSIG(status) == number ? DefaultAction::kEnds
                                                                   : DefaultAction::kNothing;
      break;
    }
    usleep(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return action;
}

std::string SignalName(int number) {
  if (number >= SIGRTMIN && number <= SIGRTMAX) return "RTMIN_" + std::to_string(number - SIGRTMIN);
  const char* name = sigabbrev_np(number);
  return name != nullptr ? name : "SIGNAL_" + std::to_string(number);
}

// Every signal this system has, but those that no program can catch (KILL,
// STOP) and those the C library keeps for itself.
std::vector<int> EverySignal() {
  std::vector<int> numbers;
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (number != SIGKILL && number != SIGSTOP && sigaction(number, nullptr, &action) == 0) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

TEST(ConsoleAtAShell, StoppedDuringAWaitAndBroughtBackTheWaitTakesOneUnechoedKey) {
  ShellSession shell("bash");
  const pid_t program = shell.StartReport();
  ASSERT_GT(program, 0);
  // Stopped from outside, as by kill -TSTP from another terminal: the shell
  // says so and takes the terminal back as the program found it.
  shell.StopFromOutside(program);
  EXPECT_NE(shell.session().transcript.find("Stopped"), std::string::npos)
      << shell.session().transcript;

  // Brought back with fg: one key, without Enter and unechoed, ends the wait.
  // What the shell showed on fg came before key mode, so before the piece;
  // an echo would stand right before it.
  shell.BringToForeground();
  TypeKeys(&shell.session(), "q");
  ASSERT_TRUE(AwaitText(&shell.session(), kEightByEightPieces[1])) << shell.session().transcript;
  const std::string& shown = shell.session().transcript;
  EXPECT_EQ(shown.substr(shown.size() - std::string(kEightByEightPieces[1]).size()),
            kEightByEightPieces[1]);
  EXPECT_EQ(shown.find(std::string("q") + kEightByEightPieces[1]), std::string::npos) << shown;

  // The rest of the report, and the shell's terminal as it was.
  shell.FinishReport(1);
}

// The program run by a shell that keeps no terminal settings of its own (dash),
// standing at the report's first wait, when a signal comes from outside. It
// must do what the signal's default action does (end, stop, or nothing), with
// the terminal put back first; file-size signals it ignores, as it turns them
// into write errors.
class SignalAtAWait : public ::testing::TestWithParam<int> {};

TEST_P(SignalAtAWait, PutsTheTerminalBackBeforeItEndsOrStops) {
  ShellSession shell("dash");
  PtySession& session = shell.session();
  const pid_t program = shell.StartReport();
  ASSERT_GT(program, 0);

  const int number = GetParam();
  if (TestsAnEmulatedProgram() && (number == SIGRTMIN || number == SIGRTMIN + 1)) {
    GTEST_SKIP() << "the emulator keeps the first real-time signals for itself";
  }
  const DefaultAction action =
      number == SIGXFSZ ? DefaultAction::kNothing : DefaultActionOf(number);
  session.transcript.clear();
  ASSERT_EQ(kill(-program, number), 0);
  switch (action) {
    case DefaultAction::kEnds:
      ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;
      EXPECT_TRUE(SameSettings(CurrentSettings(session), shell.settings()));
      shell.Run("echo status=$?");
      // Under AddressSanitizer, its own handler reports a fault signal and exits.
      ASSERT_TRUE(AwaitText(&session, kAddressSanitizer
                                          ? "status="
                                          : "status=" + std::to_string(128 + number) + "\n"))
          << session.transcript;
      ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;
      EXPECT_EQ(session.transcript.find("status=0\n"), std::string::npos) << session.transcript;
      break;
    case DefaultAction::kStops:
      ASSERT_TRUE(AwaitText(&session, "shell> ")) << session.transcript;
      EXPECT_TRUE(SameSettings(CurrentSettings(session), shell.settings()));
      // Brought back: single keys again.
      shell.BringToForeground();
      shell.FinishReport(0);
      break;
    case DefaultAction::kNothing:
      // The probe: the next key, which the program reads only once the signal
      // has been taken, ends the wait unechoed and the report goes on.
      EXPECT_TRUE(AwaitKeyMode(&session, true, 0)) << "the wait left key mode";
      shell.FinishReport(0);
      break;
  }
  EXPECT_TRUE(SameSettings(CurrentSettings(session), shell.settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtAWait, ::testing::ValuesIn(EverySignal()),
                         [](const auto& param) { return SignalName(param.param); });

TEST(UnreadableTerminalDescription, LeavesTheTerminalAsItWasWhileTheProgramWaitsForIt) {
  if (!CanReadTerminalKeys()) GTEST_SKIP() << "built without the terminfo library";
  // A description that blocks whoever opens it: a FIFO with no writer.
  const ScratchFolder scratch("tq-terminfo");
  ASSERT_NE(scratch.path, "");
  const char* const folder = scratch.path.c_str();
  const std::string letter = scratch.path + "/x";
  const std::string description = letter + "/xterm-blocking";
  ASSERT_EQ(mkdir(letter.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(description.c_str(), 0600), 0);

  PtySession session{};
  PtyOptions options;
  options.term = "xterm-blocking";
  options.terminfo = folder;
  StartOnPty(&session, options);
  ASSERT_TRUE(AwaitText(&session, "Enter Grid Width: ")) << session.transcript;
  TypeKeys(&session, "8\r8\r");
  ASSERT_TRUE(AwaitText(&session, "Enter Grid Height: ")) << session.transcript;
  ReadFor(&session, kSettleMs);
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  // Ctrl+C is still the terminal's own: it ends the program.
  TypeKeys(&session, "\x03");
  EXPECT_EQ(AwaitExit(&session), 128 + SIGINT);
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.master);
}

TEST(FullOutputAtAConsole, StopsAtTheFirstPromptBeforeAnythingIsAsked) {
  PtySession session{};
  PtyOptions options;
  options.fullOutput = true;
  StartOnPty(&session, options);
  // Nothing is typed: the program must not wait for it.
  ASSERT_TRUE(AwaitText(&session, "Could not write to standard output: No space left on device.\n"))
      << session.transcript;
  EXPECT_EQ(AwaitExit(&session), 1);
  EXPECT_TRUE(SameSettings(CurrentSettings(session), session.startSettings));
  close(session.master);
}

}  // namespace
