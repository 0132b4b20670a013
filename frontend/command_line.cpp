#include "frontend/command_line.h"

#include <cassert>
#include <cstring>
#include <ostream>

#include "frontend/size_rules.h"

namespace {

constexpr const char* kName = "terrain-quadtree";

void PrintUsage(std::ostream& out) {
  out << "Usage: " << kName << " [--help | --version]\n"
      << "\n"
      << "Asks for a terrain grid's width and height in cells (typed, or piped in),\n"
      << "builds the grid as a triangle mesh and a quadtree over it whose leaves are\n"
      << "4 cells wide, shows the tree's root and its four children with their corners,\n"
      << "and prints the tree's size in bytes.\n"
      << "\n"
      << "Sizes:\n"
      << "  width   8, 16, 32, 64, ... up to " << kMaxWidth << " (4 times a power of 2)\n"
      << "  height  0 or a multiple of a quarter of the width, with each of the\n"
      << "          grid's arrays below 4 GiB (for width " << kMaxWidth << ": up to "
      << MaxHeight(kMaxWidth) << ")\n"
      << "Anything else is answered on standard error and asked for again.\n"
      << "\n"
      << "Keys: the report waits for a key after each block, seven in all, read from\n"
      << "the console itself, so the numbers may be piped in. Nothing typed is echoed\n"
      << "and no Enter is needed; Ctrl+C is an ordinary key. Special keys (arrows,\n"
      << "Home, End, Page Up/Down, Insert, Delete, F1-F12) count twice. Without a\n"
      << "console the report prints straight through.\n"
      << "\n"
      << "Options:\n"
      << "  -h, --help   show this text and exit\n"
      << "  --version    show the name and version and exit\n"
      << "\n"
      << "Exit status: 0 after a full run; 1 when input ended before both sizes were\n"
      << "accepted, memory ran out or the output could not be written; 2 for an\n"
      << "unknown argument.\n";
}

}  // namespace

int AnswerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  assert(argc >= 1);
  if (argc == 1) {
    return kRunTheProgram;
  }
  // Every argument must be known; the first then decides.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") != 0 && std::strcmp(argument, "-h") != 0 &&
        std::strcmp(argument, "--version") != 0) {
      err << kName << ": unknown argument '" << argument << "'; see '" << kName << " --help'.\n";
      return 2;
    }
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    out << kName << ' ' << TQ_VERSION << '\n';
  } else {
    PrintUsage(out);
  }
  return 0;
}
