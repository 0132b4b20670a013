#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_under_test.h"
#include "support/sanitizer.h"

namespace {

// In the child: lets it take no more than `limit` bytes.
void LimitMemory(unsigned long long limit) {
  if (kAddressSanitizer) {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string limited =
        std::string(options != nullptr ? options : "") +
        ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(limit >> 20);
    setenv("ASAN_OPTIONS", limited.c_str(), 1);
  } else {
    // A limit beyond what rlim_t holds (a 32-bit system's) is no limit there.
    const rlim_t bytes = limit > RLIM_INFINITY ? RLIM_INFINITY : static_cast<rlim_t>(limit);
    const rlimit cap{bytes, bytes};
    setrlimit(RLIMIT_AS, &cap);
  }
}

}  // namespace

void ApplyRunLimits(const RunOptions& options) {
  if (options.stackKiB != 0) {
    const rlim_t bytes = static_cast<rlim_t>(options.stackKiB) * 1024;
    const rlimit cap{bytes, bytes};
    setrlimit(RLIMIT_STACK, &cap);
  }
  if (options.openFiles != 0) {
    // Counted from the standard streams: whatever else this process holds
    // (from the test runner) is closed as the program starts.
    for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const rlimit cap{options.openFiles, options.openFiles};
    setrlimit(RLIMIT_NOFILE, &cap);
  }
  if (options.runAsUser != 0) {
    const gid_t none[] = {static_cast<gid_t>(options.runAsUser)};
    if (setgroups(1, none) != 0 || setgid(options.runAsUser) != 0 ||
        setuid(options.runAsUser) != 0) {
      _exit(126);
    }
  }
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

bool HasSanitizerReport(const std::string& err) {
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    if (err.find(report) != std::string::npos) return true;
  }
  return false;
}

void ExecProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TQ_PROGRAM_COMMAND};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

bool TestsAWindowsProgram() {
  const std::string program = std::vector<std::string>{TQ_PROGRAM_COMMAND}.back();
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

bool TestsAnEmulatedProgram() { return std::vector<std::string>{TQ_PROGRAM_COMMAND}.size() > 1; }

std::string AsWritten(const std::string& text) {
  if (!TestsAWindowsProgram()) return text;
  std::string written;
  for (const char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

namespace {

// In the child: standard input, output and error as `options` ask, the input
// and error from the pipes `in` and `err`, the output to `out` when piped.
void ConnectStandardStreams(const RunOptions& options, const int in[2], const int out[2],
                            const int err[2]) {
  if (options.input == StandardInput::kPipe) {
    dup2(in[0], 0);
  } else if (options.input == StandardInput::kDirectory) {
    dup2(open("/", O_RDONLY | O_DIRECTORY), 0);
  } else if (options.input == StandardInput::kFile) {
    dup2(open(options.inputFile.c_str(), O_RDONLY), 0);
  } else {
    close(0);
  }
  if (options.output == StandardOutput::kPipe) {
    dup2(out[1], 1);
  } else if (options.output == StandardOutput::kFullDisk) {
    dup2(open("/dev/full", O_WRONLY), 1);
  } else if (options.output == StandardOutput::kSmallFile) {
    // A file-size limit, as set with ulimit -f.
    char name[] = "/tmp/tq-output-XXXXXX";
    const int file = mkstemp(name);
    unlink(name);
    dup2(file, 1);
    const rlimit cap{kSmallFileBytes, kSmallFileBytes};
    setrlimit(RLIMIT_FSIZE, &cap);
  } else {
    close(1);
  }
  dup2(err[1], 2);
}

// The parent's ends of a run's pipes: the input written to it, its output and
// error read from it; -1 once closed.
struct RunPipes {
  int in;
  int out;
  int err;
};

// Feeds `repeats` copies of `input` to the run and collects what it writes
// until it closes its output and error, or kills it when `seconds` pass first.
// Closes every pipe.
void ExchangeWithRun(pid_t pid, const std::string& input, std::size_t repeats, int seconds,
                     RunPipes pipes, RunOutcome* outcome) {
  // `written` counts bytes of the whole input, `repeats` copies of `input`.
  const std::size_t total = input.size() * repeats;
  std::size_t written = 0;
  if (total == 0) {
    close(pipes.in);
    pipes.in = -1;
  }
  const long long deadline = NowMs() + seconds * 1000LL;
  while (pipes.out >= 0 || pipes.err >= 0) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      ADD_FAILURE() << "the program did not finish within " << seconds << " s";
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{pipes.out, POLLIN, 0}, {pipes.err, POLLIN, 0}, {pipes.in, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) {
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = i == 0 ? pipes.out : pipes.err;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome->out : outcome->err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fd);
        fd = -1;
      }
    }
    if (pipes.in >= 0 && fds[2].revents != 0) {
      const std::size_t at = written % input.size();
      const ssize_t n = write(pipes.in, input.data() + at, input.size() - at);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == total) {
        close(pipes.in);
        pipes.in = -1;
      }
    }
  }
  for (const int fd : {pipes.in, pipes.out, pipes.err}) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace

RunOutcome RunPiped(const std::string& input, const RunOptions& options) {
  // The program may end before it has read all of its input.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {"", "", -1, 0};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (options.memoryLimit != 0) {
      LimitMemory(options.memoryLimit);
    }
    ApplyRunLimits(options);
    ConnectStandardStreams(options, in, out, err);
    ExecProgram(options.arguments);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.output != StandardOutput::kPipe) {
    close(out[0]);
    out[0] = -1;
  }
  RunOutcome outcome{"", "", -1, 0};
  ExchangeWithRun(pid, input, options.inputRepeats, options.seconds,
                  RunPipes{in[1], out[0], err[0]}, &outcome);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome.peakKiB = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}
