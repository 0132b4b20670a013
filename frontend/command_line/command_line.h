#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

#include "frontend/run/run_program.h"

// The program's command line. Its options (each one's name, argument, the
// option it needs and its lines in the usage) are one table, kOptionTable in
// command_line.cpp, from which both the parsing below and --help are made;
// the manual page (doc/terrain-quadtree.1.in) says the same in its own words.

// Returns nothing, with `request` filled, when every argument is an option of
// the table with a value it accepts (an option given more than once takes its
// last value), each option given comes with the one it needs (--svg-node with
// --svg, --height-scale with --heightmap, the camera's others with --camera),
// --look-at is not the camera's own point, and every file to save (--svg,
// --nodes) can be written, is not the run's standard input, and differs from
// the others: the run goes on. A node id beyond the tree of the sizes typed is
// the run's to refuse, and the heightmap the run's to read.
// Otherwise answers them and returns the exit status to end with: the usage
// text (--help, -h) or the name and version (--version) on `out` and 0, the
// first of them deciding; for anything refused, a one-line message on `err`
// and 2.
// Needs argc >= 1.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request);
