#include "export/tileset.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <ostream>

#include "export/gltf.h"
#include "export/json_text.h"
#include "geometry/geometry.h"
#include "quadtree/tree_size.h"

namespace {

constexpr std::uint32_t kSubtreeLevels = 4;

// The earth's colour the tiles are drawn in (linear red, green, blue, alpha).
constexpr double kTileColour[4] = {0.32, 0.40, 0.22, 1};

// The grid and the tiles of one level over it: tiles 2^level across and down,
// each `width` x `height` grid cells, its mesh `across` x `down` cells of
// `stride` grid cells.
struct TileLevel {
  std::uint32_t tilesAcross;
  std::uint32_t width, height;
  std::uint32_t stride;
  std::uint32_t across, down;
};

TileLevel TileLevelOf(const GridSize& size, std::uint32_t tileCells, std::uint32_t level) {
  TileLevel tiles;
  tiles.tilesAcross = std::uint32_t{1} << level;
  tiles.width = (size.cols - 1) >> level;
  tiles.height = (size.rows - 1) >> level;
  assert(tiles.width % tileCells == 0);
  tiles.stride = tiles.width / tileCells;
  tiles.across = tileCells;
  // A node's rows are H / W of its width, H a multiple of W / 4: a whole
  // number of strides, as tileCells is a multiple of 4.
  assert(tiles.height % tiles.stride == 0);
  tiles.down = tiles.height / tiles.stride;
  return tiles;
}

float HeightAt(const TreeView& tree, std::uint32_t column, std::uint32_t row) {
  return tree.vertices[VertexIndex(tree.size.cols, row, column)].y;
}

// |h - m| at grid point (column, row) of the tile whose rectangle starts at
// (c0, r0), m its mesh's surface there: the cell of `stride` around the point
// (the tile's last cell for a point on its far edge), split by the diagonal
// from (c + s, r) to (c, r + s). 0 at the mesh's own vertices.
double PointError(const TreeView& tree, const TileLevel& tiles, std::uint32_t c0, std::uint32_t r0,
                  std::uint32_t column, std::uint32_t row) {
  const std::uint32_t s = tiles.stride;
  const std::uint32_t cell = std::min((column - c0) / s, tiles.across - 1);
  const std::uint32_t cellRow = std::min((row - r0) / s, tiles.down - 1);
  const std::uint32_t cc = c0 + cell * s, rr = r0 + cellRow * s;
  const std::uint32_t du = column - cc, dv = row - rr;
  if ((du == 0 || du == s) && (dv == 0 || dv == s)) return 0;
  const double ha = HeightAt(tree, cc, rr), hb = HeightAt(tree, cc + s, rr);
  const double hd = HeightAt(tree, cc, rr + s), he = HeightAt(tree, cc + s, rr + s);
  const double h = HeightAt(tree, column, row);
  double m;
  if (du + dv <= s) {
    // Triangle (a, d, b): from a along the row to b and down the column to d.
    m = ha + ((hb - ha) * du + (hd - ha) * dv) / s;
  } else {
    // Triangle (d, e, b): from e back along the row to d and up the column to b.
    m = he + ((hd - he) * (s - du) + (hb - he) * (s - dv)) / s;
  }
  return std::fabs(h - m);
}

std::string TilePath(const char* folder, std::uint32_t level, std::uint32_t x,
                     const char* suffix = nullptr, std::uint32_t y = 0) {
  std::string path = folder;
  path += '/' + std::to_string(level) + '/' + std::to_string(x);
  if (suffix != nullptr) path += '/' + std::to_string(y) + suffix;
  return path;
}

// A tile's box in the tileset's frame (z up), grid units: its centre, then
// its three half-axes, as the format lists them.
struct TileBox {
  double values[12];
};

TileBox BoxOf(const TileLevel& tiles, std::uint32_t x, std::uint32_t y, double lowest,
              double highest, double scale) {
  const double halfWidth = tiles.width / 2.0, halfHeight = tiles.height / 2.0;
  const double halfThickness = (highest - lowest) / 2;
  const double centre[3] = {x * static_cast<double>(tiles.width) + halfWidth,
                            -(y * static_cast<double>(tiles.height) + halfHeight),
                            lowest + halfThickness};
  TileBox box{
      {centre[0], centre[1], centre[2], halfWidth, 0, 0, 0, -halfHeight, 0, 0, 0, -halfThickness}};
  for (double& value : box.values) value = value * scale + 0.0;
  return box;
}

void AppendBox(std::string* json, const TileBox& box) {
  *json += '[';
  for (int i = 0; i < 12; ++i) {
    if (i > 0) *json += ',';
    AppendNumber(json, box.values[i]);
  }
  *json += ']';
}

// The glTF of tile (x, y) of `tiles` over `tree`, its skirts `skirt` deep
// (none when 0); sets `lowest` and `highest` to its positions' lowest and
// highest y, as the floats hold them.
GltfModel TileModel(const TreeView& tree, const TileLevel& tiles, std::uint32_t x, std::uint32_t y,
                    double skirt, const double* metresPerCell, double* lowest, double* highest) {
  GltfModel model;
  model.generator = ExportGenerator();
  model.scaled = metresPerCell != nullptr;
  if (metresPerCell != nullptr) model.scale = *metresPerCell;
  const std::uint32_t c0 = x * tiles.width, r0 = y * tiles.height, s = tiles.stride;
  const std::uint32_t across = tiles.across + 1, down = tiles.down + 1;
  const double gridWidth = tree.size.cols - 1, gridHeight = tree.size.rows - 1;
  // Room for the surface and its skirts: the boundary's points once more.
  const std::size_t points = std::size_t{across} * down + 2 * (across + down);
  model.positions.reserve(3 * points);
  model.normals.reserve(3 * points);
  model.texcoords.reserve(2 * points);
  // The surface: its points row by row, each row from the west.
  for (std::uint32_t j = 0; j < down; ++j) {
    for (std::uint32_t i = 0; i < across; ++i) {
      const std::uint32_t column = c0 + i * s, row = r0 + j * s;
      model.positions.insert(
          model.positions.end(),
          {static_cast<float>(column), HeightAt(tree, column, row), static_cast<float>(row)});
      model.texcoords.insert(model.texcoords.end(), {static_cast<float>(column / gridWidth),
                                                     static_cast<float>(row / gridHeight)});
    }
  }
  GltfPrimitive primitive;
  primitive.indices.reserve(6 * (std::size_t{across - 1} * (down - 1) + 2 * (across + down)));
  std::copy(kTileColour, kTileColour + 4, primitive.baseColour);
  for (std::uint32_t j = 0; j + 1 < down; ++j) {
    for (std::uint32_t i = 0; i + 1 < across; ++i) {
      const std::uint32_t a = j * across + i;
      const CellIndices cell = CellIndicesAt(across, a);
      primitive.indices.insert(primitive.indices.end(), cell.index, cell.index + 6);
    }
  }
  // Normals: each triangle's cross product (twice its area along its normal)
  // added to its corners, from the positions as float32 holds them.
  const std::uint32_t surface = across * down;
  std::vector<Vec3> sums(surface, Vec3{0, 0, 0});
  const auto position = [&](std::uint32_t v) {
    return Vec3{model.positions[3 * v], model.positions[3 * v + 1], model.positions[3 * v + 2]};
  };
  for (std::size_t t = 0; t < primitive.indices.size(); t += 3) {
    const std::uint32_t* corner = &primitive.indices[t];
    const Vec3 p0 = position(corner[0]);
    const Vec3 normal = Cross(Subtract(position(corner[1]), p0), Subtract(position(corner[2]), p0));
    for (int i = 0; i < 3; ++i) sums[corner[i]] = Add(sums[corner[i]], normal);
  }
  for (const Vec3& sum : sums) {
    assert(sum.y > 0);
    const Vec3 unit = Normalise(sum);
    model.normals.insert(
        model.normals.end(),
        {static_cast<float>(unit.x), static_cast<float>(unit.y), static_cast<float>(unit.z)});
  }
  if (skirt > 0) {
    // The boundary walked with the outside on the left seen from above:
    // the north edge west to east, the east edge north to south, the south
    // edge east to west, the west edge south to north. For an edge vertex t0,
    // the next t1 and their copies b0, b1 below, the triangles (t0, t1, b0)
    // and (t1, b1, b0) face the way walked crossed with down: outwards.
    const auto edge = [&](std::uint32_t first, std::int64_t step, std::uint32_t count) {
      const std::uint32_t base = static_cast<std::uint32_t>(model.positions.size() / 3);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t v = static_cast<std::uint32_t>(first + step * k);
        const float low = static_cast<float>(model.positions[3 * v + 1] - skirt);
        model.positions.insert(model.positions.end(),
                               {model.positions[3 * v], low, model.positions[3 * v + 2]});
        model.normals.insert(model.normals.end(), {model.normals[3 * v], model.normals[3 * v + 1],
                                                   model.normals[3 * v + 2]});
        model.texcoords.insert(model.texcoords.end(),
                               {model.texcoords[2 * v], model.texcoords[2 * v + 1]});
      }
      for (std::uint32_t k = 0; k + 1 < count; ++k) {
        const std::uint32_t t0 = static_cast<std::uint32_t>(first + step * k);
        const std::uint32_t t1 = static_cast<std::uint32_t>(first + step * (k + 1));
        const std::uint32_t b0 = base + k, b1 = base + k + 1;
        primitive.indices.insert(primitive.indices.end(), {t0, t1, b0, t1, b1, b0});
      }
    };
    const std::int64_t row = across;
    edge(0, 1, across);
    edge(across - 1, row, down);
    edge(surface - 1, -1, across);
    edge(surface - across, -row, down);
  }
  *lowest = *highest = model.positions[1];
  for (std::size_t v = 1; v < model.positions.size(); v += 3) {
    *lowest = std::min<double>(*lowest, model.positions[v]);
    *highest = std::max<double>(*highest, model.positions[v]);
  }
  model.primitives.push_back(std::move(primitive));
  return model;
}

// The tile's lowest and highest content, level by level as the errors are.
struct TileHeights {
  std::vector<std::vector<double>> lowest, highest;
};

// Writes little-endian words to `out`.
void PutWord(std::string* bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) *bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

void PutDouble(std::string* bytes, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutWord(bytes, bits, 8);
}

void PadTo8(std::string* bytes, char with) {
  while (bytes->size() % 8 != 0) *bytes += with;
}

// The subtree file of the subtree whose root is tile (level, x, y): its
// tiles' availability (constant where every level of it exists, else a
// bitstream with the levels that do), its content's (the same, where the
// tiles have content), its children's (constant: 1 where a level follows its
// last), and a property table row per available tile, level by level, each
// level in Morton order: geometricError, then boundingBox's 12 numbers. The
// binary layout: "subt", version 1, the JSON's and the binary's lengths (64-bit),
// the JSON padded with spaces to 8 bytes, the binary of 8-byte aligned views
// padded with zeros to 8 bytes.
std::string SubtreeBytes(const TreeView& tree, const TileErrors& errors, const TileHeights& heights,
                         std::uint32_t level, std::uint32_t x, std::uint32_t y, double scale,
                         bool hasContent) {
  const std::uint32_t levels = TilesetSubtreeLevels(errors);
  const std::uint32_t present = std::min(levels, errors.levelCount - level);
  const bool complete = present == levels;
  const bool hasChildren = level + levels < errors.levelCount;
  std::uint64_t available = 0;
  std::string errorValues, boxValues;
  for (std::uint32_t k = 0; k < present; ++k) {
    const TileLevel tiles = TileLevelOf(tree.size, errors.tileCells, level + k);
    const std::uint32_t side = std::uint32_t{1} << k;
    // The level's tiles in Morton order: the index's even bits x, odd bits y.
    for (std::uint64_t m = 0; m < std::uint64_t{side} * side; ++m) {
      std::uint32_t lx = 0, ly = 0;
      for (std::uint32_t bit = 0; bit < k; ++bit) {
        lx |= static_cast<std::uint32_t>((m >> (2 * bit)) & 1u) << bit;
        ly |= static_cast<std::uint32_t>((m >> (2 * bit + 1)) & 1u) << bit;
      }
      const std::uint32_t tx = x * side + lx, ty = y * side + ly;
      const std::size_t at = std::size_t{ty} * tiles.tilesAcross + tx;
      PutDouble(&errorValues, errors.byLevel[level + k][at] * scale + 0.0);
      const TileBox box = BoxOf(tiles, tx, ty, heights.lowest[level + k][at],
                                heights.highest[level + k][at], scale);
      for (const double value : box.values) PutDouble(&boxValues, value);
      ++available;
    }
  }
  std::string binary = errorValues;
  const std::uint64_t boxOffset = binary.size();
  binary += boxValues;
  PadTo8(&binary, '\0');
  std::uint64_t bitstreamOffset = 0, bitstreamLength = 0;
  if (!complete) {
    // A bit a tile of the subtree's levels, level by level in Morton order,
    // the first tile in the first byte's lowest bit: the available tiles
    // come first.
    const std::uint64_t bits = ((std::uint64_t{1} << (2 * levels)) - 1) / 3;
    bitstreamOffset = binary.size();
    bitstreamLength = (bits + 7) / 8;
    std::string stream(bitstreamLength, '\0');
    for (std::uint64_t bit = 0; bit < available; ++bit) {
      stream[bit / 8] = static_cast<char>(stream[bit / 8] | (1 << (bit % 8)));
    }
    binary += stream;
    PadTo8(&binary, '\0');
  }
  std::string json = "{\"buffers\":[{\"byteLength\":";
  AppendNumber(&json, std::uint64_t{binary.size()});
  json += "}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":";
  AppendNumber(&json, std::uint64_t{errorValues.size()});
  json += "},{\"buffer\":0,\"byteOffset\":";
  AppendNumber(&json, boxOffset);
  json += ",\"byteLength\":";
  AppendNumber(&json, std::uint64_t{boxValues.size()});
  json += '}';
  if (!complete) {
    json += ",{\"buffer\":0,\"byteOffset\":";
    AppendNumber(&json, bitstreamOffset);
    json += ",\"byteLength\":";
    AppendNumber(&json, bitstreamLength);
    json += '}';
  }
  json += "],\"propertyTables\":[{\"class\":\"tile\",\"count\":";
  AppendNumber(&json, available);
  json += ",\"properties\":{\"geometricError\":{\"values\":0},\"boundingBox\":{\"values\":1}}}]";
  json += ",\"tileMetadata\":0,\"tileAvailability\":";
  std::string availability;
  if (complete) {
    availability = "{\"constant\":1}";
  } else {
    availability = "{\"bitstream\":2,\"availableCount\":";
    AppendNumber(&availability, available);
    availability += '}';
  }
  json += availability;
  if (hasContent) json += ",\"contentAvailability\":[" + availability + ']';
  json += ",\"childSubtreeAvailability\":{\"constant\":";
  json += hasChildren ? '1' : '0';
  json += "}}";
  while (json.size() % 8 != 0) json += ' ';
  std::string bytes = "subt";
  PutWord(&bytes, 1, 4);
  PutWord(&bytes, json.size(), 8);
  PutWord(&bytes, binary.size(), 8);
  return bytes + json + binary;
}

std::string TilesetJson(const TileErrors& errors, const TileBox& rootBox, double rootError,
                        bool hasContent) {
  // Unseen, the tileset is off by the root's own error at least, and by the
  // whole of its relief at most: the larger of the two.
  const double tilesetError = std::max(rootError, -2 * rootBox.values[11]);
  std::string json = "{\"asset\":{\"version\":\"1.1\",\"generator\":";
  AppendString(&json, ExportGenerator());
  json += "},\"geometricError\":";
  AppendNumber(&json, tilesetError);
  json +=
      ",\"schema\":{\"id\":\"terrain_quadtree\",\"classes\":{\"tile\":{\"properties\":{"
      "\"geometricError\":{\"type\":\"SCALAR\",\"componentType\":\"FLOAT64\","
      "\"semantic\":\"TILE_GEOMETRIC_ERROR\"},"
      "\"boundingBox\":{\"type\":\"SCALAR\",\"componentType\":\"FLOAT64\",\"array\":true,"
      "\"count\":12,\"semantic\":\"TILE_BOUNDING_BOX\"}}}}}";
  json += ",\"root\":{\"boundingVolume\":{\"box\":";
  AppendBox(&json, rootBox);
  json += "},\"geometricError\":";
  AppendNumber(&json, rootError);
  json += ",\"refine\":\"REPLACE\"";
  if (hasContent) json += ",\"content\":{\"uri\":\"content/{level}/{x}/{y}.glb\"}";
  json += ",\"implicitTiling\":{\"subdivisionScheme\":\"QUADTREE\",\"subtreeLevels\":";
  AppendNumber(&json, std::uint64_t{TilesetSubtreeLevels(errors)});
  json += ",\"availableLevels\":";
  AppendNumber(&json, std::uint64_t{errors.levelCount});
  json += ",\"subtrees\":{\"uri\":\"subtrees/{level}/{x}/{y}.subtree\"}}}}\n";
  return json;
}

}  // namespace

bool IsTileCellCount(std::uint32_t cells) {
  return cells >= kMinTileCells && cells <= kMaxTileCells && (cells & (cells - 1)) == 0;
}

std::uint32_t DefaultTileCells(std::uint32_t width) { return std::min(kDefaultTileCells, width); }

std::uint32_t TilesetSubtreeLevels(const TileErrors& errors) {
  return std::min(kSubtreeLevels, errors.levelCount);
}

TileErrors ComputeTileErrors(const TreeView& tree, std::uint32_t tileCells) {
  const std::uint32_t width = tree.size.cols - 1;
  assert(IsTileCellCount(tileCells) && tileCells <= width);
  TileErrors errors;
  errors.tileCells = tileCells;
  // The deepest tile level L has nodes tileCells wide: width = tileCells * 2^L.
  errors.levelCount = HalvingsToLeaves(width / tileCells * kLeafWidth) + 1;
  errors.byLevel.resize(errors.levelCount);
  for (std::uint32_t level = 0; level < errors.levelCount; ++level) {
    const TileLevel tiles = TileLevelOf(tree.size, tileCells, level);
    std::vector<double>& levelErrors = errors.byLevel[level];
    levelErrors.assign(std::size_t{tiles.tilesAcross} * tiles.tilesAcross, 0.0);
    // One row has no surface: nothing to be off from.
    if (tiles.height == 0 || tiles.stride == 1) continue;
    for (std::uint32_t row = 0; row < tree.size.rows; ++row) {
      // The tile rows that have this row: one, or two on the edge between them.
      const std::uint32_t below = std::min(row / tiles.height, tiles.tilesAcross - 1);
      const std::uint32_t above =
          row % tiles.height == 0 && row > 0 ? row / tiles.height - 1 : below;
      for (std::uint32_t ty = above; ty <= below; ++ty) {
        for (std::uint32_t tx = 0; tx < tiles.tilesAcross; ++tx) {
          const std::uint32_t c0 = tx * tiles.width, r0 = ty * tiles.height;
          double& largest = levelErrors[std::size_t{ty} * tiles.tilesAcross + tx];
          for (std::uint32_t column = c0; column <= c0 + tiles.width; ++column) {
            largest = std::max(largest, PointError(tree, tiles, c0, r0, column, row));
          }
        }
      }
    }
  }
  // A tile is off by at least as much as any of its children.
  for (std::uint32_t level = errors.levelCount - 1; level > 0; --level) {
    const std::uint32_t across = std::uint32_t{1} << level;
    for (std::uint32_t y = 0; y < across; ++y) {
      for (std::uint32_t x = 0; x < across; ++x) {
        double& parent = errors.byLevel[level - 1][std::size_t{y / 2} * (across / 2) + x / 2];
        parent = std::max(parent, errors.byLevel[level][std::size_t{y} * across + x]);
      }
    }
  }
  return errors;
}

bool NodeTileError(const TreeView& tree, const TileErrors& errors, std::uint32_t id,
                   double* error) {
  const QuadNode& node = tree.nodes[id];
  const std::uint32_t level = NodeLevel(tree.size, node);
  if (level >= errors.levelCount) return false;
  const TileLevel tiles = TileLevelOf(tree.size, errors.tileCells, level);
  const std::uint32_t x = static_cast<std::uint32_t>(node.corners[0].x) / tiles.width;
  const std::uint32_t y =
      tiles.height == 0 ? 0 : static_cast<std::uint32_t>(node.corners[0].z) / tiles.height;
  *error = errors.byLevel[level][std::size_t{y} * tiles.tilesAcross + x];
  return true;
}

bool WriteTileset(const TreeView& tree, const TileErrors& errors, const double* metresPerCell,
                  const TilesetSink& sink) {
  const double scale = metresPerCell != nullptr ? *metresPerCell : 1.0;
  const bool hasContent = tree.size.rows > 1;
  TileHeights heights;
  heights.lowest.resize(errors.levelCount);
  heights.highest.resize(errors.levelCount);
  if (hasContent && !sink.makeFolder("content")) return false;
  for (std::uint32_t level = 0; level < errors.levelCount; ++level) {
    const TileLevel tiles = TileLevelOf(tree.size, errors.tileCells, level);
    const std::size_t count = std::size_t{tiles.tilesAcross} * tiles.tilesAcross;
    heights.lowest[level].assign(count, 0.0);
    heights.highest[level].assign(count, 0.0);
    if (!hasContent) {
      // No content: the boxes span the row's heights under each tile.
      for (std::size_t at = 0; at < count; ++at) {
        const std::uint32_t c0 = static_cast<std::uint32_t>(at % tiles.tilesAcross) * tiles.width;
        double& lowest = heights.lowest[level][at];
        double& highest = heights.highest[level][at];
        lowest = highest = HeightAt(tree, c0, 0);
        for (std::uint32_t column = c0; column <= c0 + tiles.width; ++column) {
          lowest = std::min<double>(lowest, HeightAt(tree, column, 0));
          highest = std::max<double>(highest, HeightAt(tree, column, 0));
        }
      }
      continue;
    }
    if (!sink.makeFolder("content/" + std::to_string(level))) return false;
    for (std::uint32_t x = 0; x < tiles.tilesAcross; ++x) {
      if (!sink.makeFolder(TilePath("content", level, x))) return false;
      for (std::uint32_t y = 0; y < tiles.tilesAcross; ++y) {
        const std::size_t at = std::size_t{y} * tiles.tilesAcross + x;
        const double parentError =
            level == 0
                ? errors.byLevel[0][0]
                : errors.byLevel[level - 1][std::size_t{y / 2} * (tiles.tilesAcross / 2) + x / 2];
        const GltfModel model = TileModel(tree, tiles, x, y, 2 * parentError, metresPerCell,
                                          &heights.lowest[level][at], &heights.highest[level][at]);
        // A tile of 256 x 256 cells at most, and its skirts, takes under 4 MB,
        // far below what a .glb holds (WriteGlb asserts it).
        if (!sink.writeFile(TilePath("content", level, x, ".glb", y),
                            [&model](std::ostream& out) { WriteGlb(out, model); })) {
          return false;
        }
      }
    }
  }
  if (!sink.makeFolder("subtrees")) return false;
  const std::uint32_t subtreeLevels = TilesetSubtreeLevels(errors);
  for (std::uint32_t level = 0; level < errors.levelCount; level += subtreeLevels) {
    const std::uint32_t across = std::uint32_t{1} << level;
    if (!sink.makeFolder("subtrees/" + std::to_string(level))) return false;
    for (std::uint32_t x = 0; x < across; ++x) {
      if (!sink.makeFolder(TilePath("subtrees", level, x))) return false;
      for (std::uint32_t y = 0; y < across; ++y) {
        const std::string bytes =
            SubtreeBytes(tree, errors, heights, level, x, y, scale, hasContent);
        if (!sink.writeFile(TilePath("subtrees", level, x, ".subtree", y),
                            [&bytes](std::ostream& out) {
                              out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                            })) {
          return false;
        }
      }
    }
  }
  const TileLevel root = TileLevelOf(tree.size, errors.tileCells, 0);
  const TileBox rootBox = BoxOf(root, 0, 0, heights.lowest[0][0], heights.highest[0][0], scale);
  const std::string json =
      TilesetJson(errors, rootBox, errors.byLevel[0][0] * scale + 0.0, hasContent);
  if (!sink.writeFile("tileset.json", [&json](std::ostream& out) {
        out.write(json.data(), static_cast<std::streamsize>(json.size()));
      })) {
    return false;
  }
  return true;
}
