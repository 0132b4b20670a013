#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a run of the built program left behind.
struct RunOutcome {
  std::string out;
  std::string err;
  int status;    // exit status, or 128 + signal number when a signal ended it
  long peakKiB;  // the most memory it held at once
};

// Where the program's standard input comes from and its standard output goes.
enum class StandardInput { kPipe, kClosed, kDirectory, kFile };
enum class StandardOutput { kPipe, kFullDisk, kClosed, kSmallFile };

// Milliseconds on a clock that only goes forward.
long long NowMs();

// True when a sanitizer reported a fault in `err` (a warning is no report).
bool HasSanitizerReport(const std::string& err);

// How a run is made.
struct RunOptions {
  int seconds = 120;  // the test fails when the run takes longer
  // When not 0, caps the memory the child can take: its address space
  // (RLIMIT_AS), or under AddressSanitizer, which needs far more address space
  // for itself, the largest block its allocator hands out.
  unsigned long long memoryLimit = 0;
  std::vector<std::string> arguments;  // the program's command line
  StandardOutput output = StandardOutput::kPipe;
  std::size_t inputRepeats = 1;  // standard input is the input this many times over
  StandardInput input = StandardInput::kPipe;
  unsigned runAsUser = 0;      // when not 0, the user id (and group id) the program runs as
  std::size_t stackKiB = 0;    // when not 0, the stack limit (as set with ulimit -s)
  unsigned openFiles = 0;      // when not 0, the most open descriptors (as set with ulimit -n)
  std::string inputFile = {};  // with StandardInput::kFile: the file standard input reads
};

// In a child process: the user, group, stack limit and open-file limit that
// `options` ask for.
void ApplyRunLimits(const RunOptions& options);

// The most bytes the program may write to a file with StandardOutput::kSmallFile.
constexpr long kSmallFileBytes = 100;

// Runs the program under test in a new session (so it has no controlling
// terminal), with `input` piped to its standard input (unless options.input
// says otherwise), and collects what it writes.
RunOutcome RunPiped(const std::string& input, const RunOptions& options = {});

// In a child process: becomes the program under test (this build's
// terrain-quadtree, or the command the build was configured to test, such as
// the Windows build under wine) with `arguments`.
[[noreturn]] void ExecProgram(const std::vector<std::string>& arguments = {});

// True when the program under test is a Windows program, which ends its lines
// with "\r\n".
bool TestsAWindowsProgram();

// True when the program under test runs under an emulator (wine, qemu), which
// takes memory and signals of its own.
bool TestsAnEmulatedProgram();

// `text` as the program under test writes it: "\n" becomes "\r\n" for a
// Windows program.
std::string AsWritten(const std::string& text);
