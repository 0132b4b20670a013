// The .glb writer's own account of its size, which the mesh's refusal of a
// file beyond 4 GiB rests on: the bytes it says are the bytes it writes, with
// and without a mesh, short indices padded to 4 bytes or not.
#include "export/gltf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

GltfModel Triangles(std::uint32_t triangles, bool scaled) {
  GltfModel model;
  model.generator = "terrain-quadtree \"test\"";
  model.positions = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  model.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
  model.texcoords = {0, 0, 0, 1, 1, 0};
  model.scaled = scaled;
  model.scale = 30.5;
  if (triangles > 0) {
    GltfPrimitive primitive{{}, {0.5, 0.25, 1, 1}, "{\"level\":0}"};
    // Corners 0, 1 and 2 in turn (set one by one: MinGW's g++ warns of an
    // overflow it imagines in inserting a list).
    primitive.indices.resize(3 * std::size_t{triangles});
    for (std::size_t i = 0; i < primitive.indices.size(); ++i) {
      primitive.indices[i] = static_cast<std::uint32_t>(i % 3);
    }
    model.primitives.push_back(primitive);
  }
  return model;
}

TEST(Glb, WritesTheBytesItsSizeSaysFourByteAligned) {
  for (const GltfModel& model : {Triangles(0, false), Triangles(1, false), Triangles(2, true)}) {
    std::ostringstream out;
    WriteGlb(out, model);
    const std::string bytes = out.str();
    EXPECT_EQ(bytes.size(), GlbByteSize(model));
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, 4);  // the tests run on little-endian machines
    EXPECT_EQ(length, bytes.size());
    // The generator's quotes escaped; the scale only where asked for.
    EXPECT_NE(bytes.find("terrain-quadtree \\\"test\\\""), std::string::npos);
    EXPECT_EQ(bytes.find("\"scale\":[30.5,30.5,30.5]") != std::string::npos, model.scaled);
  }
}

}  // namespace
