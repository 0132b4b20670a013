// Numbers as the report writes them, heights far beyond any grid coordinate included.
#include "vertex_text/vertex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NumberCase {
  float value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

class CoordinateText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CoordinateText, IsWrittenAsPrintfsG) {
  char text[kCoordinateTextLength];
  EXPECT_EQ(std::string(text, FormatCoordinate(text, GetParam().value)), GetParam().text);
}

// Beyond the range of a 32-bit integer, a whole number is no longer converted
// to one (which was undefined) before its range was checked.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CoordinateText,
    ::testing::Values(NumberCase{0, "0"}, NumberCase{-0.0f, "-0"}, NumberCase{16, "16"},
                      NumberCase{0.5f, "0.5"}, NumberCase{999999, "999999"},
                      NumberCase{-999999, "-999999"}, NumberCase{1000000, "1e+06"},
                      NumberCase{16383.5f, "16383.5"}, NumberCase{3e9f, "3e+09"},
                      NumberCase{-3e9f, "-3e+09"}, NumberCase{3.4e38f, "3.4e+38"},
                      NumberCase{-1.17549435e-38f, "-1.17549e-38"}));

TEST(VertexText, WritesTheThreeNumbersBetweenCommas) {
  char text[kVertexTextLength];
  const Vertex v{8, -4.5e9f, 0.25f};
  EXPECT_EQ(std::string(text, FormatVertex(text, v)), "8,-4.5e+09,0.25");
}

}  // namespace
