#pragma once

#include <iosfwd>

#include "heightmap/heightmap.h"

// The heightmap of --heightmap: read, checked and decoded before the run asks
// anything.

// Loads the heightmap at `path` into `map` and checks that its heights, times
// `scale` (greater than 0), fit a float; then says on `out`, in one line, what
// was loaded. Otherwise says why on `err`, naming `path` and the place in the
// file, and returns false with nothing held.
bool LoadHeightmapFile(const char* path, float scale, std::ostream& out, std::ostream& err,
                       Heightmap* map);
