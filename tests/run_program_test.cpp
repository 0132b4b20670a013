// The run as a whole, driven in-process where a separate program cannot be:
// with every allocation refused.
#include "frontend/run/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "grid/grid.h"
#include "quadtree/quadtree.h"

namespace {

// How many more allocations succeed; -1 while there is no limit.
long allocationsLeft = -1;

}  // namespace

// This test program's own operator new, which fails once allocationsLeft runs out.
void* operator new(std::size_t bytes) {
  if (allocationsLeft == 0) throw std::bad_alloc();
  if (allocationsLeft > 0) --allocationsLeft;
  if (void* block = std::malloc(bytes != 0 ? bytes : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

// An output that needs no memory of its own, as standard output and error
// need none: a stream buffer over a fixed array.
class FixedOutput : public std::streambuf {
 public:
  FixedOutput() { setp(text_, text_ + sizeof text_); }
  std::string str() const { return std::string(pbase(), pptr()); }

 private:
  char text_[8192];
};

// With memory nearly gone, a message built in memory would come out empty or
// end the program; the dialogue and the report need none beyond the arrays.
TEST(RunProgram, NeedsNoMemoryBeyondItsArraysEvenToRefuseInput) {
  std::istringstream in("5\n8\n1\n8\n");
  FixedOutput outText, errText;
  std::ostream out(&outText), err(&errText);
  allocationsLeft = 0;
  const int status = RunProgram(in, out, err, nullptr);
  allocationsLeft = -1;
  EXPECT_EQ(status, 0) << errText.str();
  EXPECT_EQ(errText.str(),
            "The width must be 8, 16, 32, 64, ... or 8192 cells (8 times a power of 2).\n"
            "For width 8 the height must be 0 or a multiple of 2, at most 22369620.\n");
  EXPECT_NE(outText.str().find("Size of tree: 1020 bytes"), std::string::npos) << outText.str();
}

}  // namespace
