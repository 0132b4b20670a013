#include "frontend/grid_size.h"

#include <cassert>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "grid/grid.h"

namespace {

// The program's byte counts are 32-bit: every array must stay below this.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 32;
constexpr std::uint32_t kLeafWidth = 4;

enum class ReadResult { kNumber, kNotANumber, kEnd };

// Reads one number as typed. Blank lines are skipped; the rest of the line stays
// for the next read. A failed read discards the rest of its line.
ReadResult ReadNumber(std::istream& in, float* value) {
  if (in >> *value) {
    return ReadResult::kNumber;
  }
  if (in.eof() || in.bad()) {
    return ReadResult::kEnd;  // a stream that cannot be read further has ended too
  }
  in.clear();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return ReadResult::kNotANumber;
}

void DiscardLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// The run's conversion of a derived value: truncation toward zero, low 32 bits
// kept. The value must lie below 2^63.
std::uint32_t Truncate(long double value) {
  assert(std::fabs(value) < 9.2e18L);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

bool IsSupportedWidth(std::uint32_t width) {
  return width >= 2 * kLeafWidth && width <= kMaxWidth && (width & (width - 1)) == 0;
}

// The width alone decides cols, the leaf count and root corner 1. A typed width
// is usable when those come out as for a supported whole width (8.01 acts as 8).
bool AcceptWidth(float typed, std::uint32_t* width) {
  if (!(typed >= 0.0f && typed < static_cast<float>(2 * kMaxWidth))) {
    return false;
  }
  const long double w = typed;
  const std::uint32_t whole = Truncate(w);
  const std::uint32_t quarter = whole / kLeafWidth;
  if (!IsSupportedWidth(whole) || Truncate(w + 1) != whole + 1 ||
      Truncate((w * 0.25L) * (w * 0.25L)) != quarter * quarter) {
    return false;
  }
  *width = whole;
  return true;
}

// The height decides rows (H + 1 truncates to the whole height + 1); it must
// halve onto grid rows as often as the width halves down to the leaves, so it
// is 0 or a multiple of width / 4.
bool AcceptHeight(float typed, std::uint32_t width, std::uint32_t* height) {
  if (!(typed >= 0.0f && typed < 4294967296.0f)) {
    return false;
  }
  const std::uint32_t whole = Truncate(typed);
  if (whole > MaxHeight(width) || whole % (width / kLeafWidth) != 0) {
    return false;
  }
  *height = whole;
  return true;
}

// Root corners 2 and 3 come from the typed width and height together; a
// fractional width can push them off the row they must start, away from
// those of the whole sizes in `whole`.
bool AcceptPair(float typedWidth, float typedHeight, const GridSize& whole) {
  const long double w = typedWidth;
  const long double h = typedHeight;
  return Truncate((w + 1) * h) == whole.rootCorners.index[2] &&
         Truncate((w + 1) * h + w) == whole.rootCorners.index[3];
}

// Prompts with `prompt` and reads numbers until `accept` takes one, which is
// left in `typed`. A value that is not a number, or that `accept` refuses, is
// answered on `err` (with `rule` for the latter) and asked for again. Returns
// false, having said so, when input ends first.
template <typename Accept>
bool AskForNumber(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                  const char* quantity, const std::string& rule, Accept accept, float* typed) {
  for (;;) {
    out << prompt << std::flush;
    const ReadResult read = ReadNumber(in, typed);
    if (read == ReadResult::kEnd) {
      err << "\nInput ended before a width and a height were given; nothing was built.\n";
      return false;
    }
    if (read == ReadResult::kNotANumber) {
      err << "The " << quantity << " must be a number of grid cells, such as 64.\n";
      continue;
    }
    if (accept(*typed)) {
      return true;
    }
    DiscardLine(in);
    err << rule << '\n';
  }
}

}  // namespace

std::uint32_t MaxHeight(std::uint32_t width) {
  assert(IsSupportedWidth(width));
  const std::uint64_t cols = width + 1;
  // rows * cols * 12 < 2^32 and height * width * 24 < 2^32, with rows = height + 1.
  const std::uint64_t byVertices = (kSizeLimit - 1) / (cols * sizeof(Vertex)) - 1;
  const std::uint64_t byIndices =
      (kSizeLimit - 1) / (std::uint64_t{width} * 6 * sizeof(std::uint32_t));
  const std::uint64_t limit = byVertices < byIndices ? byVertices : byIndices;
  const std::uint64_t step = width / kLeafWidth;
  return static_cast<std::uint32_t>(limit / step * step);
}

GridSize WholeGridSize(std::uint32_t width, std::uint32_t height) {
  assert(IsSupportedWidth(width) && height <= MaxHeight(width));
  const std::uint32_t cols = width + 1;
  const std::uint32_t farRow = cols * height;  // the first vertex of the last row
  const std::uint32_t quarter = width / kLeafWidth;
  return GridSize{cols, height + 1, quarter * quarter,
                  NodeCorners{{0, width, farRow, farRow + width}}};
}

bool ReadGridSize(std::istream& in, std::ostream& out, std::ostream& err, GridSize* size) {
  for (;;) {
    float typedWidth = 0.0f;
    std::uint32_t width = 0;
    std::ostringstream widthRule;
    widthRule << "The width must be 8, 16, 32, 64, ... or " << kMaxWidth
              << " cells (4 times a power of 2).";
    const auto acceptWidth = [&](float typed) { return AcceptWidth(typed, &width); };
    if (!AskForNumber(in, out, err, "Enter Grid Width: ", "width", widthRule.str(), acceptWidth,
                      &typedWidth)) {
      return false;
    }

    float typedHeight = 0.0f;
    std::uint32_t height = 0;
    std::ostringstream heightRule;
    heightRule << "For width " << width << " the height must be 0 or a multiple of "
               << width / kLeafWidth << ", at most " << MaxHeight(width) << ".";
    const auto acceptHeight = [&](float typed) { return AcceptHeight(typed, width, &height); };
    if (!AskForNumber(in, out, err, "\nEnter Grid Height: ", "height", heightRule.str(),
                      acceptHeight, &typedHeight)) {
      return false;
    }

    *size = WholeGridSize(width, height);
    if (AcceptPair(typedWidth, typedHeight, *size)) {
      assert(VertexArrayBytes(size->cols, size->rows) < kSizeLimit);
      assert(IndexListBytes(size->cols, size->rows) < kSizeLimit);
      return true;
    }
    DiscardLine(in);
    err << "Width " << typedWidth << " with height " << typedHeight
        << " puts the grid's far corners between its rows; give whole numbers.\n";
  }
}
