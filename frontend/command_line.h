#pragma once

#include <iosfwd>

// The program's command line: it runs without arguments and answers --help,
// -h and --version.

// What AnswerCommandLine returns when there are no arguments: the run goes on.
constexpr int kRunTheProgram = -1;

// Returns kRunTheProgram when argv holds no arguments. Otherwise answers them
// and returns the exit status: the usage text (--help, -h) or the name and
// version (--version) on `out` and 0; for any other argument a one-line
// message naming it on `err` and 2. Needs argc >= 1.
int AnswerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
