#pragma once

#include <cstdint>
#include <string>

#include "heightmap/heightmap.h"

// What the readers of this module share: private to the module, not part of
// its contract (heightmap.h).

// Fills `problem` and returns false, so that a reader can `return Refuse(...)`.
bool Refuse(HeightmapProblem* problem, HeightmapProblem::Place place, std::uint64_t at,
            std::string cause);

// Fills `problem` with the cause, memory that could not be had while reading
// the file, and returns false.
bool RefuseForMemory(HeightmapProblem* problem, std::string cause);

// Checks a declared size of `width` x `height` samples, found in the header
// that ends at byte `at`, against kMinHeightmapSide and kMaxHeightmapSamples.
// Returns false with `problem` said when it is refused.
bool CheckSampleCount(std::uint64_t width, std::uint64_t height, std::uint64_t at,
                      HeightmapProblem* problem);

// Checks the size as CheckSampleCount does and takes `map`'s samples for it
// (uninitialised, voidCount 0). Returns false with `problem` said, `map` empty
// and nothing held when the size is refused or the memory cannot be had.
bool TakeSamples(std::uint64_t width, std::uint64_t height, std::uint64_t at, Heightmap* map,
                 HeightmapProblem* problem);

// "W x H", for causes.
std::string FormatSize(std::uint64_t width, std::uint64_t height);
