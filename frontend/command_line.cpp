/*
 * Turns the arguments into either an exit status to end with or a filled request for the run to go
 * on with. AnswerCommandLine walks argv once from left to right, and the first malformed argument
 * ends it with 2. A request for help or the version is only noted during the walk and answered
 * after it, and the picture file is checked last. The request keeps a pointer into argv rather
 * than a copy, so argv must outlive it.
 */
#include "frontend/command_line.h"

#include <cassert>
#include <cstring>
#include <ostream>

#include "frontend/picture_file.h"
#include "frontend/quoted_text.h"
#include "quadtree/tree_size.h"
#include "version.h"

namespace {

constexpr const char* kName = kProgramName;

// The size limits are written from kMaxWidth and MaxHeight, so they follow those constants, while
// the exit statuses are plain text to keep in step with the returns in AnswerCommandLine.
void PrintUsage(std::ostream& out) {
  out << "Usage: " << kName << " [--svg FILE] | -h | --help | --version\n"
      << "\n"
      << "Asks for a terrain grid's width and height in cells (typed, or piped in),\n"
      << "builds the grid as a triangle mesh and a quadtree over it whose leaves are\n"
      << "4 cells wide, shows the tree's root and its four children with their corners,\n"
      << "and prints the tree's size in bytes.\n"
      << "\n"
      << "Sizes:\n"
      << "  width   8, 16, 32, 64, ... up to " << kMaxWidth << " (each twice the one before)\n"
      << "  height  0 or a multiple of a quarter of the width, with each of the\n"
      << "          grid's arrays below 4 GiB (for width " << kMaxWidth << ": up to "
      << MaxHeight(kMaxWidth) << ")\n"
      << "Anything else is answered on standard error and asked for again.\n"
      << "\n"
      << "Keys: the report waits for a key after each block, seven in all (Child 1\n"
      << "and Child 2 wait for two each), read from the console itself, so the\n"
      << "numbers may be piped in. Nothing typed is echoed and no Enter is needed;\n"
      << "Ctrl+C is an ordinary key. Special keys (arrows, Home, End, Page Up/Down,\n"
      << "Insert, Delete, F1-F12) count twice. Without a console the report prints\n"
      << "straight through.\n"
      << "\n"
      << "Options:\n"
      << "  --svg FILE   after the run, save a picture of the grid and its quadtree\n"
      << "               to FILE (SVG, for a browser or image viewer); FILE is\n"
      << "               checked before anything is asked\n"
      << "  -h, --help   show this text and exit\n"
      << "  --version    show the name and version and exit\n"
      << "\n"
      << "Exit status: 0 after a full run or an option answered; 1 when input ended\n"
      << "before both sizes were accepted, the input could not be read, memory ran\n"
      << "out, or the output or the picture could not be written; 2 for an unknown\n"
      << "argument, --svg without a file name, or a FILE that cannot be written.\n";
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, RunRequest* request) {
  assert(argc >= 1);
  *request = RunRequest{nullptr};
  const char* answer = nullptr;  // the first of --help, -h and --version
  constexpr const char* kSvg = "--svg";
  // A match on this length is only a prefix: the character after it must be the end or '=', so
  // "--svgx" falls through to the unknown arguments.
  const std::size_t svgLength = std::strlen(kSvg);
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
        std::strcmp(argument, "--version") == 0) {
      // Noted rather than answered here, so "--help --bogus" still ends with 2.
      if (answer == nullptr) answer = argument;
    } else if (std::strncmp(argument, kSvg, svgLength) == 0 &&
               (argument[svgLength] == '\0' || argument[svgLength] == '=')) {
      // For "--svg=a.svg" the '=' is at index 5 and the path starts at index 6. In the
      // two-argument form ++i consumes the next argument whatever it is, so "--svg --help" names a
      // file "--help".
      const char* path = argument[svgLength] == '=' ? argument + svgLength + 1
                         : i + 1 < argc             ? argv[++i]
                                                    : "";
      // Catches "--svg=", an empty next argument and a final "--svg" alike.
      if (*path == '\0') {
        err << kName << ": option '--svg' needs a file name; see '" << kName << " --help'.\n";
        return 2;
      }
      // A repeated --svg overwrites the earlier path, and only the last one is checked below.
      request->picturePath = path;
    } else {
      err << kName << ": unknown argument '";
      WriteQuoted(err, argument);
      err << "'; see '" << kName << " --help'.\n";
      return 2;
    }
  }
  if (answer != nullptr) {
    if (std::strcmp(answer, "--version") == 0) {
      out << kName << ' ' << kProgramVersion << '\n';
    } else {
      PrintUsage(out);
    }
    return 0;
  }
  // Reached only when no answer was due, so "--help --svg FILE" prints the usage without checking
  // FILE.
  if (request->picturePath != nullptr && !CheckPictureFile(request->picturePath, err)) {
    return 2;
  }
  return std::nullopt;
}
