#include "grid/grid.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/large_block.h"

namespace {

#if defined(__GNUC__) && !TQ_STANDARD_PATHS

// The fills below write their arrays front to back, a few elements at a time,
// from running values kept in 16-byte vector registers (a GCC and clang
// extension): a fixed pattern plus a step per group. The build's cost is then
// that of the memory itself.
using Floats4 = float __attribute__((vector_size(16)));
using Indices4 = std::uint32_t __attribute__((vector_size(16)));

template <typename Vector>
void Store(void* out, const Vector& value) {
  std::memcpy(out, &value, sizeof value);
}

// Row j holds (k, 0, j) for k = 0 .. cols - 1: four vertices, twelve floats, at
// a time, then the rest one by one. x stays exact, a whole number far below
// 2^24; z is the row's number rounded to the nearest float, exact below 2^24
// rows, which only the narrowest grids pass (width 8 may have up to 22369622).
void FillVertices(Vertex* out, std::uint32_t cols, std::uint32_t rows) {
  constexpr std::uint32_t kGroup = 4;
  const Floats4 stepA = {4, 0, 0, 4};
  const Floats4 stepB = {0, 0, 4, 0};
  const Floats4 stepC = {0, 4, 0, 0};
  for (std::uint32_t row = 0; row < rows; ++row) {
    const float z = static_cast<float>(row);
    Floats4 a = {0, 0, z, 1};  // x0 y0 z0 x1
    Floats4 b = {0, z, 2, 0};  // y1 z1 x2 y2
    Floats4 c = {z, 3, 0, z};  // z2 x3 y3 z3
    std::uint32_t column = 0;
    for (; column + kGroup <= cols; column += kGroup) {
      Store(out, a);
      Store(reinterpret_cast<char*>(out) + 16, b);
      Store(reinterpret_cast<char*>(out) + 32, c);
      out += kGroup;
      a += stepA;
      b += stepB;
      c += stepC;
    }
    for (; column < cols; ++column) {
      *out++ = Vertex{static_cast<float>(column), 0.0f, z};
    }
  }
}

// Each cell's six indices (CellIndicesAt), row by row: two cells, twelve
// indices, at a time, then the rest one by one.
void FillIndices(std::uint32_t* out, std::uint32_t cols, std::uint32_t rows) {
  constexpr std::uint32_t kGroup = 2;
  const std::uint32_t c = cols;
  for (std::uint32_t row = 0; row + 1 < rows; ++row) {
    const std::uint32_t a = VertexIndex(cols, row, 0);
    Indices4 first = {a, a + c, a + 1, a + c};               // cell 0
    Indices4 second = {a + c + 1, a + 1, a + 1, a + 1 + c};  // cell 0, then cell 1
    Indices4 third = {a + 2, a + 1 + c, a + c + 2, a + 2};   // cell 1
    std::uint32_t column = 0;
    for (; column + kGroup < cols; column += kGroup) {
      Store(out, first);
      Store(out + 4, second);
      Store(out + 8, third);
      out += 6 * kGroup;
      first += kGroup;
      second += kGroup;
      third += kGroup;
    }
    for (; column + 1 < cols; ++column) {
      const CellIndices cell = CellIndicesAt(cols, a + column);
      std::memcpy(out, cell.index, sizeof cell.index);
      out += 6;
    }
  }
}

#else

// The standard fills: the same arrays, one element at a time.

void FillVertices(Vertex* out, std::uint32_t cols, std::uint32_t rows) {
  for (std::uint32_t row = 0; row < rows; ++row) {
    const float z = static_cast<float>(row);
    for (std::uint32_t column = 0; column < cols; ++column) {
      *out++ = Vertex{static_cast<float>(column), 0.0f, z};
    }
  }
}

// Each cell's six indices (CellIndicesAt), row by row.
void FillIndices(std::uint32_t* out, std::uint32_t cols, std::uint32_t rows) {
  for (std::uint32_t row = 0; row + 1 < rows; ++row) {
    for (std::uint32_t column = 0; column + 1 < cols; ++column) {
      const CellIndices cell = CellIndicesAt(cols, VertexIndex(cols, row, column));
      for (const std::uint32_t index : cell.index) *out++ = index;
    }
  }
}

#endif

// Where a grid line falls on the map: between samples `first` and `first` + 1,
// which weigh `nearWeight` and `farWeight` (1 - f and f, f from 0 to 1).
// Position p of `count` lines lies at t = p * (samples - 1) / (count - 1); a
// lone line lies at the map's middle.
struct MapPosition {
  std::uint32_t first;
  double nearWeight;
  double farWeight;
};

MapPosition PositionOnMap(std::uint32_t p, std::uint32_t count, std::uint32_t samples) {
  assert(samples >= 2);
  const double last = samples - 1;
  const double t =
      count > 1 ? static_cast<double>(p) * last / static_cast<double>(count - 1) : last / 2;
  // The last line falls on the last sample: it takes the pair before it, at 1.
  const double first = std::fmin(std::floor(t), last - 1);
  const double fraction = t - first;
  return MapPosition{static_cast<std::uint32_t>(first), 1 - fraction, fraction};
}

// Whether a grid line falls on a sample of the map itself (one weight 0, the
// other 1), and which.
bool OnSample(const MapPosition& position) {
  return position.farWeight == 0 || position.nearWeight == 0;
}

std::uint32_t FindSampleOn(const MapPosition& position) {
  assert(OnSample(position));
  return position.first + (position.nearWeight == 0 ? 1 : 0);
}

// The height stored for a map height: times the scale, rounded to a float. A
// height of -0 (a sample of -0, or a tiny negative one that the scale or the
// rounding to float takes below the least float) is stored as 0, as on a flat
// grid: -0 + 0 is +0 when rounding to nearest, without a branch.
float StoreHeight(double height, double scale) {
  assert(std::isfinite(height));
  return static_cast<float>(height * scale) + 0.0f;
}

// Where the grid's columns fall on the map, worked out once for every row.
struct ColumnsOnMap {
  std::vector<MapPosition> positions;  // one per column
  std::vector<std::uint32_t> samples;  // the sample of each column when all fall on samples
  bool onSamples;                      // every column falls on a sample
  bool ownSamples;                     // column c falls on sample c, every one
};

ColumnsOnMap PlaceColumns(std::uint32_t cols, std::uint32_t width) {
  ColumnsOnMap columns{std::vector<MapPosition>(cols), {}, true, width == cols};
  for (std::uint32_t column = 0; column < cols; ++column) {
    columns.positions[column] = PositionOnMap(column, cols, width);
    columns.onSamples = columns.onSamples && OnSample(columns.positions[column]);
  }
  if (columns.onSamples) {
    columns.samples.resize(cols);
    for (std::uint32_t column = 0; column < cols; ++column) {
      columns.samples[column] = FindSampleOn(columns.positions[column]);
      assert(!columns.ownSamples || columns.samples[column] == column);
    }
  }
  return columns;
}

// The heights of grid row `row` (cols of them), but that a -0 among them is
// still to be made 0: `heights`, filled, or the map's own row where each point
// of the row is its own sample at a scale of 1 (a float times 1 in double is
// itself again). Where the row and every column fall on samples, each point
// takes its sample alone: the interpolation's other terms are then a sample
// times 0, which adds nothing but maybe the sign of a 0, and a stored height
// of 0 is +0 either way.
const float* LayRow(std::uint32_t row, std::uint32_t cols, std::uint32_t rows,
                    const HeightSamples& map, double scale, const ColumnsOnMap& columns,
                    float* heights) {
  const MapPosition v = PositionOnMap(row, rows, map.height);
  if (columns.onSamples && OnSample(v)) {
    const float* line = map.samples + std::size_t{FindSampleOn(v)} * map.width;
    if (columns.ownSamples && scale == 1) return line;
    if (columns.ownSamples) {
      for (std::uint32_t column = 0; column < cols; ++column) {
        heights[column] = StoreHeight(line[column], scale);
      }
      return heights;
    }
    const std::uint32_t* sample = columns.samples.data();
    for (std::uint32_t column = 0; column < cols; ++column) {
      heights[column] = StoreHeight(line[sample[column]], scale);
    }
    return heights;
  }
  const float* near = map.samples + std::size_t{v.first} * map.width;
  const float* far = near + map.width;
  for (std::uint32_t column = 0; column < cols; ++column) {
    const MapPosition& u = columns.positions[column];
    const std::uint32_t i = u.first;
    // Along each row first, then between the two rows.
    const double nearRow = near[i] * u.nearWeight + near[i + 1] * u.farWeight;
    const double farRow = far[i] * u.nearWeight + far[i + 1] * u.farWeight;
    heights[column] = StoreHeight(nearRow * v.nearWeight + farRow * v.farWeight, scale);
  }
  return heights;
}

#if defined(__GNUC__) && !TQ_STANDARD_PATHS

// Row `row` of points, their heights those of `laid` plus 0 (so that a -0 is
// 0), each also written to `heights` (which `laid` may be): four vertices, a
// vector of heights and three 16-byte stores, at a time (x and z as
// FillVertices writes them, each height added to a 0), then the rest one by one.
void WriteRowOfPoints(Vertex* out, std::uint32_t row, std::uint32_t cols, const float* laid,
                      float* heights) {
  constexpr std::uint32_t kGroup = 4;
  const float z = static_cast<float>(row);
  Floats4 a = {0, 0, z, 1};  // x0 y0 z0 x1
  Floats4 b = {0, z, 2, 0};  // y1 z1 x2 y2
  Floats4 c = {z, 3, 0, z};  // z2 x3 y3 z3
  const Floats4 stepA = {4, 0, 0, 4};
  const Floats4 stepB = {0, 0, 4, 0};
  const Floats4 stepC = {0, 4, 0, 0};
  std::uint32_t column = 0;
  for (; column + kGroup <= cols; column += kGroup) {
    Floats4 laidGroup;
    std::memcpy(&laidGroup, laid + column, sizeof laidGroup);
    laidGroup += Floats4{0, 0, 0, 0};
    std::memcpy(heights + column, &laidGroup, sizeof laidGroup);
    const float* h = heights + column;
    Store(out, a + Floats4{0, h[0], 0, 0});
    Store(reinterpret_cast<char*>(out) + 16, b + Floats4{h[1], 0, 0, h[2]});
    Store(reinterpret_cast<char*>(out) + 32, c + Floats4{0, 0, h[3], 0});
    out += kGroup;
    a += stepA;
    b += stepB;
    c += stepC;
  }
  for (; column < cols; ++column) {
    heights[column] = laid[column] + 0.0f;
    *out++ = Vertex{static_cast<float>(column), heights[column], z};
  }
}

#else

// Row `row` of points, their heights those of `laid` plus 0 (so that a -0 is
// 0), each also written to `heights` (which `laid` may be), one at a time.
void WriteRowOfPoints(Vertex* out, std::uint32_t row, std::uint32_t cols, const float* laid,
                      float* heights) {
  const float z = static_cast<float>(row);
  for (std::uint32_t column = 0; column < cols; ++column) {
    heights[column] = laid[column] + 0.0f;
    *out++ = Vertex{static_cast<float>(column), heights[column], z};
  }
}

#endif

// Row j holds (k, height, j) for k = 0 .. cols - 1: each row's heights laid
// first, then its points written from them and the heights handed to `reader`.
// `heights` holds cols floats.
void FillVerticesOver(Vertex* out, std::uint32_t cols, std::uint32_t rows, const HeightSamples& map,
                      double scale, const ColumnsOnMap& columns, float* heights,
                      const RowHeightsReader* reader) {
  for (std::uint32_t row = 0; row < rows; ++row) {
    WriteRowOfPoints(out, row, cols, LayRow(row, cols, rows, map, scale, columns, heights),
                     heights);
    out += cols;
    if (reader != nullptr) reader->see(reader->context, row, heights);
  }
}

// Allocates the two arrays, then fills vertexArray with `fillVertices` and
// indexList with the cells' triangles. Returns as BuildGrid does.
template <typename FillVertexArray>
std::uint32_t BuildArrays(std::uint32_t cols, std::uint32_t rows,
                          const FillVertexArray& fillVertices) {
  const std::uint64_t vertexBytes = VertexArrayBytes(cols, rows);
  const std::uint64_t indexBytes = IndexListBytes(cols, rows);
  assert(vertexBytes < kArrayByteLimit && indexBytes < kArrayByteLimit);

  vertexArray = static_cast<Vertex*>(AllocateBlock(vertexBytes));
  if (vertexArray == nullptr) {
    return static_cast<std::uint32_t>(vertexBytes);
  }
  indexList = static_cast<std::uint32_t*>(AllocateBlock(indexBytes));
  if (indexList == nullptr && indexBytes != 0) {
    ReleaseGrid();
    return static_cast<std::uint32_t>(indexBytes);
  }
  fillVertices(vertexArray);
  FillIndices(indexList, cols, rows);
  return 0;
}

}  // namespace

Vertex* vertexArray = nullptr;
std::uint32_t* indexList = nullptr;

std::uint64_t VertexArrayBytes(std::uint32_t cols, std::uint32_t rows) {
  assert(cols >= 1 && rows >= 1);
  return std::uint64_t{cols} * rows * sizeof(Vertex);
}

std::uint64_t IndexListBytes(std::uint32_t cols, std::uint32_t rows) {
  assert(cols >= 1 && rows >= 1);
  // Two triangles, six 32-bit indices, per cell.
  return std::uint64_t{cols - 1} * (rows - 1) * 6 * sizeof(std::uint32_t);
}

std::uint32_t MaxRows(std::uint32_t cols) {
  assert(cols >= 2);
  // rows * cols * 12 < 2^32 and (rows - 1) * (cols - 1) * 24 < 2^32.
  const std::uint64_t byVertices = (kArrayByteLimit - 1) / (std::uint64_t{cols} * sizeof(Vertex));
  const std::uint64_t byIndices =
      (kArrayByteLimit - 1) / (std::uint64_t{cols - 1} * 6 * sizeof(std::uint32_t)) + 1;
  // Both are below 2^32 / 12 for any cols >= 2.
  return static_cast<std::uint32_t>(byVertices < byIndices ? byVertices : byIndices);
}

std::uint32_t BuildGrid(std::uint32_t cols, std::uint32_t rows) {
  return BuildArrays(cols, rows, [=](Vertex* out) { FillVertices(out, cols, rows); });
}

std::uint32_t BuildGridOver(std::uint32_t cols, std::uint32_t rows, const HeightSamples& map,
                            double scale, const RowHeightsReader* reader) {
  assert(cols >= 2 && map.width >= 2 && map.height >= 2 && scale > 0);
  const ColumnsOnMap columns = PlaceColumns(cols, map.width);
  std::vector<float> heights(cols);
  return BuildArrays(cols, rows, [&](Vertex* out) {
    FillVerticesOver(out, cols, rows, map, scale, columns, heights.data(), reader);
  });
}

void ReleaseGrid() {
  std::free(vertexArray);
  std::free(indexList);
  vertexArray = nullptr;
  indexList = nullptr;
}
