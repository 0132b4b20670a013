#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

#include "frontend/run/run_program.h"

// The program's command line: it runs without arguments, with --svg FILE
// (and --svg-node ID), with --heightmap FILE (and --height-scale S), or both,
// and answers --help, -h and --version.

// Returns nothing, with `request` filled, when argv holds no arguments or only
// --svg FILE (also --svg=FILE), with --svg-node ID or without, and FILE can be
// written, and --heightmap FILE, with --height-scale S or without: the run goes
// on. An ID beyond the tree is the run's to refuse, once the tree's size is
// known; the heightmap is the run's to read.
// Otherwise answers them and returns the exit status to end with: the usage
// text (--help, -h) or the name and version (--version) on `out` and 0, the first of them deciding;
// for any other argument, --svg or --heightmap without a file name, --svg-node without a whole
// number or without --svg, --height-scale without a number greater than 0 or
// without --heightmap, or a picture FILE that cannot be written, a one-line
// message on `err` and 2. Needs argc >= 1.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request);
