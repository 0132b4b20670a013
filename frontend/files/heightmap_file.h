#pragma once

#include <iosfwd>
#include <vector>

#include "frontend/files/saved_file.h"
#include "heightmap/heightmap.h"

// The heightmap of --heightmap: read, checked and decoded before the run asks
// anything.

// Opens the heightmap at `path` without waiting on it (see
// input_file/input_file.h), refuses it when it is one of the files the run
// is to save (`saved`), reads it whole into `map` and checks that its heights,
// times `scale` (greater than 0), fit a float; then says on `out`, in one
// line, what was loaded (and on `err`, in a note, when the file's codec was
// lossy), and returns 0 with `range` set to its valid samples' lowest and
// highest (unscaled).
// Otherwise says why on `err`, naming `path` and the place in the file (or
// naming the saved file), and returns the exit status with nothing held: 1 when
// memory ran out, 2 when the file cannot be read or used.
int LoadHeightmapFile(const char* path, const std::vector<SavedFilePath>& saved, float scale,
                      std::ostream& out, std::ostream& err, Heightmap* map, HeightRange* range);

// Says on `err` why the map's samples' spacing on the ground is unknown
// (`fault`, not kKnown, for `spacing`), as the end of a sentence that refuses
// --height-scale true, and what to give instead; ends the line.
void SayWhySpacingIsUnknown(std::ostream& err, GroundSpacingFault fault,
                            const GroundSpacing& spacing);
