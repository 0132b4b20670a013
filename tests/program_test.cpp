// End-to-end runs of the built program with piped input and no console.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quadtree/tree_size.h"
#include "support/expected_report.h"
#include "support/process.h"
#include "support/program_under_test.h"
#include "support/sanitizer.h"
#include "support/scratch_folder.h"
#include "support/text.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

// The program saves with the portable POSIX backend, which reads every link as
// text and follows it itself, /proc's too (see file_save.h).
constexpr bool kPortableSave = TQ_PORTABLE_SAVE;

// Both prompts stand back to back because typed text arrives through a pipe and is not echoed. The
// line break between them is therefore the program's own output.
const std::string kPrompts = "Enter Grid Width: \nEnter Grid Height: ";

// Starts with the line break that ends the report's last line and has none of its own at the end.
// SupportedSizeRun relies on that when it expects this text to be the very last bytes of standard
// output.
std::string SizeLine(const std::string& bytes) { return "\nSize of tree: " + bytes + " bytes"; }

// One full conversation: what goes into standard input and the exact text that must come back. The
// comparison is for equality, so a changed space or blank line in the report fails the case.
struct TranscriptCase {
  // Sizes may be parted by a space or a newline. "16 8\n" gives width 16 and height 8 on one line.
  const char* typed;
  std::string report;  // everything after the prompts, size line included
};

// GoogleTest finds this overload by the argument's type and uses it to describe a failing case.
// Without it the struct would be printed as raw bytes. The same holds for the other PrintTo
// overloads below.
void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class ProgramRun : public ::testing::TestWithParam<TranscriptCase> {};

// In the 16 by 8 transcript the children have ids 1, 6, 11 and 16. Ids count depth first, and a
// child's subtree there holds five nodes, itself and four leaves, so siblings lie five apart.
TEST_P(ProgramRun, WithoutAConsolePrintsTheWholeReportAtOnce) {
  const RunOutcome run = RunPiped(GetParam().typed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // AsWritten gives the expected text the line ends that the tested program writes, which can be
  // two characters for one newline. Expected text that holds a newline has to go through it before
  // it is compared.
  EXPECT_EQ(run.out, AsWritten(kPrompts + GetParam().report));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Transcripts, ProgramRun, ::testing::Values(
    TranscriptCase{"8\n8\n", EightByEightUpTo(7)},
    TranscriptCase{"16 8\n",
        "Root Node ID: 0\nRoots Bounding Volume:\n0,0,0--------->16,0,0\n0,0,8--------->16,0,8\n"
        "Roots Children:\n\n"
        "\n\nChild 0: 1\nBounding Volume:\n0,0,0--------->8,0,0\n0,0,4--------->8,0,4\n"
        "\n\nChild 1 : 6\nBounding Volume:\n8,0,0--------->16,0,0\n8,0,4--------->16,0,4\n"
        "\n\nChild 2: 11\nBounding Volume:\n0,0,4--------->8,0,4\n0,0,8--------->8,0,8\n"
        "\n\nChild 3: 16\nBounding Volume:\n8,0,4--------->16,0,4\n8,0,8--------->16,0,8\n"
        "\nSize of tree: 4284 bytes"}));
// clang-format on

struct SizeCase {
  // A height of 0 is a valid size here ("8 0\n"), and the last number needs no newline after it
  // ("64 64").
  const char* typed;
  // The node count times 204. Width 8 has 1 + 4 = 5 nodes, so 1020; width 16 has 21, so 4284;
  // width 8192 has 5592405, so 1140850620. Height plays no part: 8 by 0, 8 by 8 and 8 by 16 give
  // the same size.
  const char* bytes;
  // Chosen to pin down ids or corners that depend on the size. For width 32 a child's subtree has
  // 21 nodes, so child 3 has id 1 + 3 * 21 = 64; for width 64 it has 85, so child 2 has id 1 + 2 *
  // 85 = 171.
  const char* excerpt;  // a piece of the report
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class SupportedSizeRun : public ::testing::TestWithParam<SizeCase> {};

// Checks the start, the end, the number of corner lines and one excerpt rather than the whole
// text, which keeps a case to one line even for the largest tree.
TEST_P(SupportedSizeRun, PrintsTheDialogueAndTheTreeSize) {
  const RunOutcome run = RunPiped(GetParam().typed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // rfind with position 0 can match at the very start and nowhere else, so this is a "starts with"
  // test. It is an ASSERT because the later checks mean little when the dialogue itself is wrong.
  ASSERT_EQ(run.out.rfind(AsWritten(kPrompts), 0), 0u) << run.out;
  const std::string size = AsWritten(SizeLine(GetParam().bytes));
  // Guards the subtraction below. With an output shorter than the size line the unsigned
  // difference would wrap round, and substr would throw instead of reporting a failed check.
  ASSERT_GE(run.out.size(), size.size());
  EXPECT_EQ(run.out.substr(run.out.size() - size.size()), size);
  // Five blocks of two lines, whatever the tree's depth.
  EXPECT_EQ(CountOf(run.out, "--------->"), 10u);
  EXPECT_NE(run.out.find(AsWritten(GetParam().excerpt)), std::string::npos) << run.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, SupportedSizeRun,
                         ::testing::Values(
                             SizeCase{"8\n8\n", "1020", "\n\nChild 3: 4\n"},
                             SizeCase{"8 0\n", "1020", "Child 2: 3\nBounding Volume:\n0,0,0--------->4,0,0\n0,0,0"},
                             SizeCase{"8\n16\n", "1020", "0,0,16--------->8,0,16\n"},
                             SizeCase{"16\n16\n", "4284", "\n\nChild 1 : 6\n"},
                             SizeCase{"16\n8\n", "4284", "Child 0: 1\nBounding Volume:\n0,0,0--------->8,0,0\n0,0,4--------->8,0,4\n"},
                             SizeCase{"32\n32\n", "17340", "Child 3: 64\n"},
                             SizeCase{"64 64", "69564", "Child 2: 171\n"},
                             SizeCase{"1024\n512\n", "17825724", "512,0,256--------->1024,0,256\n512,0,512--------->1024,0,512\n"},
                             SizeCase{"8192\n0\n", "1140850620", "Child 3: 4194304\n"},
                             SizeCase{"8192\n8192\n", "1140850620", "Child 1 : 1398102\nBounding Volume:\n4096,0,0--------->8192,0,0\n4096,0,4096--------->8192,0,4096\n"}));
// clang-format on

struct BadInputCase {
  // Holds several attempts when the case needs them. In "4\n7\n8\n1\n8\n" the widths 4 and 7 are
  // refused, 8 is taken, the height 1 is refused and the last 8 is taken.
  const char* typed;
  // A refused number does not by itself make the run fail, since the program asks again. The
  // status is 1 when input runs out before both sizes are accepted, and 0 when a good pair follows
  // in the end.
  int status;
  // Looked for anywhere in standard error, because other messages may surround it. A case can span
  // two of them, as "at most 22369620.\n\nInput ended" does: the refusal, then the end of input at
  // the next attempt.
  const char* message;  // a piece of what the program says on stderr
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class BadInputRun : public ::testing::TestWithParam<BadInputCase> {};

// Covers refusals and also numbers that are accepted with a notice, such as 3.99999999 taken as 4.
// What they share is that standard error has something to say.
TEST_P(BadInputRun, AnswersWithAMessageAndNeverHangs) {
  RunOptions options;
  // The time limit matters because most of these inputs end before two good sizes are given. A
  // program that kept asking at the end of input would otherwise run on without end.
  options.seconds = 30;
  const RunOutcome run = RunPiped(GetParam().typed, options);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  EXPECT_NE(run.err.find(AsWritten(GetParam().message)), std::string::npos) << run.err;
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
  // Standard output keeps the dialogue only.
  EXPECT_EQ(run.out.find("must"), std::string::npos) << run.out;
  // Compares two truth values, so it checks both directions: a run with status 0 must reach the
  // size line, and a failed run must not print one.
  EXPECT_EQ(run.out.find("Size of tree") != std::string::npos, GetParam().status == 0) << run.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, BadInputRun,
    ::testing::Values(BadInputCase{"", 1, "Input ended"}, BadInputCase{"abc", 1, "must be a number"},
                      BadInputCase{"nan\nnan\n", 1, "must be a number"},
                      BadInputCase{"5\n7\n12\n", 1, "width must be 8, 16, 32"},
                      BadInputCase{"-8\n", 1, "width must be 8, 16, 32"},
                      BadInputCase{"1e30\n", 1, "width must be 8, 16, 32"},
                      BadInputCase{"8 1 3 5", 1, "multiple of 2"},
                      BadInputCase{"8 -1", 1, "multiple of 2"},
                      BadInputCase{"8 1e12", 1, "at most"},
                      BadInputCase{"8.5 8\n", 1, "off its rows; type the width again"},
                      BadInputCase{"16384 16384\n", 1, "or 8192"},
                      BadInputCase{"4\n7\n8\n1\n8\n", 0, "multiple of 2"},
                      BadInputCase{"x 8\n8 8\n", 0, "width must be a number"},
                      BadInputCase{"8\n1e40", 1, "at most 22369620.\n\nInput ended"},
                      // Refused numbers are quoted as typed, not as the floats they are read as.
                      BadInputCase{"8192\n18432.001\n", 1, "Height 18432.001 is read as 18432 cells, but with width 8192"},
                      BadInputCase{"8\n2000000.1\n", 1, "Height 2000000.1 is read as 2000000 cells"},
                      // A number whose float has another whole part: the value taken is said.
                      BadInputCase{"8\n3.99999999\n", 0, "Height 3.99999999 is taken as 4,"},
                      BadInputCase{"7.9999999\n8\n", 0, "Width 7.9999999 is taken as 8,"}));
// clang-format on

struct MemoryCase {
  // Valid sizes in each case, so that memory is the one thing that can stop the run.
  const char* typed;
  // In bytes; the cases write it as MiB shifted left by 20, and PrintTo shifts it back.
  unsigned long long limit;
  // Names the byte count and the purpose of the block that failed, which shows how far the run
  // got. At 1024 MiB, or 1,073,741,824 bytes, the vertices of 8192 by 8192 fit and the indices do
  // not. At 512 MiB the vertices already fail.
  const char* message;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << '"' << c.typed << "\" in " << (c.limit >> 20) << " MiB";
}

class OutOfMemoryRun : public ::testing::TestWithParam<MemoryCase> {};

// A height of 0 leaves almost nothing to allocate for the grid. That is how the third case reaches
// the quadtree's block under a limit which 8192 by 8192 would exceed earlier.
TEST_P(OutOfMemoryRun, SaysWhichBlockFailedAndEndsWithStatusOne) {
  if (TestsAnEmulatedProgram()) {
    GTEST_SKIP() << "an emulator (wine, qemu) cannot start under an address-space limit";
  }
  RunOptions options;
  // Twice the time the bad-input runs get, since blocks of several hundred megabytes may be
  // allocated and filled before the failure.
  options.seconds = 60;
  options.memoryLimit = GetParam().limit;
  const RunOutcome run = RunPiped(GetParam().typed, options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(AsWritten(GetParam().message)), std::string::npos) << run.err;
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
  // The prompts and nothing more: a run that fails to allocate must not leave part of a report on
  // standard output.
  EXPECT_EQ(run.out, kPrompts);
}

// 8192 x 8192 takes 805,502,988 bytes of vertices, 1,610,612,736 of indices and
// 1,140,850,620 of nodes; each limit lets the blocks before the failing one in.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Limits, OutOfMemoryRun,
    ::testing::Values(
        MemoryCase{"8192 8192\n", 512ull << 20, "could not allocate 805502988 bytes for the terrain grid"},
        MemoryCase{"8192 8192\n", 1024ull << 20, "could not allocate 1610612736 bytes for the terrain grid"},
        MemoryCase{"8192 0\n", 1024ull << 20, "could not allocate 1140850620 bytes for the quadtree"}));
// clang-format on

struct ArgumentsCase {
  // What follows the program's name on the command line. Where a hexadecimal escape is followed by
  // a letter from a to f, the literal is split, as in "\x9b" "b"; C++ would otherwise read that
  // letter as another digit of the escape.
  std::vector<std::string> arguments;
  // 0 for an option that was answered and 2 for a command line that was refused. That keeps the
  // latter apart from status 1, which bad input and failed runs give.
  int status;
  std::string out;  // a piece of standard output; "" when it must stay empty
  std::string err;  // a piece of standard error; "" when it must stay empty
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) *os << argument << ' ';
}

// The refused node ids sit on edges. The largest tree has 5592405 nodes, so that number is the
// first id past its last, 5592404. 4294967296 is 2 to the power 32, which would become 0 if it
// were cut to 32 bits.
class CommandLineRun : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineRun, AnswersWithoutAskingOrBuilding) {
  const ArgumentsCase& c = GetParam();
  for (const std::string& argument : c.arguments) {
    for (const char byte : argument) {
      // The cast is needed where char is signed: there the byte 0xc3 is negative and would not
      // compare as 0x80 or more. Pure ASCII cases still run on Windows.
      if (static_cast<unsigned char>(byte) >= 0x80 && TestsAWindowsProgram()) {
        GTEST_SKIP() << "Windows hands a program its arguments in its own code page";
      }
    }
  }
  // Numbers wait on standard input: none of them may be read.
  RunOptions options;
  options.seconds = 30;
  options.arguments = c.arguments;
  // These two numbers are enough for a full run. A program that wrongly went on to the dialogue
  // would therefore print prompts and a report, and not merely stop at the end of input.
  const RunOutcome run = RunPiped("8\n8\n", options);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Applies one rule to both streams. The pairs hold pointers to the outputs, so the captured text
  // is not copied.
  for (const auto& [stream, piece] : {std::pair{&run.out, c.out}, std::pair{&run.err, c.err}}) {
    // An empty piece needs its own branch, because find("") succeeds on any text and would let
    // unexpected output through.
    if (piece.empty()) {
      EXPECT_EQ(*stream, "");
    } else {
      EXPECT_NE(stream->find(AsWritten(piece)), std::string::npos) << *stream;
    }
  }
  // Matters for --help and --version, where standard output is matched by a piece and could hold a
  // prompt besides.
  EXPECT_EQ(run.out.find("Enter Grid"), std::string::npos) << run.out;
}

// Built from the constants in version.h, so a new version number needs no change to the test. The
// first operand is made a std::string so that + joins text.
const std::string kVersionLine = std::string(kProgramName) + " " + kProgramVersion + "\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRun, ::testing::Values(
    ArgumentsCase{{"--help"}, 0, "Usage: terrain-quadtree [--svg FILE [--svg-node ID]] | -h | --help | --version\n", ""},
    ArgumentsCase{{"--svg-node", "3"}, 2, "", "option '--svg-node' needs '--svg FILE' too: it chooses the part of the tree that the picture saved to FILE shows"},
    ArgumentsCase{{"--svg", "/tmp/tq-never.svg", "--svg-node=six"}, 2, "", "option '--svg-node' needs a node id, a whole number such as 6, not 'six'"},
    // Ids at or beyond the largest tree's node count are refused at once, however long.
    ArgumentsCase{{"--svg", "/tmp/tq-never.svg", "--svg-node", "4294967296"}, 2, "", "but '4294967296' is beyond every tree's ids (the largest tree's are 0 to 5592404)"},
    ArgumentsCase{{"--svg", "/tmp/tq-never.svg", "--svg-node", "99999999999999999999"}, 2, "", "but '99999999999999999999' is beyond every tree's ids"},
    ArgumentsCase{{"--svg", "/tmp/tq-never.svg", "--svg-node=5592405"}, 2, "", "but '5592405' is beyond every tree's ids"},
    ArgumentsCase{{"--svg", "/tmp/tq-never.svg", "--svg-node"}, 2, "", "not ''"},
    // A height scale: one number greater than 0, whose float is neither infinite nor 0.
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "1e400"}, 2, "", "terrain-quadtree: option '--height-scale' needs 'true' or a number greater than 0 that a 32-bit float holds, and '1e400' is too large for one (at most 3.40282e+38); see 'terrain-quadtree --help'.\n"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale=1e-50"}, 2, "", "terrain-quadtree: option '--height-scale' needs 'true' or a number greater than 0 that a 32-bit float holds, and '1e-50' is too small for one: it would be 0 (the least is 1.4013e-45); see 'terrain-quadtree --help'.\n"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "-1e400"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '-1e400'; see"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "-1e-50"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '-1e-50'; see"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "0e-50"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '0e-50'; see"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "+-5"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '+-5'; see"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "-+5"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '-+5'; see"},
    ArgumentsCase{{"--heightmap", "m.png", "--height-scale", "--5"}, 2, "", "needs 'true' or a number greater than 0, such as 0.5, not '--5'; see"},
    ArgumentsCase{{"-h"}, 0, "Exit status: 0 after a full run or an option answered; 1 when", ""},
    ArgumentsCase{{"--version"}, 0, kVersionLine, ""},
    ArgumentsCase{{"--verbose"}, 2, "", "terrain-quadtree: unknown argument '--verbose'; see 'terrain-quadtree --help'.\n"},
    ArgumentsCase{{"8"}, 2, "", "unknown argument '8'; see"},
    // A mistyped option names the one it resembles.
    ArgumentsCase{{"--sgv", "x.svg"}, 2, "", "unknown argument '--sgv'; did you mean '--svg'? See 'terrain-quadtree --help'.\n"},
    ArgumentsCase{{"--svg-nod=3"}, 2, "", "unknown argument '--svg-nod=3'; did you mean '--svg-node'?"},
    ArgumentsCase{{"--hepl"}, 2, "", "did you mean '--help'?"},
    ArgumentsCase{{"--heighmap=m.png"}, 2, "", "did you mean '--heightmap'?"},
    ArgumentsCase{{"-version"}, 2, "", "did you mean '--version'?"},
    ArgumentsCase{{"--help", "extra"}, 2, "", "unknown argument 'extra'"},
    // An argument is repeated with its control characters escaped, and cut short.
    ArgumentsCase{{"\x1b[31mred\x07"}, 2, "", "unknown argument '\\x1b[31mred\\x07';"},
    ArgumentsCase{{"caf\xc3\xa9\xc2\x9b"}, 2, "", "unknown argument 'caf\xc3\xa9\\xc2\\x9b';"},
    // UTF-8 read strictly, and the characters that reorder or hide text escaped.
    ArgumentsCase{{"a\xe0\x80\x9b" "b"}, 2, "", "unknown argument 'a\\xe0\\x80\\x9bb';"},
    ArgumentsCase{{"evil\xe2\x80\xaetxt.exe"}, 2, "", "unknown argument 'evil\\xe2\\x80\\xaetxt.exe';"},
    ArgumentsCase{{"--svg", "/tq-none/\xe0\x82\x9b\xed\xa0\x80\xef\xbb\xbf"}, 2, "",
                  "cannot write the picture to '/tq-none/\\xe0\\x82\\x9b\\xed\\xa0\\x80\\xef\\xbb\\xbf': '/tq-none' does not exist"},
    ArgumentsCase{{std::string(100, 'a')}, 2, "", "unknown argument '" + std::string(64, 'a') + "...';"}));
// clang-format on

// What each option of the camera's accepts, as its refusal says it.
const std::string kPointRule =
    "a point X,Y,Z, three numbers from -1e9 to 1e9 separated by commas without spaces, such as "
    "64,100,-32";
const std::string kFovRule =
    "a vertical field of view in degrees, more than 0 and less than 180, such as 45";
const std::string kViewportRule =
    "the view's size in pixels, WxH with W and H whole numbers from 1 to 65535, such as 1280x720";
const std::string kDistanceRule = "a distance greater than 0 and at most 1e9, such as 500";
const std::string kCellPixelsRule = "a number of pixels more than 0 and at most 1000, such as 4";
// Takes the place of the option's own rule when a number is too long, whatever its value. For a
// point the limit applies to each number and not to the whole of X,Y,Z.
const std::string kTooLongRule = "numbers of 64 characters at most";

// Builds the complete line on standard error, newline included, because CameraValueRun compares
// for equality. The caller passes shown as the program prints it: a long value has to be cut to 64
// characters and given its "..." beforehand.
std::string Refused(const std::string& option, const std::string& rule, const std::string& shown) {
  return "terrain-quadtree: option '" + option + "' needs " + rule + ", not '" + shown +
         "'; see 'terrain-quadtree --help'.\n";
}

// As Refused, for a number refused for the value it was read as, `readAs`.
std::string RefusedReadAs(const std::string& option, const std::string& rule,
                          const std::string& shown, const std::string& readAs) {
  return "terrain-quadtree: option '" + option + "' needs " + rule + ", not '" + shown +
         "' (read as " + readAs + "); see 'terrain-quadtree --help'.\n";
}

// For an option given without --camera; role completes the sentence after "it sets". When two such
// options are given, one is named: "--fov 60 --look-at 4,0,4" complains about --fov.
std::string WithoutCamera(const std::string& option, const std::string& role) {
  return "terrain-quadtree: option '" + option + "' needs '--camera X,Y,Z' too: it sets " + role +
         "; see 'terrain-quadtree --help'.\n";
}

// argument is repeated whole, with a value joined by "=", while meant is the bare option:
// "--camra=1,2,3" leads to "--camera". A value given as a separate argument does not appear.
std::string Mistyped(const std::string& argument, const std::string& meant) {
  return "terrain-quadtree: unknown argument '" + argument + "'; did you mean '" + meant +
         "'? See 'terrain-quadtree --help'.\n";
}

// A number of 65 characters, one more than any option's number may have, and
// the 64 of them that are shown.
const std::string kLongNumber = "60." + std::string(62, '0');
// The first 64 characters are "60." and 61 zeros. The number equals 60, a valid field of view, so
// its length alone can be the reason for refusal. This must stay below kLongNumber, since strings
// at this level are built in the order of their definitions.
const std::string kLongShown = kLongNumber.substr(0, 64) + "...";

struct CameraValueCase {
  // Most cases put a valid --camera first, so that the refusal is about the value under test and
  // not about a missing camera.
  std::vector<std::string> arguments;
  std::string err;  // all of standard error
};

void PrintTo(const CameraValueCase& c, std::ostream* os) {
  for (const std::string& argument : c.arguments) *os << argument << ' ';
}

class CameraValueRun : public ::testing::TestWithParam<CameraValueCase> {};

// Includes values that are well formed but clash: the look-at point 1.0,2e0,+3 is refused with the
// camera at 1,2,3. The two are compared as numbers, not as text.
TEST_P(CameraValueRun, IsRefusedBeforeTheFirstPromptSayingWhatTheOptionAccepts) {
  RunOptions options;
  options.seconds = 30;
  options.arguments = GetParam().arguments;
  // The input would satisfy both prompts, so an empty standard output shows that the refusal came
  // before the dialogue began.
  const RunOutcome run = RunPiped("8\n8\n", options);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, AsWritten(GetParam().err));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, CameraValueRun, ::testing::Values(
    CameraValueCase{{"--camera", "abc"}, Refused("--camera", kPointRule, "abc")},
    CameraValueCase{{"--camera=1,2,nan"}, Refused("--camera", kPointRule, "1,2,nan")},
    CameraValueCase{{"--camera", "inf,0,0"}, Refused("--camera", kPointRule, "inf,0,0")},
    CameraValueCase{{"--camera", "0x10,0,0"}, Refused("--camera", kPointRule, "0x10,0,0")},
    CameraValueCase{{"--camera", "+-1,2,3"}, Refused("--camera", kPointRule, "+-1,2,3")},
    CameraValueCase{{"--camera", "1,2"}, Refused("--camera", kPointRule, "1,2")},
    CameraValueCase{{"--camera", "1,2,3,4"}, Refused("--camera", kPointRule, "1,2,3,4")},
    CameraValueCase{{"--camera", "1,2,3,"}, Refused("--camera", kPointRule, "1,2,3,")},
    CameraValueCase{{"--camera", "1,,3"}, Refused("--camera", kPointRule, "1,,3")},
    CameraValueCase{{"--camera", "1, 2,3"}, Refused("--camera", kPointRule, "1, 2,3")},
    CameraValueCase{{"--camera", " 1,2,3"}, Refused("--camera", kPointRule, " 1,2,3")},
    CameraValueCase{{"--camera", "1,2,3 "}, Refused("--camera", kPointRule, "1,2,3 ")},
    CameraValueCase{{"--camera", "1000000001,0,0"}, Refused("--camera", kPointRule, "1000000001,0,0")},
    CameraValueCase{{"--camera", "0,-1.5e9,0"}, Refused("--camera", kPointRule, "0,-1.5e9,0")},
    CameraValueCase{{"--camera"}, Refused("--camera", kPointRule, "")},
    CameraValueCase{{"--camera", "1,2," + kLongNumber}, Refused("--camera", kTooLongRule, "1,2," + kLongNumber.substr(0, 60) + "...")},
    CameraValueCase{{"--camera", "1,2,3", "--look-at", "4,5"}, Refused("--look-at", kPointRule, "4,5")},
    CameraValueCase{{"--camera", "1,2,3", "--look-at=4,5,6e"}, Refused("--look-at", kPointRule, "4,5,6e")},
    CameraValueCase{{"--camera", "1,2,3", "--look-at", "1.0,2e0,+3"},
                    "terrain-quadtree: option '--look-at' needs a point other than the camera's own, not '1.0,2e0,+3', where '--camera' puts the camera; see 'terrain-quadtree --help'.\n"},
    // Numbers that name the camera's own point only once read as doubles say
    // what they were read as, and which of the two was rounded.
    CameraValueCase{{"--camera", "1,1,1", "--look-at", "1,1,1.0000000000000000001"},
                    "terrain-quadtree: option '--look-at' needs a point other than the camera's own, not '1,1,1.0000000000000000001' (read as 1,1,1), where '--camera' puts the camera; see 'terrain-quadtree --help'.\n"},
    CameraValueCase{{"--camera", "0.1,2e-7,123456789.123456789", "--look-at", "0.1,2e-7,123456789.12345679"},
                    "terrain-quadtree: option '--look-at' needs a point other than the camera's own, not '0.1,2e-7,123456789.12345679', where '--camera' puts the camera ('0.1,2e-7,123456789.123456789' read as 0.1,2e-07,123456789.12345679); see 'terrain-quadtree --help'.\n"},
    CameraValueCase{{"--camera", "1e-300,5,5.00000000000000000001", "--look-at", "1.00000000000000000001e-300,5,5"},
                    "terrain-quadtree: option '--look-at' needs a point other than the camera's own, not '1.00000000000000000001e-300,5,5' (read as 1e-300,5,5), where '--camera' puts the camera ('1e-300,5,5.00000000000000000001' read as 1e-300,5,5); see 'terrain-quadtree --help'.\n"},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "179.99999999999999"}, RefusedReadAs("--fov", kFovRule, "179.99999999999999", "180")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "1800000000000000000000.00000000000000000001e-19"},
                    RefusedReadAs("--fov", kFovRule, "1800000000000000000000.00000000000000000001e-19", "180")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "-1e-400"}, RefusedReadAs("--fov", kFovRule, "-1e-400", "0")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "180.000e0"}, Refused("--fov", kFovRule, "180.000e0")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "0"}, Refused("--fov", kFovRule, "0")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "180"}, Refused("--fov", kFovRule, "180")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "sixty"}, Refused("--fov", kFovRule, "sixty")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", "inf"}, Refused("--fov", kFovRule, "inf")},
    CameraValueCase{{"--camera", "1,2,3", "--fov=0x3C"}, Refused("--fov", kFovRule, "0x3C")},
    CameraValueCase{{"--camera", "1,2,3", "--fov", kLongNumber}, Refused("--fov", kTooLongRule, kLongShown)},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "0x5"}, Refused("--viewport", kViewportRule, "0x5")},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "65536x1"}, Refused("--viewport", kViewportRule, "65536x1")},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "1920"}, Refused("--viewport", kViewportRule, "1920")},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "1920x"}, Refused("--viewport", kViewportRule, "1920x")},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "1920x1080.5"}, Refused("--viewport", kViewportRule, "1920x1080.5")},
    CameraValueCase{{"--camera", "1,2,3", "--viewport", "1920X1080"}, Refused("--viewport", kViewportRule, "1920X1080")},
    CameraValueCase{{"--camera", "1,2,3", "--view-distance", "0"}, Refused("--view-distance", kDistanceRule, "0")},
    CameraValueCase{{"--camera", "1,2,3", "--view-distance", "-1"}, Refused("--view-distance", kDistanceRule, "-1")},
    CameraValueCase{{"--camera", "1,2,3", "--view-distance", "1.5e9"}, Refused("--view-distance", kDistanceRule, "1.5e9")},
    CameraValueCase{{"--camera", "1,2,3", "--cell-pixels", "0"}, Refused("--cell-pixels", kCellPixelsRule, "0")},
    CameraValueCase{{"--camera", "1,2,3", "--cell-pixels", "1000.001"}, Refused("--cell-pixels", kCellPixelsRule, "1000.001")},
    CameraValueCase{{"--camera", "1,2,3", "--cell-pixels=-3"}, Refused("--cell-pixels", kCellPixelsRule, "-3")},
    CameraValueCase{{"--camera", "1,2,3", "--cell-pixels", "1e-400"}, RefusedReadAs("--cell-pixels", kCellPixelsRule, "1e-400", "0")},
    // Each of the other five sets something of a camera, which --camera places.
    CameraValueCase{{"--look-at", "4,0,4"}, WithoutCamera("--look-at", "the point that the camera at X,Y,Z looks at")},
    CameraValueCase{{"--fov", "60", "--look-at", "4,0,4"}, WithoutCamera("--fov", "the vertical field of view of the camera at X,Y,Z")},
    CameraValueCase{{"--viewport=1280x720"}, WithoutCamera("--viewport", "the size in pixels of the view of the camera at X,Y,Z")},
    CameraValueCase{{"--view-distance", "500"}, WithoutCamera("--view-distance", "how far the camera at X,Y,Z sees")},
    CameraValueCase{{"--cell-pixels", "4"}, WithoutCamera("--cell-pixels", "how many pixels a drawn cell spans for the camera at X,Y,Z")},
    // --selected saves what the camera selects: refused without one, before its file is looked at.
    CameraValueCase{{"--selected", "/dev/stdin"},
                    "terrain-quadtree: option '--selected' needs '--camera X,Y,Z' too: it saves the nodes that the camera at X,Y,Z selects; see 'terrain-quadtree --help'.\n"},
    CameraValueCase{{"--selected="}, "terrain-quadtree: option '--selected' needs a file name; see 'terrain-quadtree --help'.\n"},
    // --mesh too.
    CameraValueCase{{"--mesh", "/dev/stdin"},
                    "terrain-quadtree: option '--mesh' needs '--camera X,Y,Z' too: it saves the mesh that the camera at X,Y,Z selects; see 'terrain-quadtree --help'.\n"},
    CameraValueCase{{"--mesh="}, "terrain-quadtree: option '--mesh' needs a file name; see 'terrain-quadtree --help'.\n"},
    // A mistyped one names the option it resembles.
    CameraValueCase{{"--camra=1,2,3"}, Mistyped("--camra=1,2,3", "--camera")},
    CameraValueCase{{"--lookat", "4,0,4"}, Mistyped("--lookat", "--look-at")},
    CameraValueCase{{"--fow", "60"}, Mistyped("--fow", "--fov")},
    CameraValueCase{{"--viewpor", "1x1"}, Mistyped("--viewpor", "--viewport")},
    CameraValueCase{{"--view-distanse", "5"}, Mistyped("--view-distanse", "--view-distance")}));
// clang-format on

class CameraRun : public ::testing::TestWithParam<std::vector<std::string>> {};

// The counterpart of CameraValueRun. Its repeated --camera case proves that the last one counts:
// the look-at point equals the first camera, 1,2,3, and would be refused if that camera were used.
TEST_P(CameraRun, AcceptsTheValuesAndGoesOnToTheDialogue) {
  RunOptions options;
  options.seconds = 30;
  // The parameter is the argument list itself. GoogleTest can print a vector of strings, so no
  // PrintTo is needed here.
  options.arguments = GetParam();
  const RunOutcome run = RunPiped("8\n8\n", options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Checks the start alone, because the report and the camera's selection follow and SelectionRun
  // examines the latter.
  EXPECT_EQ(run.out.rfind(AsWritten(kPrompts), 0), 0u) << run.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, CameraRun, ::testing::Values(
    std::vector<std::string>{"--camera", "4,10,4"},
    // Every range's ends that it holds.
    std::vector<std::string>{"--camera=-1e9,1e9,0.5", "--look-at=4,0,4", "--fov=179.9", "--viewport=1x65535", "--view-distance=1e9"},
    // In any order; numbers as the sizes are typed.
    std::vector<std::string>{"--look-at", "0,0,0", "--fov", "1e-3", "--viewport", "1.28e3x720", "--view-distance", ".5", "--camera", "+1.5E1,-0,5."},
    // The last camera is the one that counts.
    std::vector<std::string>{"--camera", "1,2,3", "--camera", "4,5,6", "--look-at", "1,2,3"},
    // 64 characters, and a number that a float would make 0.
    std::vector<std::string>{"--camera", "1e-50,1,1", "--fov", "60." + std::string(61, '0')},
    // The ends of --cell-pixels, the upper one also as a number read as it.
    std::vector<std::string>{"--camera", "4,10,4", "--cell-pixels", "1000.0000000000000001"},
    std::vector<std::string>{"--camera", "4,10,4", "--cell-pixels=1e-300"}));
// clang-format on

// The selection follows the size line, after a blank line, without a key
// wait, each line ended; its numbers worked out by hand: at 90 degrees and
// 67.5 pixels a cell, a viewport 1080 high puts the leaves' range at 8 and
// level 1's at 16 over 16 x 16 cells (levels 0 to 2). A camera 10 above the
// centre sees the farthest corner at sqrt(8^2 + 10^2 + 8^2) = 15.0997, the
// root's range, which caps level 1's; each child of the root lies 10 away,
// within level 1's range and beyond the leaves', so the four are drawn
// whole, morphing from 5.28 + (15.0997 - 5.28) 0.66 = 11.761. Level 1 has the
// root's range: the root is never drawn beside it, so there is no seam.
TEST(SelectionRun, FollowsTheSizeLineInPlainWords) {
  struct Case {
    std::vector<std::string> arguments;
    std::string selection;
  };
  for (const Case& c : {
           Case{{"--camera", "8,10,8", "--fov", "90", "--cell-pixels", "67.5"},
                "Camera at 8,10,8, looking straight down at 8,0,8.\n"
                "Fields of view: 90 degrees vertical, 121.284 horizontal (viewport 1920x1080); "
                "view distance 15.0997.\n"
                "Selected 4 nodes: 16 quarters, 128 triangles; visited 5, culled 0.\n"
                "Level 1: 4 nodes, range 15.0997, morph from 11.761 to 15.0997.\n"
                // Straight down onto a point of four leaves: the first triangle
                // holding it in the index list is in cell 7,7.
                "Looking at the land at 8,0,8: cell 7,7 (its lowest column and row), in leaf "
                "5.\n"},
           Case{{"--camera", "8,-0,-20", "--look-at", "8,0,-40", "--view-distance", "100"},
                "Camera at 8,0,-20, looking at 8,0,-40.\n"
                "Fields of view: 60 degrees vertical, 91.4928 horizontal (viewport 1920x1080); "
                "view distance 100.\n"
                "Selected 0 nodes: 0 quarters, 0 triangles; visited 1, culled 1.\n"
                "Nothing is selected: the whole grid lies outside the view.\n"
                "The line of sight meets no land within the grid.\n"},
           // From a corner towards the far one: the six leaves within 8 of
           // the camera but the one it stands over, culled behind it; ten
           // quarters of level 1 (2 x 2 cells of stride 2) beyond. Along the
           // six leaf edges that a level-1 quarter meets, each 4 cells long,
           // the leaf's vertices at 1 and 3 split the quarter's triangles, 2
           // more an edge: 5 x 32 + 10 x 8 + 12 = 252. Node 16, the root's
           // last child, reaches 20.42 away, past the root's morph start of
           // 12.355 + (20.42 - 12.355) 0.66 = 17.68.
           Case{{"--camera", "2,5,2", "--look-at", "16,0,16", "--fov", "90", "--cell-pixels",
                 "67.5"},
                "Camera at 2,5,2, looking at 16,0,16.\n"
                "Fields of view: 90 degrees vertical, 121.284 horizontal (viewport 1920x1080); "
                "view distance 20.4206.\n"
                "Selected 8 nodes: 30 quarters, 252 triangles; visited 17, culled 1.\n"
                "Level 1: 3 nodes, range 16, morph from 12.3552 to 16.\n"
                "Level 2: 5 nodes, range 8, morph from 5.28 to 8.\n"
                "Looking at the land at 16,0,16: cell 15,15 (its lowest column and row), in leaf "
                "20.\n"
                "Warning: node 16 reaches beyond where the level above it starts to morph, so "
                "neighbours may differ by more than one level there and show seams; --cell-pixels "
                "51.9 or fewer with a view distance of 40.4 or more avoids them.\n"},
           // Looking away from the grid over its corner: the leaves within
           // the view distance of 8 that the view does not cull.
           Case{{"--camera", "15,3,6", "--look-at", "25,0,14", "--view-distance", "8", "--fov",
                 "90", "--cell-pixels", "67.5"},
                "Camera at 15,3,6, looking at 25,0,14.\n"
                "Fields of view: 90 degrees vertical, 121.284 horizontal (viewport 1920x1080); "
                "view distance 8.\n"
                "Selected 3 nodes: 12 quarters, 96 triangles; visited 13, culled 7.\n"
                "Level 2: 3 nodes, range 8, morph from 5.28 to 8.\n"
                "The line of sight meets no land within the grid.\n"},
       }) {
    RunOptions options;
    options.seconds = 30;
    options.arguments = c.arguments;
    const RunOutcome run = RunPiped("16 16\n", options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string size = "\nSize of tree: 4284 bytes\n\n";
    const std::size_t at = run.out.find(AsWritten(size));
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + AsWritten(size).size()), AsWritten(c.selection));
  }
}

// The selection's lines of a run over a flat grid of `typed` sizes with the
// camera's `arguments`, after the size line.
std::string SelectionOf(const std::string& typed, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.seconds = 30;
  options.arguments = arguments;
  const RunOutcome run = RunPiped(typed, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string size = AsWritten(" bytes\n\n");
  const std::size_t at = run.out.find(size);
  EXPECT_NE(at, std::string::npos) << run.out;
  return at == std::string::npos ? "" : run.out.substr(at + size.size());
}

// Rays through a vertex or an edge of flat land meet it, in the first
// triangle there in the index list, at height 0 (where today's rounding let
// them through between two triangles, or named another cell); cameras that
// look straight up or down say so; and no number the run writes is NaN or
// infinite.
TEST(SelectionRun, TheLineOfSightMeetsTheLandAtVerticesAndEdges) {
  struct Case {
    const char* typed;
    std::vector<std::string> arguments;
    const char* camera;  // the camera's line
    const char* land;    // the land's line
  };
  const char* const kCell77 =
      "Looking at the land at 8,0,8: cell 7,7 (its lowest column and row), in leaf 5.\n";
  for (const Case& c : {
           Case{
               "16 16\n", {"--camera", "0,5,12"}, "Camera at 0,5,12, looking at 8,0,8.\n", kCell77},
           Case{"16 16\n",
                {"--camera", "13,10,5", "--look-at", "4,0,1.5"},
                "Camera at 13,10,5, looking at 4,0,1.5.\n",
                "Looking at the land at 4,0,1.5: cell 3,1 (its lowest column and row), in leaf "
                "2.\n"},
           Case{"16 16\n",
                {"--camera", "24,12,19", "--look-at", "8,0,0"},
                "Camera at 24,12,19, looking at 8,0,0.\n",
                "Looking at the land at 8,0,0: cell 7,0 (its lowest column and row), in leaf 3.\n"},
           // The far corner of an 8 x 8 grid.
           Case{"8 8\n",
                {"--camera", "20,5,20", "--look-at", "8,0,8"},
                "Camera at 20,5,20, looking at 8,0,8.\n",
                "Looking at the land at 8,0,8: cell 7,7 (its lowest column and row), in leaf 4.\n"},
           // Six triangles meet at 8,8; cell 7,7's second comes first in the list.
           Case{"16 16\n",
                {"--camera", "2,17,24", "--look-at", "8,0,8"},
                "Camera at 2,17,24, looking at 8,0,8.\n",
                kCell77},
           Case{"16 16\n",
                {"--camera", "-5,15.932494950412174,7"},
                "Camera at -5,15.9325,7, looking at 8,0,8.\n",
                kCell77},
           // 1e-300 below it: a length that squares would make 0.
           Case{"16 16\n",
                {"--camera", "8,1e-300,8"},
                "Camera at 8,1e-300,8, looking straight down at 8,0,8.\n",
                kCell77},
           // 49 (1 / 49) is not 1: straight down all the same.
           Case{"16 16\n",
                {"--camera", "8,49,8"},
                "Camera at 8,49,8, looking straight down at 8,0,8.\n",
                kCell77},
           Case{"16 16\n",
                {"--camera", "8,-10,8", "--look-at", "8,0,8"},
                "Camera at 8,-10,8, looking straight up at 8,0,8.\n",
                kCell77},
           Case{"16 16\n",
                {"--camera", "0,10,0", "--look-at", "1e-170,0,0"},
                "Camera at 0,10,0, looking at 1e-170,0,0.\n",
                "Looking at the land at 1e-170,0,0: cell 0,0 (its lowest column and row), in leaf "
                "2.\n"},
       }) {
    const std::string selection = SelectionOf(c.typed, c.arguments);
    EXPECT_EQ(selection.substr(0, selection.find('\n') + 1), AsWritten(c.camera));
    EXPECT_NE(selection.find(AsWritten(c.land)), std::string::npos) << selection;
    for (const char* word : {"nan", "inf"}) {
      EXPECT_EQ(selection.find(word), std::string::npos) << selection;
    }
  }
}

// A camera within 1e-162 of the point it looks at, or of straight above it
// (down to the smallest subnormal double),
// sees as one a little farther off does: its frame never NaN, so that the
// view's sides cull what they should.
TEST(SelectionRun, ACameraAlmostOnItsLookAtPointSelectsAsOneALittleFartherOff) {
  // The lines that do not name the camera's or the land's point.
  const auto choices = [](const std::string& selection) {
    std::string kept;
    std::istringstream lines(selection);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Camera at", 0) != 0 && line.rfind("Looking at the land", 0) != 0) {
        kept += line + '\n';
      }
    }
    return kept;
  };
  const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
      {{"--camera", "8,1e-300,8"}, {"--camera", "8,1e-100,8"}},
      {{"--camera", "0,10,0", "--look-at", "1e-170,0,0"},
       {"--camera", "0,10,0", "--look-at", "1e-100,0,0"}},
      // The smallest subnormal double: a power of two to scale it by beyond a double.
      {{"--camera", "0,10,0", "--look-at", "4.9e-324,0,0"},
       {"--camera", "0,10,0", "--look-at", "1e-100,0,0"}},
  };
  for (const auto& [nearly, farther] : pairs) {
    const std::string expected = choices(SelectionOf("16 16\n", farther));
    EXPECT_EQ(expected.find("culled 0."), std::string::npos) << expected;  // a view that culls
    EXPECT_EQ(choices(SelectionOf("16 16\n", nearly)), expected);
  }
}

// A plain TEST may share its suite name with the fixture above, because the parameterized cases
// run as Arguments/CommandLineRun. A filter of CommandLineRun.* picks the plain tests and not
// those.
TEST(CommandLineRun, TheUsageTextEndsItsLastLineAndStatesTheSizeLimits) {
  RunOptions options;
  options.arguments = {"--help"};
  const RunOutcome run = RunPiped("", options);
  ASSERT_EQ(run.status, 0);
  // It ends its last line, and states every size limit the dialogue applies.
  EXPECT_EQ(run.out.substr(run.out.size() - 2), AsWritten("\n").size() == 2 ? "\r\n" : ".\n");
  // Written as literals, while the agreement test further down derives its limits from kMaxWidth
  // and MaxHeight. A changed limit has to be changed here by hand.
  EXPECT_NE(run.out.find("up to 8192"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("up to 20480"), std::string::npos) << run.out;
}

// The usage shows the table saved without a camera, as a form of its own,
// and the program takes it in that form.
TEST(CommandLineRun, TheUsageShowsTheTableOnItsOwnAsTheProgramTakesIt) {
  RunOptions options;
  options.arguments = {"--help"};
  const RunOutcome help = RunPiped("", options);
  ASSERT_EQ(help.status, 0);
  const std::string usage = help.out.substr(0, help.out.find(AsWritten("\n\n")));
  std::istringstream lines(usage);
  bool alone = false;
  for (std::string line; std::getline(lines, line);) {
    alone = alone || (line.find("--nodes FILE") != std::string::npos &&
                      line.find("--camera") == std::string::npos);
  }
  EXPECT_TRUE(alone) << usage;
  if (TestsAWindowsProgram()) return;  // the table's path is a POSIX one
  const ScratchFolder scratch("tq-usage");
  ASSERT_NE(scratch.path, "");
  const std::string path = scratch.path + "/tree.csv";
  options.arguments = {"--nodes", path};
  const RunOutcome run = RunPiped("8 8\n", options);
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream table(path);
  std::string header;
  EXPECT_TRUE(std::getline(table, header));
  EXPECT_EQ(header, "id,parent,level,x0,z0,x1,z1,lowest,highest");
}

// Width 16 gives 1 + 4 + 16 = 21 nodes, so 21 is the first id past the end. Larger trees do have a
// node 21, so the command line alone cannot settle it, and the refusal has to wait for the width.
TEST(PictureNodeRun, ANodeBeyondTheTreeIsRefusedOnceTheSizesAreKnownWithNothingBuilt) {
  const std::string path = "/tmp/tq-node-beyond.svg";
  // Clears away a file left by an earlier run, which would make the last check fail although
  // nothing was saved. Removing a file that does not exist fails harmlessly, so the result is
  // ignored.
  std::remove(path.c_str());
  RunOptions options;
  options.arguments = {"--svg", path, "--svg-node", "21"};
  const RunOutcome run = RunPiped("16 8\n", options);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, AsWritten(kPrompts));
  EXPECT_NE(
      run.err.find(AsWritten(
          "Node 21 is beyond the tree: for width 16 its nodes are 0 to 20; nothing was built.\n")),
      std::string::npos)
      << run.err;
  // The file can be opened for reading only if it exists, so a stream that is not good means no
  // picture was written.
  EXPECT_FALSE(std::ifstream(path).good()) << "a picture was saved";
}

// A mesh needs its nodes' quarters on their strides: a height of 0 or a
// multiple of half the width; any other is refused once the sizes are known,
// with nothing built or saved.
TEST(MeshRun, AHeightTheMeshDoesNotTakeIsRefusedOnceTheSizesAreKnownWithNothingBuilt) {
  const std::string path = "/tmp/tq-mesh-height.glb";
  for (const char* height : {"4", "12"}) {
    SCOPED_TRACE(height);
    std::remove(path.c_str());
    RunOptions options;
    options.arguments = {"--camera", "1,1,1", "--mesh", path};
    const RunOutcome run = RunPiped(std::string("16 ") + height + "\n", options);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, AsWritten(kPrompts));
    EXPECT_EQ(run.err, AsWritten(std::string("\nA mesh takes a height of 0 or a multiple of 8 "
                                             "for width 16, not ") +
                                 height +
                                 ": its nodes' quarters lie on their strides only then; nothing "
                                 "was built.\n"));
    EXPECT_FALSE(std::ifstream(path).good()) << "a mesh was saved";
  }
  // The heights it takes.
  for (const char* typed : {"16 0\n", "16 8\n", "16 24\n"}) {
    SCOPED_TRACE(typed);
    std::remove(path.c_str());
    RunOptions options;
    options.arguments = {"--camera", "1,1,1", "--mesh", path};
    const RunOutcome run = RunPiped(typed, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::ifstream(path).good()) << "no mesh was saved";
  }
  std::remove(path.c_str());
}

// --tiles DIR is refused before anything is asked where DIR is neither new,
// nor an empty folder, nor a tileset this program wrote, or is the map or
// another output; --tile-cells where it is no power of two from 4 to 256, and
// once the sizes are known where it is wider than the grid. Nothing is
// written then, and what was there stays as it was.
TEST(TilesRun, RefusesWhatItMayNotWriteAndTilesItCannotMake) {
  const ScratchFolder scratch("tq-tiles");
  ASSERT_NE(scratch.path, "");
  const std::string cells =
      "terrain-quadtree: option '--tile-cells' needs a power of two from 4 "
      "to 256, such as 64, not '";
  struct Case {
    std::vector<std::string> arguments;
    std::string refused;  // the message's start; the whole message where `whole`
    bool whole;
    bool prompted;  // refused once the sizes are known
  };
  const std::string tileset = "terrain-quadtree: cannot write the tileset to '";
  const Case cases[] = {
      {{"--tiles", "theirs"}, tileset + "theirs': ", false, false},
      {{"--tiles=file.txt"}, tileset + "file.txt': ", false, false},
      {{"--heightmap", "map.pgm", "--tiles", "map.pgm"}, tileset + "map.pgm': ", false, false},
      {{"--nodes", "new", "--tiles", "new"},
       tileset + "new': it is the file the node table is saved to; choose another file.\n",
       true,
       false},
      {{"--tiles", "new", "--svg", "new"},
       "terrain-quadtree: cannot write the tileset to 'new': it is the file the picture is saved "
       "to; choose another file.\n",
       true,
       false},
      {{"--tiles", "new", "--tile-cells", "6"},
       cells + "6'; see 'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tiles", "new", "--tile-cells=2"},
       cells + "2'; see 'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tiles", "new", "--tile-cells", "512"},
       cells + "512'; see 'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tiles", "new", "--tile-cells", "sixty-four"},
       cells + "sixty-four'; see 'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tile-cells", "8"},
       "terrain-quadtree: option '--tile-cells' needs '--tiles DIR' too: it sets how many cells "
       "across a tile of the tileset saved to DIR has; see 'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tiles="},
       "terrain-quadtree: option '--tiles' needs a folder name; see "
       "'terrain-quadtree --help'.\n",
       true,
       false},
      {{"--tiles", "new", "--tile-cells", "32"},
       "\nA tile of 32 cells is wider than the grid: for width 16, --tile-cells takes 4 to 16; "
       "nothing was built.\n",
       true,
       true},
  };
  const fs::path previous = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    fs::remove_all(scratch.path);
    ASSERT_TRUE(fs::create_directories(scratch.path + "/theirs"));
    { std::ofstream(scratch.path + "/theirs/tileset.json") << "{\"asset\":{\"version\":\"1.1\"}}"; }
    { std::ofstream(scratch.path + "/file.txt") << "mine"; }
    { std::ofstream(scratch.path + "/map.pgm", std::ios::binary) << "P2\n2 2\n9\n1 2\n3 4\n"; }
    const std::vector<std::string> before = FolderListing(scratch.path);
    RunOptions options;
    options.arguments = c.arguments;
    fs::current_path(scratch.path);
    const RunOutcome run = RunPiped("16 16\n", options);
    fs::current_path(previous);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, c.prompted ? AsWritten(kPrompts) : "");
    if (c.whole) {
      EXPECT_EQ(run.err, AsWritten(c.refused));
    } else {
      EXPECT_EQ(run.err.rfind(AsWritten(c.refused), 0), 0u) << run.err;
    }
    EXPECT_EQ(FolderListing(scratch.path), before);
    EXPECT_EQ(FolderListing(scratch.path + "/theirs"), std::vector<std::string>{"tileset.json"});
    EXPECT_EQ(ReadFileBytes(scratch.path + "/file.txt"), "mine");
  }
}

// `text` with every run of white space as one space, and the manual page's
// escapes (\-) undone, so that wrapped lines read as one.
std::string Flattened(const std::string& text) {
  // Grows one character at a time, so its last character tells whether a run of white space has
  // already been given its single space.
  std::string flat;
  for (char c : text) {
    // Drops each backslash and keeps what follows, so "\-\-help" becomes "--help". Other escapes
    // leave their letters behind: "\fB" becomes "fB". A phrase that is searched for must therefore
    // not have a font change inside it.
    if (c == '\\') continue;
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // "up to\n   8192" becomes "up to 8192". White space at the very start is kept as one space,
    // since flat is still empty then.
    if (space && !flat.empty() && flat.back() == ' ') continue;
    flat += space ? ' ' : c;
  }
  return flat;
}

// Reads from the source tree, whose path the TQ_SOURCE_DIR macro supplies, so the test does not
// depend on the current directory. A file that cannot be opened gives an empty string, and the
// searches then fail under that document's name.
std::string SourceFile(const std::string& path) {
  std::ifstream file(std::string(TQ_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The usage text, the README and the manual page tell the user the same
// limits, the ones the program applies, and the same options.
TEST(CommandLineRun, TheUsageTextReadmeAndManualPageAgreeWithTheProgram) {
  RunOptions options;
  options.arguments = {"--help"};
  const RunOutcome help = RunPiped("", options);
  ASSERT_EQ(help.status, 0);
  const std::string widths = "8, 16, 32, 64, ... up to " + std::to_string(kMaxWidth);
  const std::string heights =
      "for width " + std::to_string(kMaxWidth) + ": up to " + std::to_string(MaxHeight(kMaxWidth));
  const std::pair<const char*, std::string> documents[] = {
      {"--help", help.out},
      {"README.md", SourceFile("README.md")},
      {"manual page", SourceFile("doc/terrain-quadtree.1.in")}};
  for (const auto& [name, text] : documents) {
    const std::string flat = Flattened(text);
    for (const std::string& piece :
         {widths, heights, std::string("-h"), std::string("--help"), std::string("--version"),
          std::string("--camera"), std::string("--look-at"), std::string("--fov"),
          std::string("--viewport"), std::string("--view-distance"), std::string("--nodes"),
          std::string("--selected"), std::string("--mesh"), std::string("--tiles"),
          std::string("--tile-cells"), std::string("--no-wait")}) {
      EXPECT_NE(flat.find(piece), std::string::npos) << name << " does not say: " << piece;
    }
  }
}

struct OutputFailureCase {
  // Becomes part of the test's name, so it must be unique in the suite and made of letters, digits
  // and underscores.
  const char* name;
  std::vector<std::string> arguments;
  // Selects where standard output leads, and with it the error that writing meets.
  StandardOutput output;
  const char* cause;
};

void PrintTo(const OutputFailureCase& c, std::ostream* os) { *os << c.name; }

class OutputFailureRun : public ::testing::TestWithParam<OutputFailureCase> {};

// Also covers --version on a full disk: an answer that could not be written ends with status 1,
// even though the option itself was fine.
TEST_P(OutputFailureRun, SaysWhyAndEndsWithStatusOne) {
  if (GetParam().output == StandardOutput::kSmallFile && TestsAWindowsProgram()) {
    GTEST_SKIP() << "file-size limits are a POSIX matter";
  }
  RunOptions options;
  options.arguments = GetParam().arguments;
  options.output = GetParam().output;
  // The sizes are valid, so the output is the one thing left to fail.
  const RunOutcome run = RunPiped("8\n8\n", options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string("Could not write to standard output: ") + GetParam().cause),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
}

// The function at the end names the tests after the name field, giving
// SaysWhyAndEndsWithStatusOne/RunOnAFullDisk instead of a number. Its argument is GoogleTest's
// description of the parameter, hence param.param.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFailureRun,
    ::testing::Values(
        OutputFailureCase{
            "RunOnAFullDisk", {}, StandardOutput::kFullDisk, "No space left on device"},
        OutputFailureCase{
            "RunWithOutputClosed", {}, StandardOutput::kClosed, "Bad file descriptor"},
        OutputFailureCase{"VersionOnAFullDisk",
                          {"--version"},
                          StandardOutput::kFullDisk,
                          "No space left on device"},
        OutputFailureCase{
            "RunIntoAFileSizeLimit", {}, StandardOutput::kSmallFile, "File too large"}),
    [](const auto& param) { return std::string(param.param.name); });

struct InputFailureCase {
  const char* name;
  // A closed descriptor and a directory both make reading fail with an error, which is not the
  // same as input that is merely empty.
  StandardInput input;
  const char* cause;
};

void PrintTo(const InputFailureCase& c, std::ostream* os) { *os << c.name; }

class InputFailureRun : public ::testing::TestWithParam<InputFailureCase> {};

// Separates a failed read from the end of input. BadInputRun's empty text expects "Input ended",
// while here that message would hide the real cause.
TEST_P(InputFailureRun, SaysWhyAndEndsWithStatusOne) {
  RunOptions options;
  options.input = GetParam().input;
  const RunOutcome run = RunPiped("", options);
  EXPECT_EQ(run.status, 1) << run.err;
  // Windows names the cause in its own words.
  const std::string cause = TestsAWindowsProgram() ? "" : GetParam().cause + std::string(".\n");
  EXPECT_NE(run.err.find(AsWritten("Could not read standard input: " + cause)), std::string::npos)
      << run.err;
  // C++ runtimes commonly print this word when an exception is not caught, so its absence shows
  // that the program handled the failure itself.
  EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Input ended"), std::string::npos) << run.err;
  EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputFailureRun,
    ::testing::Values(InputFailureCase{"Closed", StandardInput::kClosed, "Bad file descriptor"},
                      InputFailureCase{"ADirectory", StandardInput::kDirectory, "Is a directory"}),
    [](const auto& param) { return std::string(param.param.name); });

// A file that the run saves is never the standard input it reads its sizes
// from, whatever name leads there: refused before the first prompt, and never
// written into (a pipe that no one else reads would take the table until it
// is full, and then hold the run for ever; a file would be replaced).
TEST(SavedFileOnStandardInput, IsRefusedBeforeAnythingIsAsked) {
  const ScratchFolder scratch("tq-input");
  ASSERT_NE(scratch.path, "");
  // Sizes whose table (163 KB) and picture are each more than a pipe holds (64 KiB).
  const std::string typed = "256 256\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string named;     // as the message shows it
    std::string what;      // as the message calls it
    bool fromFile;         // standard input is in.txt, else a pipe
    bool throughProcLink;  // the name is a link of the system's own to the pipe
  };
  const std::string table = "the node table", picture = "the picture",
                    selected = "the selected nodes", mesh = "the mesh", tileset = "the tileset";
  const Case cases[] = {
      {{"--camera", "1,1,1", "--mesh=/dev/stdin"}, "/dev/stdin", mesh, false, true},
      {{"--mesh", "sub/../hard.txt", "--camera", "1,1,1"}, "sub/../hard.txt", mesh, true, false},
      {{"--nodes", "/dev/stdin"}, "/dev/stdin", table, false, true},
      {{"--camera", "1,1,1", "--selected=/dev/fd/0"}, "/dev/fd/0", selected, false, true},
      {{"--selected", "./link.txt", "--camera", "1,1,1"}, "./link.txt", selected, true, false},
      {{"--svg", "/dev/stdin"}, "/dev/stdin", picture, false, true},
      {{"--nodes=/dev/fd/0"}, "/dev/fd/0", table, false, true},
      {{"--svg", "ok.svg", "--nodes", "/proc/self/fd/0"}, "/proc/self/fd/0", table, false, true},
      {{"--nodes", "in.txt"}, "in.txt", table, true, false},
      {{"--tiles", "in.txt"}, "in.txt", tileset, true, false},
      {{"--tiles=/dev/stdin"}, "/dev/stdin", tileset, false, true},
      {{"--svg", "./link.txt"}, "./link.txt", picture, true, false},
      {{"--nodes", "ok.csv", "--svg", "sub/../hard.txt"}, "sub/../hard.txt", picture, true, false},
  };
  const fs::path previous = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    if (!c.fromFile && TestsAWindowsProgram()) continue;  // POSIX names of the input
    fs::remove_all(scratch.path);
    ASSERT_TRUE(fs::create_directories(scratch.path + "/sub"));
    const std::string input = scratch.path + "/in.txt";
    { std::ofstream(input, std::ios::binary) << typed; }
    fs::create_symlink("in.txt", scratch.path + "/link.txt");
    fs::create_hard_link(input, scratch.path + "/hard.txt");
    const std::vector<std::string> before = FolderListing(scratch.path);
    RunOptions options;
    options.seconds = 20;  // a run that writes into its own pipe fails here rather than hangs
    options.arguments = c.arguments;
    if (c.fromFile) {
      options.input = StandardInput::kFile;
      options.inputFile = input;
    }
    // Run from the scratch folder, so that the names may be relative.
    fs::current_path(scratch.path);
    const RunOutcome run = RunPiped(c.fromFile ? "" : typed, options);
    fs::current_path(previous);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string refused =
        "terrain-quadtree: cannot write " + c.what + " to '" + c.named + "': ";
    if (kPortableSave && c.throughProcLink) {
      // The portable save reads the link as text, "pipe:[...]", a file it cannot make there.
      EXPECT_EQ(run.err.rfind(refused, 0), 0u) << run.err;
    } else {
      EXPECT_EQ(
          run.err,
          AsWritten(refused + "it is the standard input this run reads; choose another file.\n"));
    }
    EXPECT_EQ(ReadFileBytes(input), typed);
    EXPECT_EQ(FolderListing(scratch.path), before);
  }
}

// Without a console the waits end at once already: --no-wait, anywhere among
// the options, changes nothing that a run writes.
TEST(NoWait, ChangesNothingARunWritesWithoutAConsole) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"--camera", "5,40,5", "--look-at", "64,0,64", "--svg", "/dev/stdout"},
      {"--nodes", "/dev/stdout", "--camera", "1,1,1", "--fov", "180"}};
  for (const std::vector<std::string>& arguments : runs) {
    for (const std::size_t at : {std::size_t{0}, arguments.size()}) {
      std::vector<std::string> withNoWait = arguments;
      withNoWait.insert(withNoWait.begin() + static_cast<std::ptrdiff_t>(at), "--no-wait");
      SCOPED_TRACE(::testing::PrintToString(withNoWait));
      const RunOutcome plain = RunPiped("64 64\n", {30, 0, arguments});
      const RunOutcome run = RunPiped("64 64\n", {30, 0, withNoWait});
      EXPECT_EQ(run.status, plain.status);
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.err, plain.err);
    }
  }
}

TEST(BoundedInput, ANumberOfAHundredMillionDigitsIsRefusedWithoutBeingKept) {
  // Digits with no end and no newline: formatted input would keep them all.
  // The test holds only one megabyte of them.
  RunOptions options;
  // 100 copies of a million digits make the hundred million characters that the program receives.
  options.inputRepeats = 100;
  const RunOutcome run = RunPiped(std::string(1'000'000, '7'), options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("The width typed is longer than 64 characters"), std::string::npos)
      << run.err;
  // The refusal is followed by a new attempt, which finds nothing left. The program must therefore
  // read past the whole number without storing it.
  EXPECT_NE(run.err.find("Input ended"), std::string::npos) << run.err;
  // A sanitizer's shadow memory and an emulator's own memory would count towards the peak, and the
  // figure would then say little about the program.
  if (!kAddressSanitizer && !TestsAnEmulatedProgram()) {
    // 16 MiB, far below the roughly 95 MiB that the digits would take if they were held in memory.
    EXPECT_LT(run.peakKiB, 16 * 1024) << "KiB held at once";
  }
}

}  // namespace
