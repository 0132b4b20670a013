/*
 * Drives a program on a pseudo-terminal and gathers what it shows in the session's transcript.
 * StartOnPty must come first, as it fills in the master descriptor and pid that the other calls
 * use. The waiting functions poll a condition against a deadline and call ReadSome between checks,
 * so output keeps draining and the program does not stall on a full terminal. AwaitExit comes last
 * because it reaps the process. The EightByEight functions combine these steps into one scripted
 * console run.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/expected_report.h"
#include "support/process.h"
#include "support/program_under_test.h"

namespace {

// Reads what arrives within `timeoutMs`; returns false when nothing did.
bool ReadSome(PtySession* session, int timeoutMs) {
  pollfd ready{session->master, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(session->master, buffer, sizeof buffer);
  // Sleeping for the timeout keeps callers that loop until a deadline from spinning once reads
  // fail at once.
  if (got <= 0) {
    // The program has closed the terminal; wait out the rest quietly.
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) {
    // Looks back into the transcript rather than the buffer, so a "\r\n" split between two reads
    // is still joined. A '\r' with no '\n' after it stays.
    if (buffer[i] == '\n' && !session->transcript.empty() && session->transcript.back() == '\r') {
      session->transcript.back() = '\n';
    } else {
      session->transcript += buffer[i];
    }
  }
  return true;
}

}  // namespace

std::string ProgramCommandLine() {
  std::string line;
  for (const std::string word : {TQ_PROGRAM_COMMAND}) {
    // Quotes each word so that the shell keeps spaces inside it: the words wine and a b.exe become
    // 'wine' 'a b.exe'.
    line += (line.empty() ? "'" : " '") + word + "'";
  }
  return line;
}

void StartOnPty(PtySession* session, const PtyOptions& options) {
  const bool pipeOutput = options.pipeOutput;
  int output[2] = {-1, -1};
  // The pipe has to exist before the fork for both processes to hold its ends.
  ASSERT_TRUE(!pipeOutput || pipe(output) == 0);
  session->outputPipe = output[0];
  termios settings{};
  cfmakeraw(&settings);
  // A usual interactive terminal: line editing, echo, signal keys, CR to NL.
  settings.c_iflag = ICRNL | IXON | IUTF8 | BRKINT;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  settings.c_cflag = CS8 | CREAD;
  // Control characters are the letter's code less 64: C is 67, so Ctrl-C is 3. Erase is the
  // exception, being DEL, 127.
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VQUIT] = 28;
  settings.c_cc[VERASE] = 127;
  settings.c_cc[VKILL] = 21;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VSTART] = 17;
  settings.c_cc[VSTOP] = 19;
  settings.c_cc[VSUSP] = 26;
  settings.c_cc[VLNEXT] = 22;
  settings.c_cc[VMIN] = 1;
  // Linux keeps the speed in bits of c_cflag, so this must follow the assignment to c_cflag, which
  // would wipe it.
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  winsize size{24, 80, 0, 0};
  session->startSettings = settings;
  session->transcript.clear();
  // The child gets the new terminal as its standard input, output and error and as its controlling
  // terminal, with these settings already in force.
  session->pid = forkpty(&session->master, nullptr, &settings, &size);
  ASSERT_GE(session->pid, 0) << std::strerror(errno);
  if (session->pid == 0) {
    if (pipeOutput) {
      dup2(output[1], 1);
      // If the child kept the read end, closing the test's end would not break the pipe and no
      // SIGPIPE would come.
      close(output[0]);
      close(output[1]);
    } else if (options.fullOutput) {
      dup2(open("/dev/full", O_WRONLY), 1);
    }
    // As at a shell: a closed output pipe ends the program.
    signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across exec. This comes after the reset of SIGPIPE, which
    // RunPiped leaves ignored in the test process, so listing SIGPIPE here still takes effect.
    for (const int number : options.ignoredSignals) signal(number, SIG_IGN);
    // Keeps a program that a signal ends from leaving a core file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("TERM", options.term, 1);
    if (options.terminfo != nullptr) setenv("TERMINFO", options.terminfo, 1);
    if (options.shell != nullptr) {
      // Job control on, no line editing (which would change the terminal's
      // settings at each prompt), no start-up files, a prompt of its own.
      setenv("PS1", "shell> ", 1);
      unsetenv("ENV");
      if (std::strcmp(options.shell, "bash") == 0) {
        execlp("bash", "bash", "--norc", "--noprofile", "--noediting", "-i",
               static_cast<char*>(nullptr));
      } else {
        execlp(options.shell, options.shell, "-i", static_cast<char*>(nullptr));
      }
      // Reached only when the shell could not be started; 127 is the status shells use for a
      // command not found.
      _exit(127);
    }
    // The other limits stay at 0, which ApplyRunLimits takes as not asked for.
    RunOptions limits;
    limits.stackKiB = options.stackKiB;
    ApplyRunLimits(limits);
    ExecProgram(options.arguments);
  }
  // While the parent holds a write end, a reader of outputPipe would not see end of file after the
  // program exits.
  if (pipeOutput) close(output[1]);
}

// Keys pass through the terminal's input settings, so in cooked mode "\r" reaches the program as
// "\n" and is echoed.
void TypeKeys(PtySession* session, const std::string& keys) {
  ASSERT_EQ(write(session->master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Searches the whole transcript, so text shown before the call counts and returns at once, even
// with a timeout of 0.
bool AwaitText(PtySession* session, const std::string& text, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  while (session->transcript.find(text) == std::string::npos) {
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    ReadSome(session, static_cast<int>(left));
  }
  return true;
}

long ReadCallsOf(const PtySession& session) {
  std::ifstream io("/proc/" + std::to_string(session.pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    // For "syscr: 42", substr(6) leaves " 42", and stol skips the space.
    if (line.rfind("syscr:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Take `readsBefore` before typing, or the read being waited for may already be counted. A failed
// count of -1 does not exceed an earlier count, so it ends as a timeout.
bool AwaitRead(PtySession* session, long readsBefore, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  while (ReadCallsOf(*session) <= readsBefore) {
    if (NowMs() > deadline) return false;
    ReadSome(session, 1);
  }
  return true;
}

bool ReadFor(PtySession* session, int ms) {
  const std::size_t before = session->transcript.size();
  const long long deadline = NowMs() + ms;
  // ReadSome returns after the first chunk, so the loop goes on until the full time has passed,
  // whether or not anything came.
  for (long long left = ms; left > 0; left = deadline - NowMs()) {
    ReadSome(session, static_cast<int>(left));
  }
  return session->transcript.size() != before;
}

// Call it once per session: after the process is reaped, its pid no longer refers to it.
int AwaitExit(PtySession* session, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    ReadSome(session, 20);
    const pid_t done = waitpid(session->pid, &status, WNOHANG);
    if (done == session->pid) break;
    if (NowMs() > deadline) {
      ADD_FAILURE() << "the program did not end in time";
      kill(session->pid, SIGKILL);
      // Waits without WNOHANG, since SIGKILL is certain to end the process; the result is then 128
      // + 9 = 137.
      waitpid(session->pid, &status, 0);
      break;
    }
  }
  // Output written just before the end may still be in the terminal, so it is read until 50 ms
  // bring nothing.
  while (ReadSome(session, 50)) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

termios CurrentSettings(const PtySession& session) {
  termios settings{};
  // On Linux the master end reports the settings of the program's side, so the test sees changes
  // the program makes.
  EXPECT_EQ(tcgetattr(session.master, &settings), 0) << std::strerror(errno);
  return settings;
}

// Compares field by field because a termios also holds members left out here, such as the line
// discipline.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool AwaitKeyMode(PtySession* session, bool keyMode, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    // Both flags must be off; a terminal with only echo turned off, as for a password, is not in
    // key mode.
    const bool inKeyMode = (CurrentSettings(*session).c_lflag & (ECHO | ICANON)) == 0;
    if (inKeyMode == keyMode) return true;
    if (NowMs() > deadline) return false;
    ReadSome(session, 20);
  }
}

std::string EightByEightConsoleUpTo(int waitsEnded) {
  // Each typed "\r" is echoed as "\r\n", which ReadSome stores as the "\n" after the 8.
  return "Enter Grid Width: 8\n\nEnter Grid Height: 8\n" + EightByEightUpTo(waitsEnded);
}

void StartEightByEightAtConsole(PtySession* session, const PtyOptions& options) {
  StartOnPty(session, options);
  // Typing before the prompt appears would put the echo ahead of it, and the transcript would not
  // match the expected console.
  ASSERT_TRUE(AwaitText(session, "Enter Grid Width: ")) << session->transcript;
  TypeKeys(session, "8\r");
  ASSERT_TRUE(AwaitText(session, "Enter Grid Height: ")) << session->transcript;
  TypeKeys(session, "8\r");
  ASSERT_TRUE(AwaitText(session, EightByEightConsoleUpTo(0))) << session->transcript;
  // The text can arrive before the program changes the terminal's settings; a key sent in between
  // could be echoed or held for a line end.
  ASSERT_TRUE(AwaitKeyMode(session, true));
}

void PressThroughWaits(PtySession* session, int waitsEnded, int lastWait) {
  // From 0 to 3 this sends three keys, expecting the text up to waits 1, 2 and 3 in turn; equal
  // arguments send none.
  for (int k = waitsEnded; k < lastWait; ++k) {
    TypeKeys(session, "q");
    ASSERT_TRUE(AwaitText(session, EightByEightConsoleUpTo(k + 1))) << session->transcript;
  }
}
