#pragma once

#include <cstdint>
#include <iosfwd>

#include "grid/grid.h"

// The picture's file: checked before the run asks anything, written whole to
// a temporary file beside it and renamed over it only when complete.

// True when a picture can be written to `path`: its folder exists and takes a
// new file, and `path` is not a folder. Otherwise says so on `err`, naming
// `path` and the cause, and returns false.
bool CheckPictureFile(const char* path, std::ostream& err);

// Writes the picture of the built grid of `size` and its tree of `nodeCount`
// nodes to `path`. On a failure (a full disk, a limit reached) says so on
// `err`, naming `path` and the cause, removes the temporary file, leaves a
// file already at `path` as it was, and returns false.
bool SavePicture(const char* path, const GridSize& size, std::uint32_t nodeCount,
                 std::ostream& err);
