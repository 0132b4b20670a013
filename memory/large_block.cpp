#include "memory/large_block.h"

#include <cstdlib>

// Transparent huge pages: where the system offers the advice (Linux), large
// blocks are aligned to 2 MiB and offered for them. Everywhere else, and in a
// build of the standard paths, every block is a plain malloc block.
#if !TQ_STANDARD_PATHS && defined(__has_include)
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#endif
#if defined(MADV_HUGEPAGE)
#define TQ_HUGE_PAGES 1
#else
#define TQ_HUGE_PAGES 0
#endif

#if TQ_HUGE_PAGES

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

void* AllocateBlock(std::size_t bytes) {
  if (bytes < kHugePageBytes) {
    return std::malloc(bytes);
  }
  // aligned_alloc wants a multiple of the alignment; the rounded-up tail is
  // never touched, so it costs address space only.
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* block = std::aligned_alloc(kHugePageBytes, rounded);
  if (block == nullptr) {
    // The aligned block needs up to 4 MiB more address space; a plain one may still fit.
    return std::malloc(bytes);
  }
  // Advice only: without huge pages the block is backed by normal pages.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

#else

void* AllocateBlock(std::size_t bytes) { return std::malloc(bytes); }

#endif
