#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

#include "frontend/run/run_program.h"

// The program's command line: it runs without arguments, with --svg FILE
// (and --svg-node ID), with --heightmap FILE (and --height-scale S), with
// --camera X,Y,Z (and --look-at X,Y,Z, --fov DEG, --viewport WxH,
// --view-distance D), with --nodes FILE, with --no-wait, or any of them
// together, and answers --help, -h and --version.

// Returns nothing, with `request` filled, when argv holds no arguments or only
// --svg FILE (also --svg=FILE), with --svg-node ID or without, and FILE can be
// written, and --heightmap FILE, with --height-scale S or without, and
// --camera X,Y,Z, with the camera's other options or without: the run goes
// on. An ID beyond the tree is the run's to refuse, once the tree's size is
// known; the heightmap is the run's to read. The camera's numbers are decimal
// (as the sizes are typed, with no white space), 64 characters at most each,
// from -1e9 to 1e9.
// Otherwise answers them and returns the exit status to end with: the usage
// text (--help, -h) or the name and version (--version) on `out` and 0, the first of them deciding;
// for any other argument, --svg or --heightmap without a file name, --svg-node without a whole
// number or without --svg, --height-scale without a number greater than 0 or
// without --heightmap, --camera or --look-at without a point X,Y,Z, --look-at
// at the camera's own point, --fov without a number more than 0 and less than
// 180, --viewport without WxH of whole numbers 1 to 65535, --view-distance
// without a number greater than 0, any of these four without --camera, or a
// picture FILE or node table FILE that cannot be written or is the run's own
// standard input, a one-line message on `err` and 2.
// Needs argc >= 1.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request);
