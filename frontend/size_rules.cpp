#include "frontend/size_rules.h"

#include <cassert>
#include <cmath>

#include "grid/grid.h"

namespace {

// The program's byte counts are 32-bit: every array must stay below this.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 32;

// The run's conversion of a derived value: truncation toward zero, low 32 bits
// kept. The value must lie below 2^63.
std::uint32_t Truncate(long double value) {
  assert(std::fabs(value) < 9.2e18L);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

bool IsSupportedWidth(std::uint32_t width) {
  return width >= 2 * kLeafWidth && width <= kMaxWidth && (width & (width - 1)) == 0;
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
  const GridSize size{cols, height + 1, quarter * quarter,
                      NodeCorners{{0, width, farRow, farRow + width}}};
  assert(VertexArrayBytes(size.cols, size.rows) < kSizeLimit);
  assert(IndexListBytes(size.cols, size.rows) < kSizeLimit);
  return size;
}

// The width alone decides cols, the leaf count and root corner 1.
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

// Root corners 2 and 3 come from the typed width and height together.
bool AcceptPair(float typedWidth, float typedHeight, const GridSize& whole) {
  const long double w = typedWidth;
  const long double h = typedHeight;
  return Truncate((w + 1) * h) == whole.rootCorners.index[2] &&
         Truncate((w + 1) * h + w) == whole.rootCorners.index[3];
}
