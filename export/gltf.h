#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// A triangle mesh as glTF 2.0 binary (.glb), the form engines and viewers
// load: one scene, one node, one mesh of a primitive per list of triangles,
// all sharing the vertices' accessors, in one buffer. Laid out as the format
// asks: a 12-byte header, the JSON chunk padded with spaces to 4 bytes, the
// BIN chunk whose views each start on 4 bytes, padded with zeros; everything
// little-endian, numbers in the JSON shortest (export/shortest_number.h).

// One primitive: its triangles, counter-clockwise from their front, three
// vertex indices each; its material's base colour (red, green, blue, alpha,
// 0 to 1, linear), metallic 0 and roughness 1; and its `extras`, the text of
// a JSON object, or empty for none.
struct GltfPrimitive {
  std::vector<std::uint32_t> indices;
  double baseColour[4];
  std::string extras;
};

// What the file holds: `asset.generator`; the vertices as float32, xyz
// positions, their xyz unit normals and uv texture coordinates, as many of
// each; the primitives, each index below the vertex count; and, when
// `scaled`, the node's uniform scale. No primitives (or none with triangles)
// makes a file whose scene has no node and no mesh.
struct GltfModel {
  std::string generator;
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> texcoords;
  std::vector<GltfPrimitive> primitives;
  bool scaled = false;
  double scale = 1;
};

// What every exported file names as its generator: the program's name and
// version, such as "terrain-quadtree 1.2.0".
std::string ExportGenerator();

// A .glb's length is a 32-bit count: every file stays below this.
constexpr std::uint64_t kGlbByteLimit = std::uint64_t{1} << 32;

// The bytes WriteGlb writes for `model`, computed without overflow.
std::uint64_t GlbByteSize(const GltfModel& model);

// Writes `model` to `out` as a .glb. Indices are UNSIGNED_SHORT where the
// model has fewer than 65,535 vertices, else UNSIGNED_INT; POSITION carries its
// exact min and max. Needs GlbByteSize(model) below kGlbByteLimit and a model
// as GltfModel says; may throw std::bad_alloc.
void WriteGlb(std::ostream& out, const GltfModel& model);
