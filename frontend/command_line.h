#pragma once

#include <iosfwd>
#include <optional>

// The program's command line: it runs without arguments or with --svg FILE,
// and answers --help, -h and --version.

// What the run is asked for beyond its dialogue.
struct RunRequest {
  const char* picturePath;  // --svg FILE: where to save the picture, or null
};

// Returns nothing, with `request` filled, when argv holds no arguments or only
// --svg FILE (also --svg=FILE) and FILE can be written: the run goes on.
// Otherwise answers them and returns the exit status to end with: the usage
// text (--help, -h) or the name and version (--version) on `out` and 0, the first of them deciding;
// for any other argument, --svg without a file name, or a FILE that cannot be written, a one-line
// message on `err` and 2. Needs argc >= 1.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request);
