// The block allocator under an address-space limit, which POSIX systems can set.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "memory/large_block.h"
#include "support/sanitizer.h"

namespace {

TEST(AllocateBlock, TakesAPlainBlockWhenNoAlignedOneFits) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  // Room for 64 MiB and a little more, but not for the 2 MiB-aligned block,
  // which needs up to 4 MiB beyond its size.
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0u);
  rlimit found{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &found), 0);
  const rlimit tight{pages * 4096 + kBytes + (std::size_t{1} << 20), found.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  void* block = AllocateBlock(kBytes);
  setrlimit(RLIMIT_AS, &found);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBytes);
  std::free(block);
}

// Whether this build offers large blocks for huge pages, as the allocator does
// where the system has the advice and the build is not of the standard paths.
#if !TQ_STANDARD_PATHS && defined(MADV_HUGEPAGE)
constexpr bool kHugePages = true;
#else
constexpr bool kHugePages = false;
#endif

// The huge-page size the system states, or the usual 2 MiB.
std::size_t StatedHugePage() {
  std::size_t bytes = 0;
  std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> bytes;
  return bytes != 0 ? bytes : std::size_t{2} << 20;
}

TEST(AllocateBlock, AlignsABlockOfTwoHugePagesToTheSystemsHugePage) {
  if (!kHugePages) GTEST_SKIP() << "plain blocks in this build";
  const std::size_t hugePage = StatedHugePage();
  if (hugePage > (std::size_t{64} << 20)) GTEST_SKIP() << "huge pages of " << hugePage << " bytes";
  void* block = AllocateBlock(2 * hugePage);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % hugePage, 0u);
  std::free(block);
}

TEST(AllocateBlock, RefusesASizeTooLargeToRoundUpInsteadOfHandingOutLess) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reports any impossible size";
  // Rounding these up to whole huge pages would wrap past the largest size.
  for (const std::size_t bytes : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - (std::size_t{1} << 20)}) {
    void* block = AllocateBlock(bytes);
    EXPECT_EQ(block, nullptr) << bytes;
    std::free(block);
  }
}

}  // namespace
