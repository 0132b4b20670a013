#include "grid/grid.h"

#include <cassert>
#include <cstdlib>

#include "grid/raw_block.h"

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

std::uint32_t BuildGrid(std::uint32_t cols, std::uint32_t rows) {
  const std::uint64_t vertexBytes = VertexArrayBytes(cols, rows);
  const std::uint64_t indexBytes = IndexListBytes(cols, rows);
  assert(vertexBytes < (std::uint64_t{1} << 32) && indexBytes < (std::uint64_t{1} << 32));

  vertexArray = static_cast<Vertex*>(AllocateBlock(vertexBytes));
  if (vertexArray == nullptr) {
    return static_cast<std::uint32_t>(vertexBytes);
  }
  Vertex* vertex = vertexArray;
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < cols; ++column) {
      *vertex++ = Vertex{static_cast<float>(column), 0.0f, static_cast<float>(row)};
    }
  }

  indexList = static_cast<std::uint32_t*>(AllocateBlock(indexBytes));
  if (indexList == nullptr && indexBytes != 0) {
    std::free(vertexArray);
    vertexArray = nullptr;
    return static_cast<std::uint32_t>(indexBytes);
  }
  // Cell (row, column) has its lowest corner at a = row * cols + column; its
  // triangles are (a, a + cols, a + 1) and (a + cols, a + cols + 1, a + 1).
  std::uint32_t* index = indexList;
  for (std::uint32_t row = 0; row + 1 < rows; ++row) {
    for (std::uint32_t column = 0; column + 1 < cols; ++column) {
      const std::uint32_t a = row * cols + column;
      index[0] = a;
      index[1] = a + cols;
      index[2] = a + 1;
      index[3] = a + cols;
      index[4] = a + cols + 1;
      index[5] = a + 1;
      index += 6;
    }
  }
  return 0;
}
