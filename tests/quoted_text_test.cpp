/*
 * Checks how WriteQuoted shows text that may hold any bytes. Printable characters stay as they
 * are, while control characters, malformed UTF-8, invisible or direction-changing characters and
 * private-use ones come out with each byte as a backslash, an x and two hex digits. Every case
 * runs through one parameterised test that compares the whole output, so a single byte too many or
 * too few fails it.
 */
#include "frontend/text/quoted_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct QuotedCase {
  const char* name;
  // The literals are split before a following "b" because a hex escape takes in every hex digit
  // after it: unsplit, the b would become part of the escape's number.
  std::string text;
  // An escaped character counts once towards the limit of 64, however long it looks: 63 letters
  // and one three-byte character fill it, and the "bc" after them becomes "...".
  std::string shown;
};

// Prints the name only, which keeps the raw control bytes of the text out of the test listing.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class QuotedText : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedText, ShowsOnlyWhatPrintsAsItself) {
  const QuotedCase& c = GetParam();
  std::ostringstream out;
  // Passed as a C string, so a sequence cut short at the end meets the terminating zero where its
  // next byte should be, and reading must stop there.
  WriteQuoted(out, c.text.c_str());
  EXPECT_EQ(out.str(), c.shown);
}

// Each case between "a" and "b", so that the bytes around it are seen to stay.
// clang-format off
const QuotedCase kCases[] = {
    {"Ascii", "a-b", "a-b"},
    {"TwoBytes", "a\xc3\xa9" "b", "a\xc3\xa9" "b"},
    {"ThreeBytes", "a\xe2\x82\xac" "b", "a\xe2\x82\xac" "b"},
    {"FourBytes", "a\xf0\x9f\x99\x82" "b", "a\xf0\x9f\x99\x82" "b"},
    {"LastCodePointBeforeThePrivateAreas", "a\xef\xbf\xbd" "b", "a\xef\xbf\xbd" "b"},
    {"Escape", "a\x1b" "b", "a\\x1bb"},
    {"Delete", "a\x7f" "b", "a\\x7fb"},
    {"C1Csi", "a\xc2\x9b" "b", "a\\xc2\\x9bb"},
    {"OverlongEscape", "a\xe0\x80\x9b" "b", "a\\xe0\\x80\\x9bb"},
    {"OverlongCsi", "a\xe0\x82\x9b" "b", "a\\xe0\\x82\\x9bb"},
    {"OverlongTwoByteSlash", "a\xc0\xaf" "b", "a\\xc0\\xafb"},
    {"OverlongFourBytes", "a\xf0\x80\x80\x80" "b", "a\\xf0\\x80\\x80\\x80b"},
    {"Surrogate", "a\xed\xa0\x80" "b", "a\\xed\\xa0\\x80b"},
    {"AboveTheLastCodePoint", "a\xf4\x90\x80\x80" "b", "a\\xf4\\x90\\x80\\x80b"},
    {"NoLeadByteAtAll", "a\xf8\x88\x80\x80\x80" "b", "a\\xf8\\x88\\x80\\x80\\x80b"},
    {"CutShortByTheEnd", "a\xe2\x82", "a\\xe2\\x82"},
    {"CutShortByAnotherCharacter", "a\xe2\x82" "b", "a\\xe2\\x82b"},
    {"SoftHyphen", "a\xc2\xad" "b", "a\\xc2\\xadb"},
    {"ArabicLetterMark", "a\xd8\x9c" "b", "a\\xd8\\x9cb"},
    {"MongolianVowelSeparator", "a\xe1\xa0\x8e" "b", "a\\xe1\\xa0\\x8eb"},
    {"ZeroWidthSpace", "a\xe2\x80\x8b" "b", "a\\xe2\\x80\\x8bb"},
    {"RightToLeftMark", "a\xe2\x80\x8f" "b", "a\\xe2\\x80\\x8fb"},
    {"LineSeparator", "a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8b"},
    {"RightToLeftOverride", "a\xe2\x80\xae" "b", "a\\xe2\\x80\\xaeb"},
    {"WordJoiner", "a\xe2\x81\xa0" "b", "a\\xe2\\x81\\xa0b"},
    {"InvisiblePlus", "a\xe2\x81\xa4" "b", "a\\xe2\\x81\\xa4b"},
    {"LeftToRightIsolate", "a\xe2\x81\xa6" "b", "a\\xe2\\x81\\xa6b"},
    {"PopDirectionalIsolate", "a\xe2\x81\xa9" "b", "a\\xe2\\x81\\xa9b"},
    {"ByteOrderMark", "a\xef\xbb\xbf" "b", "a\\xef\\xbb\\xbfb"},
    {"InterlinearAnnotationAnchor", "a\xef\xbf\xb9" "b", "a\\xef\\xbf\\xb9b"},
    {"InterlinearAnnotationTerminator", "a\xef\xbf\xbb" "b", "a\\xef\\xbf\\xbbb"},
    {"PrivateUse", "a\xee\x80\x80" "b", "a\\xee\\x80\\x80b"},
    {"SupplementaryPrivateUseA", "a\xf3\xb0\x80\x80" "b", "a\\xf3\\xb0\\x80\\x80b"},
    {"SupplementaryPrivateUseB", "a\xf4\x8f\xbf\xbd" "b", "a\\xf4\\x8f\\xbf\\xbdb"},
    {"NeighboursOfTheHiddenOnesPrint", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5"},
    // An escaped character counts as one of the 64 shown.
    {"CutAfter64Characters", std::string(63, 'a') + "\xe2\x80\xae" "bc", std::string(63, 'a') + "\\xe2\\x80\\xae..."},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, QuotedText, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
