// Raw .r16/.raw heightmaps: no header, a square whose side is told by the file's size.
#include <cmath>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

bool ReadRawHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  // size = 2 * side * side: the side is the whole square root of half the size.
  const std::uint64_t count = size / 2;
  auto side = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(count)));
  while (side * side > count) --side;
  while ((side + 1) * (side + 1) <= count) ++side;
  if (size % 2 != 0 || side * side != count) {
    *map = Heightmap{};
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "a raw heightmap is a square of 16-bit samples, 2 x side x side bytes, and "
                  "this one has " +
                      std::to_string(size) + " bytes");
  }
  if (!TakeSamples(side, side, 0, map, problem)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Little-endian, unsigned.
    map->samples[i] = static_cast<float>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return true;
}
