/*
 * Feeds typed text to ReadGridSize and checks the size it accepts, the prompts it writes to one
 * stream and the complaints it writes to another. Each case in kCases holds the whole input of one
 * dialogue, including the values refused along the way, and what should come of it. An accepted
 * size is followed further, into LeafCount and RootCorners, so the cases also pin down the tree
 * that the typed numbers lead to.
 */
#include "frontend/run/size_dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quadtree/tree_size.h"
#include "support/text.h"

namespace {

struct InputCase {
  const char* name;
  const char* typed;
  // False when the input ends before a usable width and height are found. The size fields of such
  // a case are zeros and are not compared.
  bool accepted;
  // Columns and rows count grid points, one more than the cells typed: "16 8" gives 17 and 9. The
  // leaves follow from the width alone, (16 / 4) squared = 16, whatever the height.
  std::uint32_t cols, rows, leafCount;
  // Indices of the root's corners in the row-by-row grid points. For 16 x 8 the last row starts at
  // 8 * 17 = 136 and ends at 136 + 16 = 152. With height 0 there is a single row, so the last two
  // corners repeat the first two.
  NodeCorners corners;
  // How often each value is asked for, the first time included, which shows what was kept. Typing
  // 8.5, 8, 8 gives 2 and 1, as only the width is asked for again; 8.5 twice and then "8 8" gives
  // 2 and 2, as neither value is kept.
  std::size_t widthPrompts, heightPrompts;
  const char* message;  // a piece of what err says; "" when it must stay silent
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class ReadGridSizeTest : public ::testing::TestWithParam<InputCase> {};

// Runs the dialogue on string streams. The outcome is asserted first, because the later checks
// mean little if the dialogue ended the wrong way.
TEST_P(ReadGridSizeTest, AcceptsSupportedSizesAndAnswersEverythingElse) {
  const InputCase& c = GetParam();
  std::istringstream in(c.typed);
  std::ostringstream out, err;
  GridSize size{};
  ASSERT_EQ(ReadGridSize(in, out, err, &size) == SizeDialogueEnd::kAccepted, c.accepted)
      << err.str();
  // A prompt is written once per question, not once per line read: blank lines bring no new one,
  // and a height typed on the width's line still has its own prompt.
  EXPECT_EQ(CountOf(out.str(), "Enter Grid Width: "), c.widthPrompts);
  EXPECT_EQ(CountOf(out.str(), "\nEnter Grid Height: "), c.heightPrompts);
  // An empty message demands complete silence. Searching for "" would succeed in any text, so this
  // case needs its own comparison.
  if (*c.message == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    // Only a piece is looked for, since a dialogue with several refusals writes several messages.
    // Some cases span the end of one message and the start of the next, which also fixes their
    // order.
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // A message does not imply refusal: height 16777217 is accepted with a notice that it is taken
  // as 16777216, and its size is still checked here.
  if (c.accepted) {
    EXPECT_EQ(size.cols, c.cols);
    EXPECT_EQ(size.rows, c.rows);
    EXPECT_EQ(LeafCount(size), c.leafCount);
    const NodeCorners root = RootCorners(size);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(root.index[i], c.corners.index[i]) << "corner " << i;
    }
  }
}

// Expected for any number that is no valid width, including 1e50, which is beyond a float's range;
// "nan" and plain words get the "must be a number" message instead.
constexpr const char* kWidthRule = "width must be 8, 16, 32, 64, ... or 8192 cells";
// A number of exactly 64 characters is still read, leading zeros included; one more and it is
// refused, even if its value would be a valid width.
constexpr const char* kTooLong = "width typed is longer than 64 characters";
// Expected when neither value has been accepted. Once one of them is held, the message names only
// the one still wanted, so those cases spell out their own text.
constexpr const char* kEnded = "Input ended before a width and a height were given";

// clang-format off
const InputCase kCases[] = {
    {"Square", "8\n8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 1, 1, ""},
    {"BothOnOneLine", "16 8\n", true, 17, 9, 16, {{0, 16, 136, 152}}, 1, 1, ""},
    {"BlankLinesSkippedWithoutNewPrompt", "\n\n  8\n\n\n16\n", true, 9, 17, 4, {{0, 8, 144, 152}}, 1, 1, ""},
    {"FractionsThatTruncateAlike", "8.01\n8.1\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 1, 1, ""},
    {"ExponentsAndSigns", "+1.6e1 8e0\n", true, 17, 9, 16, {{0, 16, 136, 152}}, 1, 1, ""},
    {"FlatGrid", "8\n0\n", true, 9, 1, 4, {{0, 8, 0, 8}}, 1, 1, ""},
    // Read as a 32-bit float, whose whole part is another number: said, and taken.
    {"HeightBeyondTheFloatsWholeNumbers", "8\n16777217\n", true, 9, 16777217, 4,
     {{0, 8, 150994944, 150994952}}, 1, 1, "Height 16777217 is taken as 16777216, the nearest"},
    {"FractionalWidthOnFlatGrid", "8.5\n0\n", true, 9, 1, 4, {{0, 8, 0, 8}}, 1, 1, ""},
    {"Widest", "8192\n8192\n", true, 8193, 8193, 4194304, {{0, 8192, 67117056, 67125248}}, 1, 1, ""},
    {"TallestForTheWidest", "8192 20480\n", true, 8193, 20481, 4194304, {{0, 8192, 167792640, 167800832}}, 1, 1, ""},
    {"TallestForTheNarrowest", "8 22369620\n", true, 9, 22369621, 4, {{0, 8, 201326580, 201326588}}, 1, 1, ""},

    {"WordForWidth", "wide\n8\n8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, "width must be a number"},
    {"NanForWidth", "nan 3\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, "width must be a number"},
    {"BeyondFloatRange", "1e50\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"NumberTooLongToKeep", "00000000000000000000000000000000000000000000000000000000000000008 7\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kTooLong},
    {"LongestNumberKept", "0000000000000000000000000000000000000000000000000000000000000008 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 1, 1, ""},
    {"ExponentWithoutDigits", "8e\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, "width must be a number"},
    {"SignAlone", "- 8\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, "width must be a number"},
    // One sign at most: each of these is refused, and the width asked for again.
    {"SignsOneTooMany", "+-8\n-+8\n--8\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 4, 1, "width must be a number"},
    {"NegativeWidth", "-8\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"WidthZero", "0\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"WidthFourIsOnlyALeaf", "4\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"WidthNotAPowerOfTwo", "12\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"WidthTooWide", "16384\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1, kWidthRule},
    {"FractionChangingTheLeafCount", "8.99\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1,
     "Width 8.99 is read as 8 cells, but its fraction changes the tree's count of leaves; type the width as a whole number, such as 8.\n"},
    {"RestOfARejectedLineIsDropped", "5 8\n16 16\n", true, 17, 17, 16, {{0, 16, 272, 288}}, 2, 1, kWidthRule},

    {"HeightNotAMultiple", "8\n3\n2\n", true, 9, 3, 4, {{0, 8, 18, 26}}, 1, 2, "height must be 0 or a multiple of 2"},
    {"NegativeHeight", "16\n-4\n4\n", true, 17, 5, 16, {{0, 16, 68, 84}}, 1, 2, "multiple of 4, at most"},
    {"HeightTooTall", "8192\n22528\n0\n", true, 8193, 1, 4194304, {{0, 8192, 0, 8192}}, 1, 2, "at most 20480"},
    {"WordForHeight", "8\nhigh\n8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 1, 2, "height must be a number"},
    // Which typed value moved the far corners: only that one is asked for again,
    // the other kept; both when only the pair moves them.
    {"FractionalWidthOffTheRows", "8.5\n8\n8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 1,
     "Width 8.5 is read as 8 cells, but with height 8 its fraction would put the grid's far corners off its rows; type the width again as a whole number, such as 8 (height 8 is kept).\n"},
    {"FractionalHeightOffTheRows", "8\n8.5\n8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 1, 2,
     "Height 8.5 is read as 8 cells, but with width 8 its fraction would put the grid's far corners off its rows; type the height again as a whole number, such as 8 (width 8 is kept).\n"},
    {"HalfAHeightOnTheNarrowest", "8\n0.5\n0\n", true, 9, 1, 4, {{0, 8, 0, 8}}, 1, 2,
     "Height 0.5 is read as 0 cells, but with width 8 its fraction"},
    {"BothFractionsOffTheRows", "8.5\n8.5\n8 8\n", true, 9, 9, 4, {{0, 8, 72, 80}}, 2, 2,
     "Width 8.5 and height 8.5 are read as 8 and 8 cells, but together their fractions would put the grid's far corners off its rows; type both again as whole numbers, such as 8 and 8.\n"},
    {"OnlyThePairOffTheRows", "8.1\n8.1\n16 4\n", true, 17, 5, 16, {{0, 16, 68, 84}}, 2, 2,
     "Width 8.1 and height 8.1 are read as 8 and 8 cells, but together their fractions"},
    {"SmallWidthFractionMovesTheLastCornerOnly", "16.22\n4\n16\n", true, 17, 5, 16, {{0, 16, 68, 84}}, 2, 1,
     "Width 16.22 is read as 16 cells, but with height 4 its fraction"},
    {"KeptHeightThatDoesNotSuitTheNewWidth", "8.5\n2\n16\n4\n", true, 17, 5, 16, {{0, 16, 68, 84}}, 2, 2,
     "Height 2, kept, is no height for width 16 (0 or a multiple of 4, at most 11184808); type the height again.\n"},

    {"NothingTyped", "", false, 0, 0, 0, {}, 1, 0, kEnded},
    {"EndAfterWidth", "8\n", false, 0, 0, 0, {}, 1, 1, "Input ended before a height was given"},
    {"EndAfterAWidthAskedAgain", "8.5\n8\n", false, 0, 0, 0, {}, 2, 1, "Input ended before a width was given"},
    {"EndAfterAWord", "abc", false, 0, 0, 0, {}, 2, 0, kEnded},
    {"EndAfterARejectedHeight", "8\n3", false, 0, 0, 0, {}, 1, 2, "Input ended before a height was given"},
    {"EndRightAfterANumberBeyondRange", "8\n1e40", false, 0, 0, 0, {}, 1, 2, "height must be 0 or a multiple of 2, at most 22369620.\n\nInput ended"},
    {"EndInsideANumberTooLongToKeep", "8\n11111111111111111111111111111111111111111111111111111111111111111111", false, 0, 0, 0, {}, 1, 2, "height typed is longer than 64 characters, more than any size needs; type it shorter.\n\nInput ended"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, ReadGridSizeTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
