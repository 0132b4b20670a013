// Numbers as the report writes them, heights far beyond any grid coordinate included.
#include "report_text/report_text.h"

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

struct DoubleCase {
  double value;
  const char* text;
};

void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.text; }

class DoubleText : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleText, IsWrittenAsPrintfsG) {
  char text[kCoordinateTextLength];
  EXPECT_EQ(std::string(text, FormatDouble(text, GetParam().value)), GetParam().text);
}

// As a float's, and beyond a float's range and precision.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DoubleText,
    ::testing::Values(DoubleCase{0, "0"}, DoubleCase{-0.0, "-0"}, DoubleCase{0.008, "0.008"},
                      DoubleCase{999999, "999999"}, DoubleCase{1000000, "1e+06"},
                      DoubleCase{16777217, "1.67772e+07"}, DoubleCase{0.1, "0.1"},
                      DoubleCase{8.0000397e40, "8.00004e+40"}, DoubleCase{1.5e48, "1.5e+48"},
                      DoubleCase{-1.7976931348623157e308, "-1.79769e+308"},
                      DoubleCase{-2.2250738585072014e-308, "-2.22507e-308"}));

TEST(VertexText, WritesTheThreeNumbersBetweenCommas) {
  char text[kVertexTextLength];
  const Vertex v{8, -4.5e9f, 0.25f};
  EXPECT_EQ(std::string(text, FormatVertex(text, v)), "8,-4.5e+09,0.25");
}

}  // namespace
