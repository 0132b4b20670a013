// NumPy .npy heightmaps: the signature "\x93NUMPY", the format's version (a
// major and a minor byte), the header's length (2 bytes little-endian in
// version 1.0, 4 in 2.0 and 3.0), the header, then the array's data. The
// header is a Python dictionary literal of 'descr' (the type), 'fortran_order'
// and 'shape', padded with spaces to a '\n'; numpy pads it so that the data
// starts at a multiple of 64 bytes (of 16 in old files), which is not relied on.
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "heightmap/heightmap.h"
#include "heightmap/map_reading.h"

namespace {

constexpr char kSignature[] = "\x93NUMPY";
constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
// The signature, then the major and the minor version.
constexpr std::size_t kVersionAt = kSignatureLength;
constexpr std::size_t kHeaderLengthAt = kVersionAt + 2;

// A 2-D array's header takes about a hundred bytes; one that declares more than
// 64 KiB is refused before it is read (version 1.0 cannot declare more).
constexpr std::uint64_t kMaxHeaderBytes = 65536;

// The header's dictionary, read front to back: bytes [at, end) of the file,
// `end` at the '\n' that ends the header.
struct Header {
  const unsigned char* bytes;
  std::size_t at;
  std::size_t end;
};

// The dictionary's three keys.
enum Key { kDescr, kFortranOrder, kShape, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"descr", "fortran_order", "shape"};

// What the dictionary says: the type's text as it stands, the order, and the
// shape's dimensions (the first two of them kept).
struct Dictionary {
  const unsigned char* descr;
  std::size_t descrLength;
  std::size_t descrAt;
  bool fortranOrder;
  std::size_t shapeAt;
  std::uint64_t dimensions;
  std::uint64_t sides[2];
};

void SkipSpaces(Header* in) {
  while (in->at < in->end && in->bytes[in->at] == ' ') ++in->at;
}

// Takes `c` after spaces; false, at the first byte after them, when it is not there.
bool Take(Header* in, char c) {
  SkipSpaces(in);
  if (in->at == in->end || in->bytes[in->at] != c) return false;
  ++in->at;
  return true;
}

// Takes `word` after spaces.
bool TakeWord(Header* in, const char* word) {
  SkipSpaces(in);
  const std::size_t length = std::strlen(word);
  if (in->end - in->at < length || std::memcmp(in->bytes + in->at, word, length) != 0) return false;
  in->at += length;
  return true;
}

// Takes a string in single or double quotes, of printable ASCII without
// backslashes, and gives its text, [*text, *text + *length).
bool TakeString(Header* in, const unsigned char** text, std::size_t* length) {
  SkipSpaces(in);
  if (in->at == in->end || (in->bytes[in->at] != '\'' && in->bytes[in->at] != '"')) return false;
  const unsigned char quote = in->bytes[in->at];
  std::size_t close = in->at + 1;
  for (; close < in->end && in->bytes[close] != quote; ++close) {
    const unsigned char c = in->bytes[close];
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  if (close == in->end) return false;
  *text = in->bytes + in->at + 1;
  *length = close - in->at - 1;
  in->at = close + 1;
  return true;
}

bool RefuseAt(HeightmapProblem* problem, std::size_t at, std::string cause) {
  return Refuse(problem, HeightmapProblem::Place::kByte, at, std::move(cause));
}

// Refuses the header at the byte `in` is at, where `expected` should have been.
bool RefuseLiteral(const Header& in, const char* expected, HeightmapProblem* problem) {
  return RefuseAt(
      problem, in.at,
      std::string("its header is not the dictionary that a .npy file has: expected ") + expected);
}

// A whole number of the shape: decimal digits, below 2^32 as every side of a heightmap is.
bool TakeDimension(Header* in, std::uint64_t* value, HeightmapProblem* problem) {
  SkipSpaces(in);
  const std::size_t start = in->at;
  *value = 0;
  while (in->at < in->end && in->bytes[in->at] >= '0' && in->bytes[in->at] <= '9') {
    *value = *value * 10 + (in->bytes[in->at] - '0');
    ++in->at;
    if (*value > 0xFFFFFFFFu) {
      return RefuseAt(problem, start,
                      "a dimension of its shape is larger than any a heightmap may have");
    }
  }
  if (in->at == start) return RefuseLiteral(*in, "a whole number in 'shape'", problem);
  return true;
}

// The shape: a tuple of whole numbers, "(rows, cols)" for a 2-D array, with an
// optional trailing comma.
bool TakeShape(Header* in, Dictionary* dictionary, HeightmapProblem* problem) {
  SkipSpaces(in);
  dictionary->shapeAt = in->at;
  if (!Take(in, '(')) return RefuseLiteral(*in, "a tuple of whole numbers for 'shape'", problem);
  dictionary->dimensions = 0;
  if (Take(in, ')')) return true;
  for (;;) {
    std::uint64_t side = 0;
    if (!TakeDimension(in, &side, problem)) return false;
    if (dictionary->dimensions < 2) dictionary->sides[dictionary->dimensions] = side;
    ++dictionary->dimensions;
    const bool comma = Take(in, ',');
    if (Take(in, ')')) return true;
    if (!comma) return RefuseLiteral(*in, "',' or ')' in 'shape'", problem);
  }
}

// The type's text: a string in quotes, not the list of a record's fields.
bool TakeDescr(Header* in, Dictionary* dictionary, HeightmapProblem* problem) {
  if (Take(in, '[')) {
    return RefuseAt(problem, in->at - 1,
                    "its array is of records, each a list of fields; the program reads one "
                    "array of numbers");
  }
  dictionary->descrAt = in->at;
  if (!TakeString(in, &dictionary->descr, &dictionary->descrLength)) {
    return RefuseLiteral(*in, "a string in quotes for 'descr'", problem);
  }
  return true;
}

bool TakeFortranOrder(Header* in, Dictionary* dictionary, HeightmapProblem* problem) {
  dictionary->fortranOrder = TakeWord(in, "True");
  if (!dictionary->fortranOrder && !TakeWord(in, "False")) {
    return RefuseLiteral(*in, "True or False for 'fortran_order'", problem);
  }
  return true;
}

// Reads the dictionary that the header holds, exactly the three keys in any
// order, then the spaces to its end.
bool ReadDictionary(Header* in, Dictionary* dictionary, HeightmapProblem* problem) {
  if (!Take(in, '{')) return RefuseLiteral(*in, "'{'", problem);
  bool seen[kKeyCount] = {};
  while (!Take(in, '}')) {
    const unsigned char* name = nullptr;
    std::size_t length = 0;
    SkipSpaces(in);
    const std::size_t keyAt = in->at;
    if (!TakeString(in, &name, &length)) return RefuseLiteral(*in, "a key in quotes", problem);
    int key = 0;
    while (key < kKeyCount && !(std::strlen(kKeyNames[key]) == length &&
                                std::memcmp(kKeyNames[key], name, length) == 0)) {
      ++key;
    }
    if (key == kKeyCount) {
      return RefuseAt(problem, keyAt,
                      "its header has a key other than 'descr', 'fortran_order' and 'shape'");
    }
    if (seen[key]) {
      return RefuseAt(problem, keyAt,
                      std::string("its header gives '") + kKeyNames[key] + "' twice");
    }
    seen[key] = true;
    if (!Take(in, ':')) return RefuseLiteral(*in, "':' after a key", problem);
    const bool read = key == kDescr          ? TakeDescr(in, dictionary, problem)
                      : key == kFortranOrder ? TakeFortranOrder(in, dictionary, problem)
                                             : TakeShape(in, dictionary, problem);
    if (!read) return false;
    if (!Take(in, ',') && !(in->at < in->end && in->bytes[in->at] == '}')) {
      return RefuseLiteral(*in, "',' or '}'", problem);
    }
  }
  for (int key = 0; key < kKeyCount; ++key) {
    if (!seen[key]) {
      return RefuseAt(problem, in->at - 1,
                      std::string("its header has no '") + kKeyNames[key] + "'");
    }
  }
  SkipSpaces(in);
  if (in->at != in->end) {
    return RefuseAt(problem, in->at, "its header holds more than spaces after its dictionary");
  }
  return true;
}

// The arrays read: integers, signed or not, and floats.
enum class Number { kSigned, kUnsigned, kFloat };
struct ArrayType {
  Number number;
  std::size_t bytes;  // a number's
  bool bigEndian;     // false for a type of one byte
};

constexpr const char* kTypesRead =
    "; the program reads arrays of integers of 1, 2, 4 or 8 bytes or of floats of 4 or 8 bytes";

// The type that `descr` names, as numpy writes it: a byte order ('<' little-endian,
// '>' big-endian, '|' none, for types of one byte), a kind, a size in bytes.
// False with the cause when it is not one read.
bool ReadArrayType(const unsigned char* descr, std::size_t length, ArrayType* type,
                   std::string* cause) {
  std::size_t i = 0;
  const char order = length > 0 && std::memchr("<>|=", descr[0], 4) != nullptr ? descr[i++] : 0;
  const char kind = i < length ? descr[i++] : 0;
  std::size_t bytes = 0;
  const std::size_t sizeAt = i;
  while (i < length && i - sizeAt < 2 && descr[i] >= '0' && descr[i] <= '9') {
    bytes = bytes * 10 + (descr[i++] - '0');
  }
  const bool sized = i > sizeAt && i == length;
  const char* what = nullptr;
  switch (kind) {
    case 'i':
    case 'u':
      if (!sized || (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)) {
        what = "its array is of integers of a size other than 1, 2, 4 or 8 bytes";
      }
      break;
    case 'f':
      if (!sized || (bytes != 4 && bytes != 8)) {
        what = "its array is of floats of a size other than 4 or 8 bytes";
      }
      break;
    case 'b': what = "its array is of booleans"; break;
    case 'c': what = "its array is of complex numbers"; break;
    case 'O': what = "its array is of Python objects"; break;
    case 'S':
    case 'a':
    case 'U': what = "its array is of text"; break;
    case 'M':
    case 'm': what = "its array is of dates or times"; break;
    case 'V': what = "its array is of records or raw bytes"; break;
    default: what = "its header names a type of array that numpy does not write"; break;
  }
  if (what != nullptr) {
    *cause = std::string(what) + kTypesRead;
    return false;
  }
  // The order of a type of several bytes must be said: '=' is the saving
  // machine's own, which the file does not tell.
  if (bytes > 1 && order != '<' && order != '>') {
    *cause =
        "its header does not say whether its numbers are little-endian ('<') or big-endian ('>')";
    return false;
  }
  *type = ArrayType{kind == 'f'   ? Number::kFloat
                    : kind == 'i' ? Number::kSigned
                                  : Number::kUnsigned,
                    bytes, bytes > 1 && order == '>'};
  return true;
}

// The unsigned integer of Sample's size.
template <typename Sample>
using BitsOf = std::conditional_t<
    sizeof(Sample) == 1, std::uint8_t,
    std::conditional_t<sizeof(Sample) == 2, std::uint16_t,
                       std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>>>;

// The bits stored at `at`, from the most significant byte (big-endian) or from
// the least: one expression, which compilers make one load (and a byte swap
// where the machine's order is the other).
template <typename Bits, bool kBigEndian, std::size_t... kByte>
Bits LoadBits(const unsigned char* at, std::index_sequence<kByte...>) {
  constexpr std::size_t kLast = sizeof(Bits) - 1;
  return static_cast<Bits>(
      ((static_cast<Bits>(at[kByte]) << 8 * (kBigEndian ? kLast - kByte : kByte)) | ...));
}

// The sample stored at `at`, big-endian or little-endian, whatever the machine's order.
template <typename Sample, bool kBigEndian>
Sample LoadSample(const unsigned char* at) {
  const auto bits =
      LoadBits<BitsOf<Sample>, kBigEndian>(at, std::make_index_sequence<sizeof(Sample)>());
  Sample sample;
  std::memcpy(&sample, &bits, sizeof sample);
  return sample;
}

// Stores the `count` samples of type Sample at `from` as floats, each rounded
// to the nearest, at to[0], to[stride], ...: NaN as void (counted in
// `voidCount`), -0 as 0. Returns `count`, or the index of the first sample
// refused: infinite, or beyond a float's range.
template <typename Sample, bool kBigEndian>
std::uint64_t StoreRun(const unsigned char* from, std::uint64_t count, float* to,
                       std::size_t stride, std::uint64_t* voidCount) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const Sample sample = LoadSample<Sample, kBigEndian>(from + i * sizeof(Sample));
    if constexpr (std::is_floating_point_v<Sample>) {
      // A double beyond a float's range rounds to an infinity (IEEE 754);
      // adding 0 turns -0 into 0 and leaves every other value as it is.
      const float height = static_cast<float>(sample) + 0.0f;
      if (!std::isfinite(height)) {
        if (std::isinf(height)) return i;
        to[i * stride] = std::numeric_limits<float>::quiet_NaN();
        ++*voidCount;
        continue;
      }
      to[i * stride] = height;
    } else {
      // Every integer of 64 bits or fewer is within a float's range.
      to[i * stride] = static_cast<float>(sample);
    }
  }
  return count;
}
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "floats and doubles are IEEE 754's");

using Store = std::uint64_t (*)(const unsigned char*, std::uint64_t, float*, std::size_t,
                                std::uint64_t*);

template <bool kBigEndian>
Store ChooseStoreOfOrder(const ArrayType& type) {
  switch (type.number) {
    case Number::kSigned:
      switch (type.bytes) {
        case 1: return StoreRun<std::int8_t, kBigEndian>;
        case 2: return StoreRun<std::int16_t, kBigEndian>;
        case 4: return StoreRun<std::int32_t, kBigEndian>;
        default: return StoreRun<std::int64_t, kBigEndian>;
      }
    case Number::kUnsigned:
      switch (type.bytes) {
        case 1: return StoreRun<std::uint8_t, kBigEndian>;
        case 2: return StoreRun<std::uint16_t, kBigEndian>;
        case 4: return StoreRun<std::uint32_t, kBigEndian>;
        default: return StoreRun<std::uint64_t, kBigEndian>;
      }
    case Number::kFloat:
      return type.bytes == 4 ? StoreRun<float, kBigEndian> : StoreRun<double, kBigEndian>;
  }
  return nullptr;
}

Store ChooseStore(const ArrayType& type) {
  return type.bigEndian ? ChooseStoreOfOrder<true>(type) : ChooseStoreOfOrder<false>(type);
}

// Why the float at `at`, of `type`, was refused by StoreRun.
const char* DescribeRefusedFloat(const unsigned char* at, const ArrayType& type) {
  assert(type.number == Number::kFloat);
  const double value =
      type.bytes == 4
          ? (type.bigEndian ? LoadSample<float, true>(at) : LoadSample<float, false>(at))
          : (type.bigEndian ? LoadSample<double, true>(at) : LoadSample<double, false>(at));
  return std::isinf(value) ? "a value is infinite; a height is a finite number, NaN marking a void"
                           : "a value lies beyond the range of a 32-bit float";
}

}  // namespace

bool ReadNpyHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem) {
  *map = Heightmap{};
  if (size < kSignatureLength || std::memcmp(bytes, kSignature, kSignatureLength) != 0) {
    return RefuseAt(problem, 0, "a NumPy .npy file starts with the bytes \\x93NUMPY");
  }
  if (size < kHeaderLengthAt) return RefuseAt(problem, size, "the file ends before its version");
  const unsigned major = bytes[kVersionAt];
  const unsigned minor = bytes[kVersionAt + 1];
  if (major < 1 || major > 3 || minor != 0) {
    return RefuseAt(problem, kVersionAt,
                    "it is of version " + std::to_string(major) + "." + std::to_string(minor) +
                        " of the .npy format; the program reads versions 1.0, 2.0 and 3.0");
  }
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  const std::size_t headerAt = kHeaderLengthAt + lengthBytes;
  if (size < headerAt) {
    return RefuseAt(problem, size, "the file ends before its header's length");
  }
  const std::uint64_t headerBytes = major == 1
                                        ? LoadSample<std::uint16_t, false>(bytes + kHeaderLengthAt)
                                        : LoadSample<std::uint32_t, false>(bytes + kHeaderLengthAt);
  if (headerBytes > kMaxHeaderBytes) {
    return RefuseAt(problem, kHeaderLengthAt,
                    "its header has " + std::to_string(headerBytes) + " bytes, more than the " +
                        std::to_string(kMaxHeaderBytes) + " that the program reads");
  }
  if (size - headerAt < headerBytes) {
    return RefuseAt(problem, size,
                    "the file ends inside its header of " + std::to_string(headerBytes) + " bytes");
  }
  const std::size_t dataAt = headerAt + static_cast<std::size_t>(headerBytes);
  if (headerBytes == 0 || bytes[dataAt - 1] != '\n') {
    return RefuseAt(problem, headerAt, "its header does not end with a line end ('\\n')");
  }

  Header in{bytes, headerAt, dataAt - 1};
  Dictionary dictionary{};
  if (!ReadDictionary(&in, &dictionary, problem)) return false;
  ArrayType type{};
  std::string cause;
  if (!ReadArrayType(dictionary.descr, dictionary.descrLength, &type, &cause)) {
    return RefuseAt(problem, dictionary.descrAt, std::move(cause));
  }
  if (dictionary.dimensions != 2) {
    return RefuseAt(problem, dictionary.shapeAt,
                    "its array has " + std::to_string(dictionary.dimensions) +
                        (dictionary.dimensions == 1 ? " dimension" : " dimensions") +
                        "; the program reads one 2-D array of heights");
  }
  // The shape is (rows, columns), the first row the north edge.
  const std::uint64_t height = dictionary.sides[0];
  const std::uint64_t width = dictionary.sides[1];
  if (!CheckSampleCount(width, height, dataAt, problem)) return false;
  // The data is the whole rest of the file: at most 2^28 samples of 8 bytes.
  const std::uint64_t count = width * height;
  const std::uint64_t dataBytes = count * type.bytes;
  if (size - dataAt < dataBytes) {
    return RefuseAt(problem, size,
                    "the file ends after " + std::to_string((size - dataAt) / type.bytes) +
                        " of its " + FormatSize(width, height) + " samples of " +
                        std::to_string(type.bytes) + (type.bytes == 1 ? " byte" : " bytes"));
  }
  // More bytes are another array saved after this one into the same file, or
  // a file grown by something else: which of them is the map cannot be told.
  if (size - dataAt > dataBytes) {
    return RefuseAt(problem, dataAt + dataBytes,
                    "more bytes follow its " + FormatSize(width, height) +
                        " samples; a .npy file ends with its one array");
  }
  if (!TakeSamples(width, height, dataAt, map, problem)) return false;

  // In C order the data is one run of the rows; in Fortran order, a run for
  // each column, whose samples are a row apart in the map.
  const Store store = ChooseStore(type);
  const std::uint64_t runs = dictionary.fortranOrder ? width : 1;
  const std::uint64_t runLength = count / runs;
  const std::size_t stride = dictionary.fortranOrder ? map->width : 1;
  for (std::uint64_t run = 0; run < runs; ++run) {
    const std::uint64_t first = run * runLength;
    const std::uint64_t stored = store(bytes + dataAt + first * type.bytes, runLength,
                                       map->samples + run, stride, &map->voidCount);
    if (stored < runLength) {
      const std::size_t at = dataAt + (first + stored) * type.bytes;
      ReleaseHeightmap(map);
      return RefuseAt(problem, at, DescribeRefusedFloat(bytes + at, type));
    }
  }
  return true;
}
