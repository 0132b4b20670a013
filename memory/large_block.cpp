#include "memory/large_block.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Transparent huge pages: where the system offers the advice (Linux), large
// blocks are aligned to the system's huge-page size and offered for them.
// Everywhere else, and in a build of the standard paths, every block is a
// plain malloc block.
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

// The huge-page size where the system does not state one: x86-64's, and most
// arm64 kernels' (those with 64 KiB pages use 512 MiB).
constexpr std::size_t kUsualHugePageBytes = std::size_t{2} << 20;

// The system's transparent huge-page size, read once.
std::size_t ReadHugePageBytes() {
  static const std::size_t bytes = [] {
    unsigned long long stated = 0;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
      if (std::fscanf(file, "%llu", &stated) != 1) stated = 0;
      std::fclose(file);
    }
    const bool usable = stated >= 4096 && (stated & (stated - 1)) == 0 && stated <= SIZE_MAX / 2;
    return usable ? static_cast<std::size_t>(stated) : kUsualHugePageBytes;
  }();
  return bytes;
}

}  // namespace

void* AllocateBlock(std::size_t bytes) {
  const std::size_t hugePage = ReadHugePageBytes();
  // Below a huge page, or too close to the largest size to round up to whole
  // pages (a 32-bit system's 4 GiB), a plain block.
  if (bytes < hugePage || bytes > SIZE_MAX - (hugePage - 1)) {
    return std::malloc(bytes);
  }
  // aligned_alloc wants a multiple of the alignment; the rounded-up tail is
  // never touched, so it costs address space only.
  const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
  void* block = std::aligned_alloc(hugePage, rounded);
  if (block == nullptr) {
    // The aligned block needs up to two huge pages more address space; a plain one may still fit.
    return std::malloc(bytes);
  }
  // Advice only: without huge pages the block is backed by normal pages.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

#else

void* AllocateBlock(std::size_t bytes) { return std::malloc(bytes); }

#endif
