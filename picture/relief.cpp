#include <spng.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "picture/layers.h"

namespace {

// The height tint: Peter Kovesi's CET-CBL1 (linear_protanopic_deuteranopic_
// kbjyw_5_95_c25), a perceptually uniform linear colour map made for readers
// with protanopia and deuteranopia as for everyone else, from "Good Colour
// Maps: How to Design Them" (Kovesi, 2015, arXiv:1509.03700) and its CET
// colour map set, as Debian's python3-colorcet ships it. Its darkest part is
// left out, so that the shading still shows on the lowest land: these are its
// entries 95, 100, ... 255 of 256, blue low land through grey and gold to
// white summits, lightness rising evenly from about 38 to 95.
constexpr int kTintStops = 33;
constexpr unsigned char kTint[kTintStops][3] = {
    {64, 90, 141},   {75, 94, 138},   {85, 99, 135},   {94, 103, 131},  {102, 107, 128},
    {110, 112, 124}, {117, 116, 121}, {124, 121, 117}, {131, 125, 113}, {138, 129, 109},
    {145, 134, 105}, {152, 138, 101}, {158, 143, 96},  {165, 148, 92},  {171, 152, 89},
    {177, 157, 89},  {182, 161, 90},  {187, 166, 93},  {193, 171, 97},  {197, 176, 103},
    {202, 180, 109}, {207, 185, 117}, {211, 190, 125}, {215, 195, 134}, {219, 200, 143},
    {223, 205, 154}, {226, 210, 165}, {229, 215, 176}, {232, 220, 188}, {235, 225, 201},
    {237, 230, 213}, {239, 235, 227}, {241, 241, 241}};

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

// The tint at `t` in [0, 1], between the two nearest stops.
void TintAt(double t, double colour[3]) {
  const double position = std::clamp(t, 0.0, 1.0) * (kTintStops - 1);
  const int stop = std::min(static_cast<int>(position), kTintStops - 2);
  const double along = position - stop;
  for (int c = 0; c < 3; ++c) {
    colour[c] = kTint[stop][c] + (kTint[stop + 1][c] - kTint[stop][c]) * along;
  }
}

// The grid's height at column x and row z (cells, within the grid), by
// bilinear interpolation of the four points around it.
double HeightAt(const GridSize& size, double x, double z) {
  assert(x >= 0 && x <= size.cols - 1 && z >= 0 && z <= (size.rows > 1 ? size.rows - 1 : 0));
  const auto column = std::min(static_cast<std::uint32_t>(x), size.cols - 2);
  const auto row = std::min(static_cast<std::uint32_t>(z), size.rows > 1 ? size.rows - 2 : 0);
  const double across = x - column;
  const double down = size.rows > 1 ? z - row : 0;
  const auto y = [&](std::uint32_t r, std::uint32_t c) {
    return static_cast<double>(vertexArray[VertexIndex(size.cols, r, c)].y);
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
    (*heights)[i] = HeightAt(layout.size, layout.part.x0 + (i + 0.5) * raster.cellsAcross, z);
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
  const double range = static_cast<double>(layout.heights.highest) - layout.heights.lowest;
  const double exaggeration = ReliefExaggeration(layout);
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
      double tint[3];
      TintAt(range > 0 ? (here[i] - layout.heights.lowest) / range : 0, tint);
      for (int channel = 0; channel < 3; ++channel) {
        pixels[3 * i + channel] = static_cast<unsigned char>(tint[channel] * shade + 0.5);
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
  out << "<linearGradient id=\"heights\">\n";
  for (int i = 0; i < kTintStops; ++i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", kTint[i][0], kTint[i][1], kTint[i][2]);
    out << "<stop offset=\"" << static_cast<double>(i) / (kTintStops - 1) << "\" stop-color=\""
        << colour << "\"/>\n";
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
