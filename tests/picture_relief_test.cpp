#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "picture/plan/tint.h"
#include "picture/relief/relief_image.h"
#include "picture/svg/line_style.h"
#include "picture/svg/svg_text.h"
#include "picture/tree_picture.h"

namespace {

// The colour map's ends, as oleron gives them: the deep, the sea at the
// shore, the land at the shore, the summits.
struct Colour {
  double red, green, blue;
};
constexpr Colour kDeep{26, 38, 89};
constexpr Colour kSeaShore{230, 242, 255};
constexpr Colour kLandShore{26, 76, 0};
constexpr Colour kSummit{253, 253, 230};

struct TintCase {
  const char* name;
  HeightBounds drawn;  // the picture's lowest and highest heights
  double height;
  Colour colour;
};

void PrintTo(const TintCase& c, std::ostream* os) { *os << c.name; }

constexpr TintCase kTintEnds[] = {
    // Sea and land: each spans its half, and they meet at sea level.
    {"Deepest", {-50, 200}, -50, kDeep},
    {"JustUnderSeaLevel", {-50, 200}, -1e-9, kSeaShore},
    {"SeaLevel", {-50, 200}, 0, kLandShore},
    {"Highest", {-50, 200}, 200, kSummit},
    // Land alone spans the land's half, sea alone the sea's.
    {"LowestLand", {10, 200}, 10, kLandShore},
    {"HighestLand", {10, 200}, 200, kSummit},
    {"DeepestSea", {-300, -10}, -300, kDeep},
    {"ShallowestSea", {-300, -10}, -10, kSeaShore},
    // A flat part takes its half's first colour.
    {"FlatLand", {5, 5}, 5, kLandShore},
    {"FlatSea", {-5, -5}, -5, kDeep},
    // Past the heights drawn, the nearer end's colour.
    {"AboveTheHighest", {10, 200}, 1e6, kSummit},
    {"BelowTheDeepest", {-300, -10}, -1e6, kDeep},
};

class TintEndsTest : public ::testing::TestWithParam<TintCase> {};

TEST_P(TintEndsTest, GivesTheColourMapsEnds) {
  const TintCase& c = GetParam();
  double colour[3];
  TintAt(TintFor(c.drawn), c.height, colour);
  EXPECT_NEAR(colour[0], c.colour.red, 1e-6);
  EXPECT_NEAR(colour[1], c.colour.green, 1e-6);
  EXPECT_NEAR(colour[2], c.colour.blue, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Ends, TintEndsTest, ::testing::ValuesIn(kTintEnds),
                         [](const auto& param) { return std::string(param.param.name); });

double Luminance(const double colour[3]) { return RelativeLuminance(colour); }

TEST(Tint, LightensAsItRisesAlongEachHalfAndDarkensOnlyAtTheShore) {
  const HeightBounds drawn{-50, 200};
  const Tint tint = TintFor(drawn);
  constexpr int kSamples = 2000;  // some fifteen between each two of a half's colours
  double before = -1;
  for (int i = 0; i <= kSamples; ++i) {
    const double height = drawn.lowest + (drawn.highest - drawn.lowest) * i / kSamples;
    double colour[3];
    TintAt(tint, height, colour);
    const double luminance = Luminance(colour);
    const bool crossedTheShore = height >= 0 && height - 250.0 / kSamples < 0;
    if (crossedTheShore) {
      EXPECT_LT(luminance, before) << "the land's shore is darker than the sea's";
    } else {
      EXPECT_GT(luminance, before) << "at height " << height;
    }
    before = luminance;
  }
}

// The red, green and blue (0 to 255) of "#rrggbb".
void RgbOf(HexColour colour, double rgb[3]) {
  const long value = std::strtol(colour + 1, nullptr, 16);
  rgb[0] = static_cast<double>(value >> 16);
  rgb[1] = static_cast<double>((value >> 8) & 255);
  rgb[2] = static_cast<double>(value & 255);
}

// The most of a casing pixel that the line's anti-aliased edge may cover (see
// the scaled test below).
constexpr double kLineOverCasing = 0.2;

TEST(Casing, EveryLevelsLineStandsOutOnAnyReliefByItsColourOrACasingStroke) {
  // Every colour the relief can take: the tint of land and sea, each of its
  // colours under every shade from the floor (0.3) to full light.
  const Tint tint = TintFor(HeightBounds{-1000, 1000});
  for (int level = 0; level < 8; ++level) {
    const LineStyle style = LevelLineStyle(level);
    const double line = RelativeLuminance(style.colour);
    EXPECT_GE(ContrastRatio(line, RelativeLuminance(style.inner)), 3) << "level " << level;
    // Each stroke's own whole pixels on each side, wherever the line falls.
    for (double middle = 40; middle < 41; middle += 0.05) {
      const CasingSpan inner = CasingSpanOf(middle, style.weight, kInnerCasing);
      const CasingSpan outer = CasingSpanOf(middle, style.weight, kOuterCasing);
      EXPECT_LE(inner.from + kCasingPixels, middle - style.weight / 2);
      EXPECT_GE(inner.to - kCasingPixels, middle + style.weight / 2);
      EXPECT_EQ(outer.from + kCasingPixels, inner.from);
      EXPECT_EQ(outer.to - kCasingPixels, inner.to);
      EXPECT_EQ(inner.from, std::floor(inner.from));
      EXPECT_EQ(inner.to, std::floor(inner.to));
      // A line crossing this one's end, at `middle`, is cased over all its casing's width.
      EXPECT_LE(middle - CasingReach(style.weight), outer.from);
      EXPECT_GE(middle + CasingReach(style.weight), outer.to);
    }
    // The inner stroke as the picture may show it scaled: partly under the
    // line's edge, the two blended as renderers blend, in sRGB.
    double lineRgb[3], innerRgb[3], blended[3];
    RgbOf(style.colour, lineRgb);
    RgbOf(style.inner, innerRgb);
    for (int c = 0; c < 3; ++c) {
      blended[c] = (1 - kLineOverCasing) * innerRgb[c] + kLineOverCasing * lineRgb[c];
    }
    const double innerSeen = RelativeLuminance(blended);
    double weakest = 21;
    for (int i = 0; i <= 2000; ++i) {
      double colour[3];
      TintAt(tint, -1000 + i, colour);
      for (int s = 0; s <= 70; ++s) {
        const double shade = 0.3 + 0.01 * s;
        const double relief[3] = {colour[0] * shade, colour[1] * shade, colour[2] * shade};
        const double ground = RelativeLuminance(relief);
        const double best = std::max({ContrastRatio(line, ground), ContrastRatio(innerSeen, ground),
                                      ContrastRatio(RelativeLuminance(style.outer), ground)});
        weakest = std::min(weakest, best);
      }
    }
    EXPECT_GE(weakest, 3) << "level " << level;
  }
}

// Whether a pixel of the band from `from` to `to` (in a window's pixels) has
// its centre inside it, with at most kLineOverCasing of it on the line from
// `lineFrom` to `lineTo`: drawn with crisp edges, such a pixel takes the
// band's colour, and the line's anti-aliased edge blends in no more than that.
bool ShowsAPixelOfItsOwn(double from, double to, double lineFrom, double lineTo) {
  for (double pixel = std::floor(from); pixel < to; ++pixel) {
    const double centre = pixel + 0.5;
    const double underLine =
        std::fmax(0, std::fmin(pixel + 1, lineTo) - std::fmax(pixel, lineFrom));
    if (from < centre && centre < to && underLine <= kLineOverCasing) return true;
  }
  return false;
}

TEST(Casing, ScaledToFitAWindowEachStrokeStillShowsAPixelOfItsOwnOnEachSide) {
  // The picture scaled as a window fits it, from its own size down to two
  // thirds (800 / 1209: the README's Jacksboro picture in a 1280 x 800
  // window is 0.66) and a little under, placed anywhere on the pixels.
  for (const double scale : {1.0, 0.9, 0.8, 800.0 / 1209, 0.65}) {
    for (const double offset : {0.0, 0.27, 0.5, 0.81}) {
      for (int level = 0; level < 8; ++level) {
        const double weight = LevelLineStyle(level).weight;
        for (double middle = 40; middle < 41; middle += 0.05) {
          const CasingSpan inner = CasingSpanOf(middle, weight, kInnerCasing);
          const CasingSpan outer = CasingSpanOf(middle, weight, kOuterCasing);
          const auto at = [&](double x) { return offset + x * scale; };
          const double lineFrom = at(middle - weight / 2), lineTo = at(middle + weight / 2);
          EXPECT_TRUE(ShowsAPixelOfItsOwn(at(outer.from), at(inner.from), lineFrom, lineTo) &&
                      ShowsAPixelOfItsOwn(at(inner.from), lineFrom, lineFrom, lineTo) &&
                      ShowsAPixelOfItsOwn(lineTo, at(inner.to), lineFrom, lineTo) &&
                      ShowsAPixelOfItsOwn(at(inner.to), at(outer.to), lineFrom, lineTo))
              << "level " << level << " at " << middle << ", scaled " << scale << " from "
              << offset;
        }
      }
    }
  }
}

// The base64 of `bytes`, handed over in two pieces, the first `split` long.
std::string Base64Of(const std::string& bytes, std::size_t split) {
  std::ostringstream stream;
  SvgText svg{stream, std::vector<char>(kSvgBufferBytes), 0};
  Base64 base64{&svg, {0, 0, 0}, 0};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  AppendBase64(&base64, data, split);
  AppendBase64(&base64, data + split, bytes.size() - split);
  EndBase64(&base64);
  Flush(svg);
  return stream.str();
}

struct Base64Case {
  std::string bytes, text;
};

TEST(Base64, PadsOneAndTwoLeftoverBytesWhereverTheBytesAreSplit) {
  // RFC 4648's examples, and the last two digits and the zero and full bytes.
  const Base64Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\0\0\0\xff", 4), "AAAA/w=="},
  };
  for (const Base64Case& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      EXPECT_EQ(Base64Of(c.bytes, split), c.text) << "'" << c.text << "' split at " << split;
    }
  }
}

TEST(CheckEncoding, SaysMemoryAsMemoryAndAnyOtherFailureInLibspngsWords) {
  EXPECT_NO_THROW(CheckEncoding(0));
  EXPECT_NO_THROW(CheckEncoding(SPNG_EOI));  // after the last row
  EXPECT_THROW(CheckEncoding(SPNG_EMEM), std::bad_alloc);
  for (const int failure : {SPNG_EZLIB, SPNG_EZLIB_INIT, SPNG_IO_ERROR, SPNG_EWIDTH}) {
    try {
      CheckEncoding(failure);
      ADD_FAILURE() << "libspng's " << failure << " passed";
    } catch (const PictureEncoderError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("the PNG encoder (libspng) failed: ") + spng_strerror(failure));
    }
  }
}

}  // namespace
