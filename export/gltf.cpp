/*
 * Turns a mesh held in memory into the bytes of a .glb. LayOutBin fixes each view's offset and
 * length first, ComposeJson describes those views in text, and WriteGlb then writes the header,
 * the text and the data through LittleEndianOut. The layout and the writing loops must go through
 * the arrays in the same order, since the offsets in the JSON are never checked against what is
 * written. GlbByteSize repeats the first two steps without writing, so its sum agrees with the
 * total in the header.
 */
#include "export/gltf.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>

#include "export/json_text.h"
#include "version.h"

namespace {

// The format's numbers: chunk types, component types and buffer view targets.
constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
// The letters stand backwards in the hex because the word goes out least significant byte first:
// 0x4A, "J", leads.
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr int kUnsignedShort = 5123, kUnsignedInt = 5125, kFloat = 5126;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;
// 65,535 is the index that restarts a strip: short indices only below it.
constexpr std::uint64_t kShortIndexVertexLimit = 65535;

// Rounds up by integer division: 5 gives 8 / 4 * 4 = 8, while 8 gives 11 / 4 * 4 = 8 and stays as
// it is.
constexpr std::uint64_t PaddedTo4(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// One view of the buffer: its place and length in bytes.
struct View {
  std::uint64_t offset, length;
};

// Where everything lies in the BIN chunk: the positions', normals' and
// texture coordinates' views, then each primitive's indices, each view
// starting on 4 bytes.
struct BinLayout {
  // One choice for the whole file, as the primitives all index the same vertices.
  bool shortIndices;
  // Views 0 to 2 are the vertex arrays and view 3 + p is primitive p's indices; ComposeJson
  // numbers the accessors the same way.
  std::vector<View> views;
  std::uint64_t length;  // padded to 4
};

// A view keeps its true length while the next offset moves on by the padded one. With 5 vertices
// the views start at 0, 60 and 120 and the indices at 160; a single triangle's three short indices
// take 6 bytes, and whatever follows starts at 168.
BinLayout LayOutBin(const GltfModel& model) {
  BinLayout layout;
  const std::uint64_t vertices = model.positions.size() / 3;
  // With 65,534 vertices the highest index is 65,533 and two bytes hold it; from 65,535 vertices
  // on, each index takes four.
  layout.shortIndices = vertices < kShortIndexVertexLimit;
  std::uint64_t at = 0;
  const auto add = [&](std::uint64_t length) {
    layout.views.push_back(View{at, length});
    at += PaddedTo4(length);
  };
  add(4 * std::uint64_t{model.positions.size()});
  add(4 * std::uint64_t{model.normals.size()});
  add(4 * std::uint64_t{model.texcoords.size()});
  for (const GltfPrimitive& primitive : model.primitives) {
    add((layout.shortIndices ? 2 : 4) * std::uint64_t{primitive.indices.size()});
  }
  layout.length = at;
  return layout;
}

// The positions' lowest and highest x, y and z, as "[x,y,z]" each: the
// floats' own values written as doubles, so that reading them back gives
// the very floats.
void AppendPositionBounds(std::string* json, const std::vector<float>& positions) {
  float low[3], high[3];
  // The first vertex seeds both bounds, so there must be at least one; ComposeJson gets here only
  // for a model with primitives.
  for (int axis = 0; axis < 3; ++axis) low[axis] = high[axis] = positions[axis];
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const int axis = static_cast<int>(i % 3);
    low[axis] = std::min(low[axis], positions[i]);
    high[axis] = std::max(high[axis], positions[i]);
  }
  for (const float* bound : {low, high}) {
    *json += bound == low ? ",\"min\":[" : ",\"max\":[";
    for (int axis = 0; axis < 3; ++axis) {
      if (axis > 0) *json += ',';
      AppendNumber(json, static_cast<double>(bound[axis]));
    }
    *json += ']';
  }
}

std::string ComposeJson(const GltfModel& model, const BinLayout& layout) {
  std::string json = "{\"asset\":{\"generator\":";
  AppendString(&json, model.generator);
  json += ",\"version\":\"2.0\"},\"scene\":0,\"scenes\":[";
  // glTF allows no empty arrays, so without primitives the nodes, meshes, buffers and the rest are
  // left out altogether, and WriteGlb writes no BIN chunk to match.
  if (model.primitives.empty()) {
    json += "{}]}";
    return json;
  }
  json += "{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0";
  if (model.scaled) {
    json += ",\"scale\":[";
    for (int axis = 0; axis < 3; ++axis) {
      if (axis > 0) json += ',';
      AppendNumber(&json, model.scale);
    }
    json += ']';
  }
  json += "}],\"meshes\":[{\"primitives\":[";
  for (std::size_t p = 0; p < model.primitives.size(); ++p) {
    const GltfPrimitive& primitive = model.primitives[p];
    if (p > 0) json += ',';
    json += "{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":";
    // Accessors 0 to 2 are the shared vertex attributes, so primitive p's indices are accessor 3 +
    // p. Its material is number p, one per primitive even where colours repeat.
    AppendNumber(&json, std::uint64_t{3 + p});
    json += ",\"material\":";
    AppendNumber(&json, std::uint64_t{p});
    json += ",\"mode\":";
    AppendNumber(&json, std::uint64_t{kTriangles});
    // Goes in as it stands, without escaping, so text that is not a valid JSON object would spoil
    // the whole chunk.
    if (!primitive.extras.empty()) json += ",\"extras\":" + primitive.extras;
    json += '}';
  }
  json += "]}],\"materials\":[";
  for (std::size_t p = 0; p < model.primitives.size(); ++p) {
    if (p > 0) json += ',';
    json += "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
    for (int c = 0; c < 4; ++c) {
      if (c > 0) json += ',';
      AppendNumber(&json, model.primitives[p].baseColour[c]);
    }
    // Both factors default to 1 in glTF, so the metallic 0 has to be written out.
    json += "],\"metallicFactor\":0,\"roughnessFactor\":1}}";
  }
  json += "],\"buffers\":[{\"byteLength\":";
  // A buffer without a uri is the BIN chunk itself; this length includes the padding after the
  // last view.
  AppendNumber(&json, layout.length);
  json += "}],\"bufferViews\":[";
  for (std::size_t v = 0; v < layout.views.size(); ++v) {
    if (v > 0) json += ',';
    json += "{\"buffer\":0,\"byteOffset\":";
    AppendNumber(&json, layout.views[v].offset);
    json += ",\"byteLength\":";
    AppendNumber(&json, layout.views[v].length);
    json += ",\"target\":";
    AppendNumber(&json, std::uint64_t(v < 3 ? kArrayBuffer : kElementArrayBuffer));
    json += '}';
  }
  const std::uint64_t vertices = model.positions.size() / 3;
  json += "],\"accessors\":[{\"bufferView\":0,\"componentType\":";
  AppendNumber(&json, std::uint64_t{kFloat});
  json += ",\"count\":";
  AppendNumber(&json, vertices);
  json += ",\"type\":\"VEC3\"";
  // glTF requires min and max on the POSITION accessor, while the other accessors may go without.
  AppendPositionBounds(&json, model.positions);
  json += "},{\"bufferView\":1,\"componentType\":";
  AppendNumber(&json, std::uint64_t{kFloat});
  json += ",\"count\":";
  AppendNumber(&json, vertices);
  json += ",\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":";
  AppendNumber(&json, std::uint64_t{kFloat});
  json += ",\"count\":";
  AppendNumber(&json, vertices);
  json += ",\"type\":\"VEC2\"}";
  for (std::size_t p = 0; p < model.primitives.size(); ++p) {
    json += ",{\"bufferView\":";
    AppendNumber(&json, std::uint64_t{3 + p});
    json += ",\"componentType\":";
    // Must agree with the width WriteGlb gives each index, which is why both read
    // layout.shortIndices.
    AppendNumber(&json, std::uint64_t(layout.shortIndices ? kUnsignedShort : kUnsignedInt));
    json += ",\"count\":";
    AppendNumber(&json, std::uint64_t{model.primitives[p].indices.size()});
    json += ",\"type\":\"SCALAR\"}";
  }
  json += "]}";
  return json;
}

// Writes little-endian words through a block of its own, a block at a time.
// Whether this machine keeps the least significant byte of a word first.
const bool kLittleEndian = [] {
  const std::uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}();

// Small values gather in block_ and large arrays bypass it, so each direct write has to flush
// first or earlier bytes would land after later ones.
class LittleEndianOut {
 public:
  explicit LittleEndianOut(std::ostream& out) : out_(out) {}
  // The tail of the file reaches the stream here, also when WriteGlb returns early.
  ~LittleEndianOut() { Flush(); }
  LittleEndianOut(const LittleEndianOut&) = delete;
  LittleEndianOut& operator=(const LittleEndianOut&) = delete;

  void Put(std::uint32_t value, int bytes) {
    // Room for four bytes is asked for whatever the width, so one check covers the loop below.
    if (used_ + 4 > sizeof block_) Flush();
    // Takes the low byte first and drops what lies above `bytes`: 0x1234 in two bytes goes out as
    // 0x34, 0x12.
    for (int i = 0; i < bytes; ++i) block_[used_++] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
  void Put(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put(bits, 4);
  }
  // `written` is the length of the piece just put out, not of the file; that suffices because each
  // piece starts on 4 bytes. After 6 bytes it adds two, after 8 none.
  void Pad(std::uint64_t written, char with) {
    for (std::uint64_t i = written; i < PaddedTo4(written); ++i) {
      if (used_ == sizeof block_) Flush();
      block_[used_++] = with;
    }
  }
  // Each value's 4 bytes, least significant first: as they lie in memory on
  // a little-endian machine, whose values go out in one piece.
  void Floats(const std::vector<float>& values) {
    if (!kLittleEndian) {
      for (const float value : values) Put(value);
      return;
    }
    Flush();
    out_.write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(4 * values.size()));
  }
  void Words(const std::vector<std::uint32_t>& values) {
    if (!kLittleEndian) {
      for (const std::uint32_t value : values) Put(value, 4);
      return;
    }
    Flush();
    out_.write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(4 * values.size()));
  }
  void Text(const std::string& text) {
    Flush();
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Flush() {
    out_.write(block_, static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  std::ostream& out_;
  char block_[1 << 16];
  std::size_t used_ = 0;
};

}  // namespace

std::string ExportGenerator() { return std::string(kProgramName) + ' ' + kProgramVersion; }

std::uint64_t GlbByteSize(const GltfModel& model) {
  const BinLayout layout = LayOutBin(model);
  const std::uint64_t json = PaddedTo4(ComposeJson(model, layout).size());
  // 12 bytes of file header, then 8 for each chunk's own length and type.
  return 12 + 8 + json + (model.primitives.empty() ? 0 : 8 + layout.length);
}

void WriteGlb(std::ostream& out, const GltfModel& model) {
  const BinLayout layout = LayOutBin(model);
  const std::string json = ComposeJson(model, layout);
  const std::uint64_t jsonLength = PaddedTo4(json.size());
  const bool hasBin = !model.primitives.empty();
  const std::uint64_t total = 12 + 8 + jsonLength + (hasBin ? 8 + layout.length : 0);
  // Each chunk length is smaller than the total, so this one bound also keeps the narrowing casts
  // below from losing bits.
  assert(total < kGlbByteLimit);
  LittleEndianOut bytes(out);
  bytes.Put(kGlbMagic, 4);
  bytes.Put(kGlbVersion, 4);
  bytes.Put(static_cast<std::uint32_t>(total), 4);
  bytes.Put(static_cast<std::uint32_t>(jsonLength), 4);
  bytes.Put(kJsonChunk, 4);
  bytes.Text(json);
  // The chunk length already counts these spaces, which JSON readers skip as whitespace.
  bytes.Pad(json.size(), ' ');
  if (!hasBin) return;
  bytes.Put(static_cast<std::uint32_t>(layout.length), 4);
  bytes.Put(kBinChunk, 4);
  // The same order as the views in LayOutBin. Floats fill whole words, so no padding is needed
  // between them.
  for (const std::vector<float>* values : {&model.positions, &model.normals, &model.texcoords}) {
    bytes.Floats(*values);
  }
  for (const GltfPrimitive& primitive : model.primitives) {
    assert(!primitive.indices.empty());
    if (layout.shortIndices) {
      for (const std::uint32_t index : primitive.indices) {
        assert(index < model.positions.size() / 3);
        bytes.Put(index, 2);
      }
    } else {
      bytes.Words(primitive.indices);
    }
    // Only an odd number of short indices adds anything here: two zero bytes, bringing the next
    // primitive to its stated offset.
    bytes.Pad((layout.shortIndices ? 2 : 4) * std::uint64_t{primitive.indices.size()}, '\0');
  }
}
