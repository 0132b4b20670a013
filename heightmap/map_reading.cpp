/*
 * Gives the readers their shared way to fail and to obtain sample memory. A size goes through the
 * limits first and only then to the allocator, so a header's numbers alone cannot cause a huge
 * allocation. Each failure ends in the same function that fills the problem and yields false,
 * which callers pass straight up.
 */
#include "heightmap/map_reading.h"

#include <cstdlib>
#include <utility>

#include "memory/large_block.h"

bool Refuse(HeightmapProblem* problem, HeightmapProblem::Place place, std::uint64_t at,
            std::string cause) {
  problem->place = place;
  problem->at = at;
  problem->cause = std::move(cause);
  problem->outOfMemory = false;
  return false;
}

bool RefuseForMemory(HeightmapProblem* problem, std::string cause) {
  Refuse(problem, HeightmapProblem::Place::kFile, 0, std::move(cause));
  // Set after Refuse, which clears the flag; the other order would report a fault of the file.
  problem->outOfMemory = true;
  return false;
}

std::string FormatSize(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

bool CheckSampleCount(std::uint64_t width, std::uint64_t height, std::uint64_t at,
                      HeightmapProblem* problem) {
  if (width < kMinHeightmapSide || height < kMinHeightmapSide) {
    return Refuse(
        problem, HeightmapProblem::Place::kByte, at,
        "it declares " + FormatSize(width, height) + " samples; a heightmap needs at least 2 x 2");
  }
  // Both sides are at least 2, so each is below the limit when the product is
  // (checked side by side first, so that the product cannot overflow).
  if (width > kMaxHeightmapSamples || height > kMaxHeightmapSamples ||
      width * height > kMaxHeightmapSamples) {
    return Refuse(problem, HeightmapProblem::Place::kByte, at,
                  "it declares " + FormatSize(width, height) + " samples, more than the " +
                      std::to_string(kMaxHeightmapSamples) + " (" +
                      FormatSize(kLargestSquareMapSide, kLargestSquareMapSide) +
                      ") that a heightmap may have");
  }
  // The limit is on the product, not on a side: 2 x 2^27 passes just as 16384 x 16384 does, while
  // 16385 x 16384 is refused.
  return true;
}

bool TakeSamples(std::uint64_t width, std::uint64_t height, std::uint64_t at, Heightmap* map,
                 HeightmapProblem* problem) {
  *map = Heightmap{};
  // The map is already emptied without a release, so samples it still held on entry would leak.
  if (!CheckSampleCount(width, height, at, problem)) return false;
  // At most 2^28 * 4 = 2^30 bytes after the check, which a 32-bit size_t holds too.
  const std::uint64_t bytes = width * height * sizeof(float);
  auto* samples = static_cast<float*>(AllocateBlock(static_cast<std::size_t>(bytes)));
  if (samples == nullptr) {
    return RefuseForMemory(problem, "there is not enough memory for its " +
                                        FormatSize(width, height) + " samples (" +
                                        std::to_string(bytes) + " bytes)");
  }
  *map = Heightmap{static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height),
                   samples,
                   0,
                   {},
                   0,
                   false,
                   false};
  return true;
}
