// The physical limit of a run: takes the same three blocks as a W x H run of
// terrain-quadtree, the same way, and writes every byte of each once with
// memset. Usage: limit_baseline W H
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grid/grid.h"
#include "memory/large_block.h"
#include "quadtree/tree_size.h"

namespace {

void* TakeAndFill(std::size_t bytes) {
  void* block = AllocateBlock(bytes);
  if (block == nullptr && bytes != 0) {
    std::fprintf(stderr, "could not allocate %zu bytes\n", bytes);
    std::exit(1);
  }
  std::memset(block, 0x5A, bytes);
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const GridSize size = WholeGridSize(width, height);
  void* vertices = TakeAndFill(VertexArrayBytes(size.cols, size.rows));
  void* indices = TakeAndFill(IndexListBytes(size.cols, size.rows));
  void* nodes = TakeAndFill(TreeBytes(TreeNodeCount(size)));
  // Read a byte of the vertices and of the nodes, which every size has, so that
  // the compiler cannot leave their writes out (the index list of a grid of
  // height 0 has no byte to read).
  const int check =
      static_cast<unsigned char*>(vertices)[0] + static_cast<unsigned char*>(nodes)[0];
  std::free(nodes);
  std::free(vertices);
  std::free(indices);
  return check == 2 * 0x5A ? 0 : 1;
}
