#include "frontend/files/mesh_file.h"

#include <cstdint>
#include <ostream>
#include <string>

#include "export/gltf.h"
#include "export/shortest_number.h"
#include "lod/drawn_mesh.h"
#include "picture/level_fill.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"

namespace {

// The linear light of an sRGB component `value` (0 to 255), as glTF's base
// colour factor takes it: ((v + 0.055) / 1.055)^2.4 above 0.04045, v / 12.92
// below. The power is x^2 times the fifth root of x^2, found by Newton's
// method with +, -, * and / alone, so that every platform writes the same
// bits.
double LinearFromSrgb(int value) {
  const double v = value / 255.0;
  if (v <= 0.04045) return v / 12.92;
  const double x = (v + 0.055) / 1.055;  // 0.0521 to 1
  const double square = x * x;
  double root = 1;  // the fifth root of square, from above
  for (int step = 0; step < 60; ++step) {
    const double fourth = root * root * root * root;
    root = (4 * root + square / fourth) / 5;
  }
  return square * root;
}

// The extras of level `level`'s primitive: its level, stride and range.
std::string LevelExtras(int level, std::uint32_t stride, double range) {
  char text[kShortestLength];
  std::string extras = "{\"level\":";
  extras.append(text, WriteShortest(text, text + sizeof text, level));
  extras += ",\"stride\":";
  extras.append(text, WriteShortest(text, text + sizeof text, stride));
  extras += ",\"range\":";
  extras.append(text, WriteShortest(text, text + sizeof text, range));
  return extras + '}';
}

// The file's model of the drawn mesh `mesh` over `tree`, for `selection`.
GltfModel MeshModel(const TreeView& tree, const Selection& selection, const DrawnMesh& mesh,
                    const double* metresPerCell) {
  GltfModel model;
  model.generator = ExportGenerator();
  model.scaled = metresPerCell != nullptr;
  if (metresPerCell != nullptr) model.scale = *metresPerCell;
  const double width = tree.size.cols - 1, height = tree.size.rows - 1;
  model.positions.reserve(3 * mesh.vertices.size());
  model.texcoords.reserve(2 * mesh.vertices.size());
  for (const DrawnVertex& vertex : mesh.vertices) {
    model.positions.insert(model.positions.end(),
                           {static_cast<float>(vertex.column), static_cast<float>(vertex.height),
                            static_cast<float>(vertex.row)});
    // A grid of one row draws nothing: no vertex comes here over it.
    model.texcoords.insert(model.texcoords.end(), {static_cast<float>(vertex.column / width),
                                                   static_cast<float>(vertex.row / height)});
  }
  model.normals.assign(mesh.normals.begin(), mesh.normals.end());
  for (const DrawnLevel& level : mesh.levels) {
    GltfPrimitive primitive;
    primitive.indices = level.indices;
    int rgb[3];
    LevelFillColour(level.level, rgb);
    for (int c = 0; c < 3; ++c) primitive.baseColour[c] = LinearFromSrgb(rgb[c]);
    primitive.baseColour[3] = 1;
    primitive.extras = LevelExtras(level.level, PatchOf(tree.size, level.level).stride,
                                   selection.ranges[static_cast<std::size_t>(level.level)].range);
    model.primitives.push_back(std::move(primitive));
  }
  return model;
}

}  // namespace

WriteContent MeshContent(const TreeView& tree, const CameraOutcome& outcome,
                         const double* metresPerCell) {
  return [&tree, &outcome, metresPerCell](std::ostream& out) {
    const GltfModel model =
        MeshModel(tree, outcome.selection, BuildDrawnMesh(tree, outcome.camera, outcome.selection),
                  metresPerCell);
    const std::uint64_t bytes = GlbByteSize(model);
    if (bytes >= kGlbByteLimit) {
      return "its glTF would take " + FormatDecimal(bytes) + " bytes, and a .glb holds " +
             FormatDecimal(kGlbByteLimit - 1) + " at most";
    }
    WriteGlb(out, model);
    return std::string();
  };
}
