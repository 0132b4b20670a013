#pragma once

#include <string>
#include <vector>

// What a run of the built program left behind.
struct RunOutcome {
  std::string out;
  std::string err;
  int status;  // exit status, or 128 + signal number when a signal ended it
};

// True when a sanitizer reported a fault in `err` (a warning is no report).
bool HasSanitizerReport(const std::string& err);

// Runs the program under test in a new session (so it has no controlling
// terminal), with `input` piped to its standard input, and collects its two
// output streams. Fails the calling test when the run takes over `seconds`.
// `memoryLimit`, when not 0, caps the memory the child can take: its address
// space (RLIMIT_AS), or under AddressSanitizer, which needs far more address
// space for itself, the largest block its allocator hands out.
// `arguments` are passed on its command line.
RunOutcome RunPiped(const std::string& input, int seconds = 120, unsigned long long memoryLimit = 0,
                    const std::vector<std::string>& arguments = {});

// In a child process: becomes the program under test (this build's
// terrain-quadtree, or the command the build was configured to test, such as
// the Windows build under wine) with `arguments`.
[[noreturn]] void ExecProgram(const std::vector<std::string>& arguments = {});

// True when the program under test is a Windows program, which ends its lines
// with "\r\n".
bool TestsAWindowsProgram();

// `text` as the program under test writes it: "\n" becomes "\r\n" for a
// Windows program.
std::string AsWritten(const std::string& text);
