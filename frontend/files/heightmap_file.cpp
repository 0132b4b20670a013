/*
 * Loads a heightmap from a path into memory and reports on it in words. The loading path opens the
 * file, compares it with the files to be saved, bounds its size, reads it whole, decodes it, and
 * lastly tests the scaled heights. A failure travels back as an exit status with a
 * HeightmapProblem, which the outermost function turns into one message. A problem whose cause is
 * empty means the message has already been written. The summary line is put together only after
 * the checks have passed, and the spacing wording follows the fault that MeasureGroundSteps
 * returns.
 */
#include "frontend/files/heightmap_file.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "frontend/files/input_file/input_file.h"
#include "frontend/files/saved_file.h"
#include "frontend/text/quoted_text.h"
#include "report_text/report_text.h"
#include "version.h"

namespace {

// The cause is written between a colon and a full stop, so it must be a clause without its own
// ending. A problem of the file as a whole (kFile) gets no place in brackets.
void SayCannotUse(std::ostream& err, const char* path, const HeightmapProblem& problem) {
  err << kProgramName << ": cannot use the heightmap '";
  WriteQuoted(err, path);
  err << '\'';
  if (problem.place == HeightmapProblem::Place::kByte) err << " (at byte " << problem.at << ')';
  if (problem.place == HeightmapProblem::Place::kLine) err << " (line " << problem.at << ')';
  err << ": " << problem.cause << ".\n";
}

// "30" or, where the steps differ, "30 by 20" (along x by along z).
void WriteSteps(std::ostream& out, double alongX, double alongZ) {
  PrintReportNumber(out, alongX);
  // Compared exactly: steps that differ at all are both written, even if they print alike.
  if (alongZ == alongX) return;
  out << " by ";
  PrintReportNumber(out, alongZ);
}

// Metres as the spacing's note writes them: whole metres, or three digits
// below 10 (the metres are the ellipsoid's approximation).
std::string MetresText(double metres) {
  char text[32];
  // So 30.92 becomes "31" and 9.276 becomes "9.28".
  std::snprintf(text, sizeof text, metres >= 10 ? "%.0f" : "%.3g", metres);
  return text;
}

// "; samples 30 m apart", or in degrees with their lengths in metres at the
// map's middle latitude, or why their spacing on the ground is unknown, or
// nothing where the map does not say.
void WriteSpacing(std::ostream& out, const GroundSpacing& spacing) {
  GroundSteps steps;
  const GroundSpacingFault fault = MeasureGroundSteps(spacing, &steps);
  switch (fault) {
    case GroundSpacingFault::kNotSaid: return;
    case GroundSpacingFault::kRotated:
      out << "; its samples lie on axes turned from east and south (a rotated model "
             "transformation), so their spacing on the ground is unknown";
      return;
    case GroundSpacingFault::kNoLength:
      out << "; its samples' spacing on the ground comes out as no length that can be measured "
             "(not from 1e-100 to 1e100 m), so it is unknown";
      return;
    // Past the pole the steps in degrees can still be told, so this case shares the start of the
    // sentence with the known one and parts from it further down.
    case GroundSpacingFault::kPastPole:
    case GroundSpacingFault::kKnown: break;
  }
  out << "; samples ";
  WriteSteps(out, spacing.stepX, spacing.stepZ);
  // Steps in metres are written as the map gives them; the measured `steps` serve only the degrees
  // below.
  if (spacing.unit == GroundSpacing::Unit::kMetres) {
    out << " m apart";
    return;
  }
  out << " degrees apart";
  if (fault == GroundSpacingFault::kPastPole) {
    out << " at latitude ";
    PrintReportNumber(out, spacing.latitude);
    out << ", which is not between the poles, so their spacing on the ground is unknown";
    return;
  }
  // Reached only with kKnown, the one case in which the measured lengths are used.
  out << ", about " << MetresText(steps.alongX) << " m along x and " << MetresText(steps.alongZ)
      << " m along z at latitude ";
  PrintReportNumber(out, spacing.latitude);
}

// The cause of an input file's problem, for a HeightmapProblem.
std::string CauseOf(const InputProblem& problem) {
  // A cause in words wins over the error number, whose system text is only the fallback.
  return problem.cause != nullptr ? problem.cause : std::strerror(problem.error);
}

// Reads the file at `path` whole, unless it is the picture's, and decodes it
// into `map`. Returns as LoadHeightmapFile does, with `problem` said, but for
// the picture's file, refused on `err` at once (its cause left empty).
int ReadHeightmapFile(const char* path, const std::vector<SavedFilePath>& saved, std::ostream& err,
                      Heightmap* map, HeightmapProblem* problem) {
  InputFile file;
  const InputProblem opened = OpenInputFile(path, &file);
  if (opened.error != 0 || opened.cause != nullptr) {
    *problem = HeightmapProblem{HeightmapProblem::Place::kFile, 0, CauseOf(opened)};
    return 2;
  }
  // Set up only after the open succeeded, so that each early return below closes the file.
  const std::unique_ptr<InputFile, void (*)(InputFile*)> closed(&file, CloseInputFile);
  // Compared by the identity of the opened file rather than by its path, and before any byte is
  // read. The check is handed `err` itself, so `problem` stays empty and the caller adds no second
  // message.
  for (const SavedFilePath& savedFile : saved) {
    if (!CheckSavedFileSparesHeightmap(savedFile, file.identity, err)) {
      return 2;
    }
  }
  // Tested before the size is narrowed to size_t and before memory is asked for.
  if (file.size > kMaxHeightmapFileBytes) {
    *problem = HeightmapProblem{HeightmapProblem::Place::kFile, 0,
                                "it has " + std::to_string(file.size) + " bytes, more than the " +
                                    std::to_string(kMaxHeightmapFileGiB) +
                                    " GiB that a heightmap file may have"};
    return 2;
  }
  const auto size = static_cast<std::size_t>(file.size);
  // malloc(0) may return null, which would pass for a lack of memory; asking for one byte lets an
  // empty file go on to the decoder.
  const std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
      static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size)), &std::free);
  if (bytes == nullptr) {
    *problem = HeightmapProblem{
        HeightmapProblem::Place::kFile, 0,
        "there is not enough memory to read its " + std::to_string(size) + " bytes", true};
    return 1;
  }
  std::size_t read = 0;
  const InputProblem reading = ReadInputFile(&file, bytes.get(), size, &read);
  if (reading.error != 0) {
    *problem = HeightmapProblem{HeightmapProblem::Place::kFile, 0, CauseOf(reading)};
    return 2;
  }
  // A file that shrank after it was opened: with 1000 bytes expected and 600 read, the problem is
  // placed at byte 600.
  if (read != size) {
    *problem = HeightmapProblem{
        HeightmapProblem::Place::kByte, read,
        "the file ends before the " + std::to_string(size) + " bytes it had when it was opened"};
    return 2;
  }
  // Closed early so that the file is not held open while decoding. The guard above still runs on
  // return, so CloseInputFile must accept a file that is already closed.
  CloseInputFile(&file);
  if (DecodeHeightmap(bytes.get(), size, path, map, problem)) return 0;
  // The decoder fills in `problem` itself; only a lack of memory gives status 1.
  return problem->outOfMemory ? 1 : 2;
}

}  // namespace

void SayWhySpacingIsUnknown(std::ostream& err, GroundSpacingFault fault,
                            const GroundSpacing& spacing) {
  switch (fault) {
    case GroundSpacingFault::kKnown: assert(false && "a spacing that is known"); break;
    // Returns rather than breaks: this text carries its own advice and ends the line, while the
    // other cases run on into the shared ending.
    case GroundSpacingFault::kNotSaid:
      err << "it does not say how far apart its samples lie on the ground (an ESRI grid's "
             "cellsize, a GeoTIFF's pixel scale and an SRTM tile's name do); give the scale as a "
             "number.\n";
      return;
    case GroundSpacingFault::kRotated:
      err << "its samples lie on axes turned from east and south (a rotated model "
             "transformation), whose spacing on the ground is not read";
      break;
    case GroundSpacingFault::kPastPole:
      err << "its middle latitude, ";
      PrintReportNumber(err, spacing.latitude);
      err << ", is not between the poles (strictly inside -90 to 90 degrees), so how far apart "
             "its samples lie on the ground is unknown";
      break;
    case GroundSpacingFault::kNoLength:
      err << "its samples' spacing on the ground comes out as no length that can be measured (not "
             "from 1e-100 to 1e100 m)";
      break;
  }
  err << "; give the scale as a number instead (--height-scale S).\n";
}

int LoadHeightmapFile(const char* path, const std::vector<SavedFilePath>& saved, float scale,
                      std::ostream& out, std::ostream& err, Heightmap* map, HeightRange* range) {
  *map = Heightmap{};
  // Starts with no cause, which is how a refusal already written is recognised below.
  HeightmapProblem problem{HeightmapProblem::Place::kFile, 0, {}};
  const int status = ReadHeightmapFile(path, saved, err, map, &problem);
  if (status != 0) {
    if (!problem.cause.empty()) SayCannotUse(err, path, problem);
    return status;
  }
  *range = FindValidHeightRange(*map);
  HeightRange heights;
  // `range` keeps the unscaled heights; the scaled ones go to `heights`, for the summary only.
  // Lowest and highest stand for all samples: a highest of 1e38 with a scale of 10 gives 1e39,
  // beyond a float's 3.4e38 or so.
  if (!ScaleHeightRange(*range, scale, &heights)) {
    // The map is already decoded here, so it must be released before failing.
    ReleaseHeightmap(map);
    problem = HeightmapProblem{HeightmapProblem::Place::kFile, 0,
                               "its heights times the height scale do not fit a 32-bit float"};
    SayCannotUse(err, path, problem);
    return 2;
  }
  out << "Heightmap ";
  WriteQuoted(out, path);
  out << ": " << map->width << " x " << map->height << " samples, heights ";
  PrintReportNumber(out, heights.lowest);
  out << " to ";
  PrintReportNumber(out, heights.highest);
  if (map->voidCount == 0) {
    out << " (no void samples)";
  } else {
    out << " (" << map->voidCount
        << (map->voidCount == 1 ? " void sample filled from its neighbours)"
                                : " void samples filled from their neighbours)");
  }
  WriteSpacing(out, map->spacing);
  // A count of 3 that is only a lower bound reads "at least 3 further images"; a bound with
  // nothing counted gets the wording about directories instead.
  if (map->otherImages != 0) {
    out << "; " << (map->otherImagesAtLeast ? "at least " : "") << map->otherImages
        << (map->otherImages == 1 ? " further image in the file not read"
                                  : " further images in the file not read");
  } else if (map->otherImagesAtLeast) {
    out << "; further directories in the file not looked at";
  }
  out << ".\n";
  // Only a note: the map is kept and the status stays 0.
  if (map->lossy) {
    err << kProgramName << ": note: the heightmap '";
    WriteQuoted(err, path);
    err << "' is compressed with JPEG, which is lossy: its heights are near those it was made "
           "from, not the same.\n";
  }
  return 0;
}
