#include <spng.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "picture/layers.h"

namespace {

// The height tint: Fabio Crameri's "oleron" (Scientific colour maps 7.0.1,
// Zenodo, doi:10.5281/zenodo.5501399, MIT licence), a perceptually uniform
// colour map made for topography and to be read alike by people with
// colour-vision deficiencies, as Debian's gmt-common ships it
// (share/gmt/cpt/SCM/oleron.cpt). Its two halves meet at sea level: blues
// from the deep to the shore, then greens and browns from the shore to pale
// summits, each lighter as it rises. These are each half's 128 colours.
constexpr int kHalfStops = 128;
constexpr unsigned char kSea[kHalfStops][3] = {
    {26, 38, 89},    {27, 40, 91},    {29, 41, 92},    {30, 43, 94},    {32, 44, 95},
    {33, 46, 97},    {35, 47, 98},    {36, 49, 100},   {38, 50, 101},   {40, 52, 103},
    {41, 53, 104},   {43, 55, 106},   {44, 56, 107},   {46, 58, 109},   {47, 59, 111},
    {49, 61, 112},   {50, 63, 114},   {52, 64, 115},   {53, 66, 117},   {55, 67, 118},
    {57, 69, 120},   {58, 71, 122},   {60, 72, 123},   {61, 74, 125},   {63, 75, 126},
    {65, 77, 128},   {66, 79, 130},   {68, 80, 131},   {69, 82, 133},   {71, 84, 135},
    {73, 85, 136},   {74, 87, 138},   {76, 89, 140},   {78, 90, 141},   {79, 92, 143},
    {81, 94, 145},   {83, 95, 146},   {84, 97, 148},   {86, 99, 150},   {88, 100, 151},
    {89, 102, 153},  {91, 104, 155},  {93, 105, 156},  {94, 107, 158},  {96, 109, 160},
    {98, 111, 162},  {100, 112, 163}, {101, 114, 165}, {103, 116, 167}, {105, 117, 169},
    {107, 119, 170}, {108, 121, 172}, {110, 123, 174}, {112, 125, 176}, {114, 126, 177},
    {115, 128, 179}, {117, 130, 181}, {119, 132, 183}, {121, 133, 184}, {122, 135, 186},
    {124, 137, 188}, {126, 139, 190}, {128, 141, 192}, {130, 142, 193}, {131, 144, 195},
    {133, 146, 197}, {135, 148, 199}, {137, 150, 201}, {139, 151, 202}, {141, 153, 204},
    {142, 155, 206}, {144, 157, 208}, {146, 159, 210}, {148, 161, 211}, {150, 162, 213},
    {152, 164, 215}, {153, 166, 217}, {155, 168, 219}, {157, 170, 220}, {159, 172, 222},
    {161, 173, 224}, {163, 175, 225}, {164, 177, 227}, {166, 179, 229}, {168, 181, 230},
    {170, 183, 232}, {172, 184, 233}, {173, 186, 234}, {175, 188, 236}, {177, 189, 237},
    {178, 191, 238}, {180, 193, 239}, {182, 194, 240}, {183, 196, 241}, {185, 198, 242},
    {186, 199, 243}, {188, 201, 243}, {189, 202, 244}, {191, 203, 244}, {192, 205, 245},
    {194, 206, 245}, {195, 208, 246}, {196, 209, 246}, {198, 210, 247}, {199, 212, 247},
    {200, 213, 248}, {202, 214, 248}, {203, 216, 248}, {204, 217, 249}, {206, 218, 249},
    {207, 220, 249}, {208, 221, 250}, {210, 222, 250}, {211, 224, 250}, {212, 225, 251},
    {214, 226, 251}, {215, 228, 251}, {216, 229, 252}, {218, 230, 252}, {219, 232, 252},
    {220, 233, 253}, {222, 234, 253}, {223, 236, 253}, {224, 237, 254}, {226, 238, 254},
    {227, 240, 254}, {228, 241, 255}, {230, 242, 255}};
constexpr unsigned char kLand[kHalfStops][3] = {
    {26, 76, 0},     {29, 77, 0},     {31, 78, 0},     {34, 79, 0},     {37, 79, 0},
    {39, 80, 0},     {42, 81, 0},     {44, 81, 0},     {47, 82, 0},     {49, 83, 0},
    {51, 84, 0},     {53, 84, 0},     {56, 85, 0},     {58, 86, 0},     {60, 86, 0},
    {62, 87, 0},     {64, 87, 0},     {66, 88, 0},     {68, 89, 0},     {70, 89, 0},
    {73, 90, 1},     {75, 91, 1},     {77, 92, 1},     {79, 92, 2},     {81, 93, 2},
    {83, 94, 2},     {85, 95, 3},     {87, 96, 4},     {90, 96, 5},     {92, 97, 6},
    {94, 98, 7},     {96, 99, 9},     {99, 100, 10},   {101, 102, 12},  {103, 103, 14},
    {106, 104, 16},  {108, 105, 18},  {110, 106, 20},  {113, 108, 22},  {115, 109, 24},
    {117, 110, 26},  {120, 112, 29},  {122, 113, 31},  {124, 114, 33},  {126, 116, 35},
    {129, 117, 37},  {131, 118, 40},  {133, 120, 42},  {135, 121, 44},  {138, 123, 46},
    {140, 124, 49},  {142, 125, 51},  {144, 127, 53},  {146, 128, 55},  {148, 130, 58},
    {151, 131, 60},  {153, 132, 62},  {155, 134, 64},  {157, 135, 67},  {159, 137, 69},
    {161, 138, 71},  {163, 140, 73},  {166, 141, 76},  {168, 143, 78},  {170, 144, 80},
    {172, 146, 83},  {174, 147, 85},  {177, 149, 87},  {179, 151, 89},  {181, 152, 92},
    {183, 154, 94},  {186, 156, 96},  {188, 157, 99},  {190, 159, 101}, {193, 161, 103},
    {195, 163, 106}, {197, 164, 108}, {199, 166, 110}, {202, 168, 113}, {204, 170, 115},
    {206, 172, 117}, {209, 173, 120}, {211, 175, 122}, {213, 177, 124}, {215, 179, 127},
    {217, 181, 129}, {220, 182, 132}, {222, 184, 134}, {224, 186, 137}, {226, 188, 139},
    {228, 190, 142}, {229, 192, 144}, {231, 194, 147}, {233, 196, 149}, {234, 197, 152},
    {236, 199, 154}, {237, 201, 157}, {238, 203, 159}, {240, 205, 162}, {241, 206, 164},
    {242, 208, 167}, {242, 210, 169}, {243, 212, 171}, {244, 213, 174}, {245, 215, 176},
    {245, 217, 178}, {246, 218, 181}, {246, 220, 183}, {247, 222, 185}, {247, 223, 188},
    {247, 225, 190}, {248, 226, 192}, {248, 228, 195}, {248, 230, 197}, {249, 231, 199},
    {249, 233, 201}, {249, 234, 204}, {250, 236, 206}, {250, 238, 208}, {250, 239, 211},
    {251, 241, 213}, {251, 243, 215}, {251, 244, 218}, {251, 246, 220}, {252, 248, 222},
    {252, 249, 225}, {252, 251, 227}, {253, 253, 230}};

// The light, from azimuth 315 degrees (the north-west) and 45 degrees above
// the horizon, as a unit vector (east, north, up): (cos 45 sin 315,
// cos 45 cos 315, sin 45). Written out, so that no platform's sine enters.
constexpr double kLightEast = -0.5;
constexpr double kLightNorth = 0.5;
constexpr double kLightUp = 0.70710678118654752;

// The shade is multiplied into the tint above this floor, so that land
// turned from the light stays tinted: a flat map gets 0.3 + 0.7 x 0.707.
constexpr double kAmbient = 0.3;

// The raster has a pixel for every kPicturePixelsPerPixel of the picture's
// at most, and one per cell at most: 500 x 500 for a large grid, whose
// 750 KB of samples encode to well under 1.5 MB even where no two
// neighbours are alike.
constexpr double kPicturePixelsPerPixel = 2;

// The heights that one half of the tint spans in a picture.
struct HalfSpan {
  bool used;
  double from, to;
};

// How one picture's heights take the tint: heights drawn on one side of sea
// level span that side's half; drawn on both sides, sea level is where the
// halves meet.
struct Tint {
  HalfSpan sea, land;
};

Tint TintFor(const HeightBounds& drawn) {
  return {{drawn.lowest < 0, drawn.lowest, std::min<double>(drawn.highest, 0)},
          {drawn.highest >= 0, std::max<double>(drawn.lowest, 0), drawn.highest}};
}

// The colour of `height`, between the nearest two colours of its half.
void TintAt(const Tint& tint, double height, double colour[3]) {
  const bool under = tint.sea.used && (height < 0 || !tint.land.used);
  const HalfSpan& span = under ? tint.sea : tint.land;
  const unsigned char(*half)[3] = under ? kSea : kLand;
  const double t = span.to > span.from ? (height - span.from) / (span.to - span.from) : 0;
  const double position = std::clamp(t, 0.0, 1.0) * (kHalfStops - 1);
  const int stop = std::min(static_cast<int>(position), kHalfStops - 2);
  const double along = position - stop;
  for (int c = 0; c < 3; ++c) {
    colour[c] = half[stop][c] + (half[stop + 1][c] - half[stop][c]) * along;
  }
}

// The grid's height at column x and row z (cells, within the grid), by
// bilinear interpolation of the four points around it.
double HeightAt(const TreeView& tree, double x, double z) {
  const GridSize& size = tree.size;
  assert(x >= 0 && x <= size.cols - 1 && z >= 0 && z <= (size.rows > 1 ? size.rows - 1 : 0));
  const auto column = std::min(static_cast<std::uint32_t>(x), size.cols - 2);
  const auto row = std::min(static_cast<std::uint32_t>(z), size.rows > 1 ? size.rows - 2 : 0);
  const double across = x - column;
  const double down = size.rows > 1 ? z - row : 0;
  const auto y = [&](std::uint32_t r, std::uint32_t c) {
    return static_cast<double>(tree.vertices[VertexIndex(size.cols, r, c)].y);
  };
  const double top = y(row, column) + (y(row, column + 1) - y(row, column)) * across;
  if (size.rows == 1) return top;
  const double bottom = y(row + 1, column) + (y(row + 1, column + 1) - y(row + 1, column)) * across;
  return top + (bottom - top) * down;
}

// The raster's pixels across and down, and the cells each covers.
struct Raster {
  std::uint32_t across, down;
  double cellsAcross, cellsDown;
};

Raster RasterOf(const Layout& layout) {
  const Part& part = layout.part;
  Raster raster;
  raster.across =
      std::min(part.width, static_cast<std::uint32_t>(layout.place.width / kPicturePixelsPerPixel));
  raster.down = part.height == 0
                    ? 1
                    : std::min(part.height, static_cast<std::uint32_t>(layout.place.height /
                                                                       kPicturePixelsPerPixel));
  raster.cellsAcross = static_cast<double>(part.width) / raster.across;
  raster.cellsDown = part.height == 0 ? 1 : static_cast<double>(part.height) / raster.down;
  return raster;
}

// The heights at the centres of the raster's row `row`, clamped to its rows.
void SampleRow(const Layout& layout, const Raster& raster, std::int64_t row,
               std::vector<double>* heights) {
  const std::int64_t clamped = std::clamp<std::int64_t>(row, 0, raster.down - 1);
  const double z =
      layout.part.height == 0 ? 0 : layout.part.z0 + (clamped + 0.5) * raster.cellsDown;
  for (std::uint32_t i = 0; i < raster.across; ++i) {
    (*heights)[i] = HeightAt(layout.tree, layout.part.x0 + (i + 0.5) * raster.cellsAcross, z);
  }
}

// The PNG's bytes, as base64 into the picture: three bytes make four
// characters, and up to two wait for the next write.
struct Base64 {
  SvgText* out;
  unsigned char held[3];
  int count;
};

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void EmitHeld(Base64* base64) {
  const unsigned char* b = base64->held;
  const char quad[4] = {kBase64Digits[b[0] >> 2], kBase64Digits[((b[0] & 3) << 4) | (b[1] >> 4)],
                        base64->count > 1 ? kBase64Digits[((b[1] & 15) << 2) | (b[2] >> 6)] : '=',
                        base64->count > 2 ? kBase64Digits[b[2] & 63] : '='};
  Append(*base64->out, quad, 4);
  base64->held[0] = base64->held[1] = base64->held[2] = 0;
  base64->count = 0;
}

int WritePng(spng_ctx*, void* user, void* bytes, std::size_t length) {
  auto* base64 = static_cast<Base64*>(user);
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    base64->held[base64->count++] = byte[i];
    if (base64->count == 3) EmitHeld(base64);
  }
  return 0;
}

// libspng's answers: with our own well-formed image, only memory can fail it.
void Check(int answer) {
  if (answer != 0 && answer != SPNG_EOI) throw std::bad_alloc();
}

// The raster's rows, each shaded by Horn's method (the 3 x 3 gradient that
// the standard GIS tools use by default) over the rows above and below,
// edges repeated, and tinted by height; encoded a row at a time.
void EncodeRelief(spng_ctx* png, const Layout& layout, const Raster& raster) {
  const double exaggeration = ReliefExaggeration(layout);
  const Tint tint = TintFor(layout.heights);
  std::vector<double> above(raster.across), here(raster.across), below(raster.across);
  std::vector<unsigned char> pixels(std::size_t{3} * raster.across);
  SampleRow(layout, raster, -1, &above);
  SampleRow(layout, raster, 0, &here);
  for (std::uint32_t row = 0; row < raster.down; ++row) {
    SampleRow(layout, raster, row + 1, &below);
    for (std::uint32_t i = 0; i < raster.across; ++i) {
      const std::uint32_t west = i == 0 ? 0 : i - 1;
      const std::uint32_t east = i + 1 == raster.across ? i : i + 1;
      // Horn: a b c / d e f / g h i, the north row first.
      const double a = above[west], b = above[i], c = above[east];
      const double d = here[west], f = here[east];
      const double g = below[west], h = below[i], k = below[east];
      const double toEast = ((c + 2 * f + k) - (a + 2 * d + g)) / (8 * raster.cellsAcross);
      const double toSouth = ((g + 2 * h + k) - (a + 2 * b + c)) / (8 * raster.cellsDown);
      const double p = toEast * exaggeration;
      const double q = -toSouth * exaggeration;  // towards the north
      // The surface's normal (-p, -q, 1), normalised, against the light.
      const double lit =
          (-p * kLightEast - q * kLightNorth + kLightUp) / std::sqrt(1 + p * p + q * q);
      const double shade = kAmbient + (1 - kAmbient) * std::max(lit, 0.0);
      double colour[3];
      TintAt(tint, here[i], colour);
      for (int channel = 0; channel < 3; ++channel) {
        pixels[3 * i + channel] = static_cast<unsigned char>(colour[channel] * shade + 0.5);
      }
    }
    Check(spng_encode_row(png, pixels.data(), pixels.size()));
    above.swap(here);
    here.swap(below);
  }
}

}  // namespace

void WriteHeightBar(SvgText& out, const Layout& layout, double top) {
  const double left = layout.legendX + 1;
  const HeightBounds& drawn = layout.heights;
  const double range = static_cast<double>(drawn.highest) - drawn.lowest;
  const Tint tint = TintFor(drawn);
  const auto stop = [&](double offset, double height) {
    double colour[3];
    TintAt(tint, height, colour);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(colour[0] + 0.5),
                  static_cast<int>(colour[1] + 0.5), static_cast<int>(colour[2] + 0.5));
    out << "<stop offset=\"" << offset << "\" stop-color=\"" << hex << "\"/>\n";
  };
  // The tint sampled evenly from the lowest height to the highest; sea level,
  // where it lies inside, as a sharp edge between the halves.
  constexpr int kBarStops = 33;
  const bool shore = drawn.lowest < 0 && drawn.highest > 0;
  out << "<linearGradient id=\"heights\">\n";
  for (int i = 0; i < kBarStops; ++i) {
    const double offset = static_cast<double>(i) / (kBarStops - 1);
    const double height = drawn.lowest + offset * range;
    if (shore && height >= 0 && height - range / (kBarStops - 1) < 0) {
      const double atShore = -drawn.lowest / range;
      stop(atShore, std::nextafter(0.0, -1.0));
      stop(atShore, 0);
    }
    stop(offset, height);
  }
  out << "</linearGradient>\n"
      << "<rect class=\"bar\" x=\"" << left << "\" y=\"" << top + kBarTop << "\" width=\""
      << kBarLength << "\" height=\"" << kBarHeight << "\"/>\n";
}

void WriteRelief(SvgText& out, const Layout& layout) {
  if (layout.heightmap == nullptr) return;
  const Raster raster = RasterOf(layout);
  const Placement& place = layout.place;
  out << "<image x=\"" << place.left << "\" y=\"" << place.top << "\" width=\"" << place.width
      << "\" height=\"" << place.height
      << "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  Base64 base64{&out, {0, 0, 0}, 0};
  spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
  if (png == nullptr) throw std::bad_alloc();
  try {
    spng_ihdr header{};
    header.width = raster.across;
    header.height = raster.down;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    Check(spng_set_png_stream(png, WritePng, &base64));
    Check(spng_set_ihdr(png, &header));
    // Fast over small: deflate's quickest level and one filter, the row
    // above, for every row (smooth land compresses well with it) take a
    // quarter of the time of the defaults, for a picture about a tenth larger.
    Check(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 1));
    Check(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP));
    Check(spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    EncodeRelief(png, layout, raster);
  } catch (...) {
    spng_ctx_free(png);
    throw;
  }
  spng_ctx_free(png);
  if (base64.count > 0) EmitHeld(&base64);
  out << "\"/>\n";
}
