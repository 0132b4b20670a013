// SRTM .hgt tiles: no header, the side told by the file's size alone.
#include <cmath>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

// A one-arc-second tile has 3601 x 3601 samples, a three-arc-second tile 1201 x 1201.
constexpr std::uint32_t kSides[] = {1201, 3601};
constexpr std::int16_t kVoid = -32768;

}  // namespace

bool ReadHgtHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  std::uint32_t side = 0;
  for (const std::uint32_t candidate : kSides) {
    if (size == std::size_t{candidate} * candidate * 2) side = candidate;
  }
  if (side == 0) {
    *map = Heightmap{};
    return Refuse(problem, HeightmapProblem::Place::kFile, 0,
                  "an SRTM .hgt file holds 1201 x 1201 or 3601 x 3601 samples of 2 bytes "
                  "(2884802 or 25934402 bytes), and this one has " +
                      std::to_string(size) + " bytes");
  }
  if (!TakeSamples(side, side, 0, map, problem)) return false;
  const std::size_t count = std::size_t{side} * side;
  for (std::size_t i = 0; i < count; ++i) {
    // Big-endian, two's complement.
    const auto value =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    if (value == kVoid) {
      map->samples[i] = std::nanf("");
      ++map->voidCount;
    } else {
      map->samples[i] = value;
    }
  }
  // 3 or 1 arc-seconds apart both ways; the latitude is in the file's name alone.
  const double step = (side == 1201 ? 3.0 : 1.0) / 3600;
  map->spacing = GroundSpacing{GroundSpacing::Unit::kDegrees, step, step, std::nan(""), false};
  return true;
}
