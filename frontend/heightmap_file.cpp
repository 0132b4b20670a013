/*
 * Loads a heightmap, checks its height range under the run's scale and reports the outcome in one
 * line. `out` is written only after both steps pass, so a refused file leaves it untouched.
 */
#include "frontend/heightmap_file.h"

#include <ostream>

#include "frontend/quoted_text.h"
#include "version.h"
#include "vertex_text/vertex_text.h"

namespace {

// A kFile problem prints no position, and its `at` goes unread.
void SayCannotUse(std::ostream& err, const char* path, const HeightmapProblem& problem) {
  err << kProgramName << ": cannot use the heightmap '";
  WriteQuoted(err, path);
  err << '\'';
  if (problem.place == HeightmapProblem::Place::kByte) err << " (at byte " << problem.at << ')';
  if (problem.place == HeightmapProblem::Place::kLine) err << " (line " << problem.at << ')';
  err << ": " << problem.cause << ".\n";
}

// FormatCoordinate returns the end of its text, so the difference is the length and no terminating
// null is needed.
void WriteHeight(std::ostream& out, float height) {
  char text[kCoordinateTextLength];
  out.write(text, FormatCoordinate(text, height) - text);
}

}  // namespace

bool LoadHeightmapFile(const char* path, float scale, std::ostream& out, std::ostream& err,
                       Heightmap* map) {
  HeightmapProblem problem;
  if (!LoadHeightmap(path, map, &problem)) {
    SayCannotUse(err, path, problem);
    return false;
  }
  // Checking the two extremes is enough: with a scale above 0, every valid height stays between
  // them once scaled.
  HeightRange heights;
  if (!ScaleHeightRange(ValidHeightRange(*map), scale, &heights)) {
    // The load has succeeded by now, so this failure must release the map itself.
    ReleaseHeightmap(map);
    problem = HeightmapProblem{HeightmapProblem::Place::kFile, 0,
                               "its heights times the height scale do not fit a 32-bit float"};
    SayCannotUse(err, path, problem);
    return false;
  }
  out << "Heightmap ";
  WriteQuoted(out, path);
  out << ": " << map->width << " x " << map->height << " samples, heights ";
  WriteHeight(out, heights.lowest);
  out << " to ";
  WriteHeight(out, heights.highest);
  if (map->voidCount == 0) {
    out << " (no void samples).\n";
  } else {
    out << " (" << map->voidCount
        << (map->voidCount == 1 ? " void sample).\n" : " void samples).\n");
  }
  return true;
}
