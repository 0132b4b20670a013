// PGM (netpbm) heightmaps: "P5" (binary) or "P2" (plain), then the width, the
// height and the maxval as unsigned decimal numbers between white space and
// comments, then the samples, row by row from the top.
#include <cassert>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

constexpr std::uint64_t kMaxMaxval = 65535;

// The file, read front to back.
struct Cursor {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t at;
};

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips a comment, from '#' to the end of its line (LF or CR), which is left to be read.
void SkipComment(Cursor* in) {
  while (in->at < in->size && in->bytes[in->at] != '\n' && in->bytes[in->at] != '\r') ++in->at;
}

// Skips white space, and comments.
void SkipSpaceAndComments(Cursor* in) {
  while (in->at < in->size) {
    if (in->bytes[in->at] == '#') {
      SkipComment(in);
    } else if (IsSpace(in->bytes[in->at])) {
      ++in->at;
    } else {
      return;
    }
  }
}

// Reads a decimal number after white space and comments; `what` names it in
// the problem. Netpbm's numbers are unsigned: a sign is refused. Numbers beyond
// 2^32 are refused as they are read, so that none overflows.
bool ReadDecimal(Cursor* in, const char* what, std::uint64_t* value, HeightmapProblem* problem) {
  SkipSpaceAndComments(in);
  const std::size_t start = in->at;
  if (in->at < in->size && (in->bytes[in->at] == '+' || in->bytes[in->at] == '-')) {
    return Refuse(problem, HeightmapProblem::Place::kByte, start,
                  std::string("the ") + what +
                      " has a sign, and a PGM's numbers are whole numbers without one");
  }
  *value = 0;
  while (in->at < in->size && in->bytes[in->at] >= '0' && in->bytes[in->at] <= '9') {
    *value = *value * 10 + (in->bytes[in->at] - '0');
    ++in->at;
    if (*value > 0xFFFFFFFFull) {
      return Refuse(problem, HeightmapProblem::Place::kByte, start,
                    std::string("the ") + what + " is larger than any a heightmap may have");
    }
  }
  if (in->at == start) {
    return Refuse(problem, HeightmapProblem::Place::kByte, start,
                  in->at == in->size ? std::string("the file ends where the ") + what + " should be"
                                     : std::string("expected the ") + what + ", a whole number");
  }
  if (in->at < in->size && !IsSpace(in->bytes[in->at]) && in->bytes[in->at] != '#') {
    return Refuse(problem, HeightmapProblem::Place::kByte, in->at,
                  std::string("the ") + what + " is followed by something other than white space");
  }
  return true;
}

bool RefuseShort(std::uint64_t width, std::uint64_t height, std::size_t at, std::uint64_t read,
                 HeightmapProblem* problem) {
  return Refuse(problem, HeightmapProblem::Place::kByte, at,
                "the file ends after " + std::to_string(read) + " of its " +
                    FormatSize(width, height) + " samples");
}

bool RefuseAboveMaxval(std::size_t at, std::uint64_t maxval, HeightmapProblem* problem) {
  return Refuse(problem, HeightmapProblem::Place::kByte, at,
                "a sample is greater than the maxval, " + std::to_string(maxval));
}

// Binary samples: one byte each for a maxval below 256, else two, big-endian.
std::size_t CountBinarySampleBytes(std::uint64_t maxval) { return maxval < 256 ? 1 : 2; }

// Reads the samples that the caller has counted in the file.
bool ReadBinarySamples(Cursor* in, std::uint64_t maxval, Heightmap* map,
                       HeightmapProblem* problem) {
  const std::size_t sampleBytes = CountBinarySampleBytes(maxval);
  const std::uint64_t count = std::uint64_t{map->width} * map->height;
  assert((in->size - in->at) / sampleBytes >= count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* sample = in->bytes + in->at;
    const std::uint32_t value = sampleBytes == 1 ? sample[0] : (sample[0] << 8 | sample[1]);
    if (value > maxval) return RefuseAboveMaxval(in->at, maxval, problem);
    map->samples[i] = static_cast<float>(value);
    in->at += sampleBytes;
  }
  return true;
}

// Plain samples: decimal numbers between white space (comments too, as
// readers commonly allow).
bool ReadPlainSamples(Cursor* in, std::uint64_t maxval, Heightmap* map, HeightmapProblem* problem) {
  const std::uint64_t count = std::uint64_t{map->width} * map->height;
  for (std::uint64_t i = 0; i < count; ++i) {
    SkipSpaceAndComments(in);
    if (in->at == in->size) return RefuseShort(map->width, map->height, in->at, i, problem);
    const std::size_t start = in->at;
    std::uint64_t value = 0;
    if (!ReadDecimal(in, "sample", &value, problem)) return false;
    if (value > maxval) return RefuseAboveMaxval(start, maxval, problem);
    map->samples[i] = static_cast<float>(value);
  }
  return true;
}

}  // namespace

bool ReadPgmHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  *map = Heightmap{};
  if (size < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '2')) {
    return Refuse(problem, HeightmapProblem::Place::kByte, 0, "a PGM file starts with P5 or P2");
  }
  const bool binary = bytes[1] == '5';
  Cursor in{bytes, size, 2};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxval = 0;
  if (!ReadDecimal(&in, "width", &width, problem) ||
      !ReadDecimal(&in, "height", &height, problem)) {
    return false;
  }
  SkipSpaceAndComments(&in);
  const std::size_t maxvalAt = in.at;
  if (!ReadDecimal(&in, "maxval", &maxval, problem)) return false;
  if (maxval == 0 || maxval > kMaxMaxval) {
    return Refuse(problem, HeightmapProblem::Place::kByte, maxvalAt,
                  "the maxval must be 1 to 65535, and it is " + std::to_string(maxval));
  }
  if (binary) {
    // Exactly one white-space byte separates the maxval from the samples. A
    // comment may come between them; the end of its line is then that byte.
    if (in.at < in.size && in.bytes[in.at] == '#') SkipComment(&in);
    if (in.at == in.size) {
      return Refuse(problem, HeightmapProblem::Place::kByte, in.at,
                    "the file ends after its header, before its samples");
    }
    ++in.at;
  }
  // The samples promised must all fit in the file before any memory is taken
  // for them; each side is below 2^32, so the product does not overflow.
  if (!CheckSampleCount(width, height, in.at, problem)) return false;
  if (binary) {
    const std::uint64_t available = (in.size - in.at) / CountBinarySampleBytes(maxval);
    if (available < width * height) return RefuseShort(width, height, in.size, available, problem);
  } else if ((in.size - in.at) / 2 < width * height) {
    // A plain sample takes at least a digit and the white space (or comment) before it.
    return Refuse(problem, HeightmapProblem::Place::kByte, in.at,
                  "the file is too short for the " + FormatSize(width, height) +
                      " samples its header declares");
  }
  if (!TakeSamples(width, height, in.at, map, problem)) return false;
  const bool read = binary ? ReadBinarySamples(&in, maxval, map, problem)
                           : ReadPlainSamples(&in, maxval, map, problem);
  if (!read) ReleaseHeightmap(map);
  return read;
}
