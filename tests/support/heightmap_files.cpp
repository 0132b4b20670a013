#include "support/heightmap_files.h"

#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

namespace {

TestMap MakeMap(std::uint32_t width, std::uint32_t height, float (*shape)(double, double)) {
  TestMap map{width, height, std::vector<float>(std::size_t{width} * height)};
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      // Positions from 0 to 1 across and down.
      map.samples[std::size_t{j} * width + i] = shape(i / (width - 1.0), j / (height - 1.0));
    }
  }
  return map;
}

// Whole numbers of 16 bits, unsigned or (in .hgt) signed.
std::uint16_t Sample16(float sample) { return static_cast<std::uint16_t>(sample); }

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// A greyscale PNG's transparent grey value: none.
constexpr int kNoTransparentGrey = -1;

// Encodes the image's rows (samples in the machine's byte order), with a tRNS
// chunk of the grey value `transparentGrey` unless it is kNoTransparentGrey.
std::string EncodePngRows(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                          const std::vector<unsigned char>& image, bool interlaced,
                          int transparentGrey) {
  std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  const auto interlace =
      static_cast<std::uint8_t>(interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE);
  spng_ihdr header{width,
                   height,
                   static_cast<std::uint8_t>(bitDepth),
                   static_cast<std::uint8_t>(colourType),
                   0,
                   0,
                   interlace};
  spng_set_ihdr(context.get(), &header);
  if (colourType == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte palette{};
    palette.n_entries = 1;
    spng_set_plte(context.get(), &palette);
  }
  if (transparentGrey != kNoTransparentGrey) {
    spng_trns transparent{};
    transparent.gray = static_cast<std::uint16_t>(transparentGrey);
    spng_set_trns(context.get(), &transparent);
  }
  int error = spng_encode_image(context.get(), image.data(), image.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
  if (error != 0) throw std::runtime_error(spng_strerror(error));
  std::size_t size = 0;
  void* bytes = spng_get_png_buffer(context.get(), &size, &error);
  if (bytes == nullptr) throw std::runtime_error(spng_strerror(error));
  std::string png(static_cast<const char*>(bytes), size);
  std::free(bytes);
  return png;
}

std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBigEndian32(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The map as a .npy file of the type `descr`, in C order or Fortran order (column by column).
std::string EncodeNpyMap(const TestMap& map, const char* descr, bool fortranOrder, int major) {
  std::vector<double> values;
  const std::uint32_t runs = fortranOrder ? map.width : map.height;
  const std::uint32_t runLength = fortranOrder ? map.height : map.width;
  for (std::uint32_t run = 0; run < runs; ++run) {
    for (std::uint32_t i = 0; i < runLength; ++i) {
      const std::uint32_t row = fortranOrder ? i : run;
      const std::uint32_t column = fortranOrder ? run : i;
      values.push_back(map.samples[std::size_t{row} * map.width + column]);
    }
  }
  const std::string dictionary = std::string("{'descr': '") + descr +
                                 "', 'fortran_order': " + (fortranOrder ? "True" : "False") +
                                 ", 'shape': (" + std::to_string(map.height) + ", " +
                                 std::to_string(map.width) + "), }";
  return EncodeNpy(dictionary, NpyData(descr, values), major);
}

}  // namespace

TestMap RampMap(std::uint32_t width, std::uint32_t height) {
  return MakeMap(width, height, [](double x, double z) {
    return static_cast<float>(std::round(1000 * x + 300 * z));
  });
}

TestMap ConeMap(std::uint32_t width, std::uint32_t height) {
  return MakeMap(width, height, [](double x, double z) {
    const double distance = std::hypot(x - 0.5, z - 0.5);
    return static_cast<float>(std::round(std::fmax(0.0, 2000 * (0.5 - distance))));
  });
}

TestMap SpikeMap(std::uint32_t width, std::uint32_t height) {
  TestMap map{width, height, std::vector<float>(std::size_t{width} * height, 0.0f)};
  map.samples[std::size_t{height / 4} * width + width / 4] = 32767;
  return map;
}

TestMap WithHole(TestMap map) {
  const std::uint32_t i = map.width / 2;
  const std::uint32_t j = map.height / 2;
  for (std::uint32_t row = j; row < j + 2 && row < map.height; ++row) {
    for (std::uint32_t column = i; column < i + 2 && column < map.width; ++column) {
      map.samples[std::size_t{row} * map.width + column] = NAN;
    }
  }
  return map;
}

TestMap InEightBits(TestMap map) {
  for (float& sample : map.samples) sample = std::round(sample / 129);
  return map;
}

Heightmap AsHeightmap(TestMap& map) {
  std::uint64_t voids = 0;
  for (const float sample : map.samples) voids += std::isnan(sample) ? 1 : 0;
  return Heightmap{map.width, map.height, map.samples.data(), voids, {}, 0};
}

std::uint32_t BuildGridOverMap(std::uint32_t cols, std::uint32_t rows, const Heightmap& map,
                               double scale) {
  std::vector<float> samples(map.samples, map.samples + std::size_t{map.width} * map.height);
  Heightmap filled = map;
  filled.samples = samples.data();
  if (!FillVoids(&filled)) throw std::bad_alloc();
  return BuildGridOver(cols, rows, SamplesOf(filled), scale);
}

bool FormatHoldsVoids(MapFormat format) {
  return format == MapFormat::kPng16 || format == MapFormat::kPng8 ||
         format == MapFormat::kPng16Grey || format == MapFormat::kPng8Grey ||
         format == MapFormat::kAsciiGrid || format == MapFormat::kHgt ||
         format == MapFormat::kNpyF4 || format == MapFormat::kNpyF8Big ||
         format == MapFormat::kNpyFortran || format == MapFormat::kNpyVersion2;
}

const char* MapFileName(MapFormat format) {
  switch (format) {
    case MapFormat::kPng16: return "map16.png";
    case MapFormat::kPng8: return "map8.png";
    case MapFormat::kPng16Grey: return "grey16.png";
    case MapFormat::kPng8Grey: return "grey8.png";
    case MapFormat::kPgmBinary: return "map5.pgm";
    case MapFormat::kPgmPlain: return "map2.pgm";
    case MapFormat::kAsciiGrid: return "map.asc";
    case MapFormat::kHgt: return "N32W097.hgt";
    case MapFormat::kRaw: return "map.r16";
    case MapFormat::kNpyF4: return "f4.npy";
    case MapFormat::kNpyF8Big: return "f8_big.npy";
    case MapFormat::kNpyU2: return "u2.npy";
    case MapFormat::kNpyI2Big: return "i2_big.npy";
    case MapFormat::kNpyI8: return "i8.npy";
    case MapFormat::kNpyFortran: return "fortran.npy";
    case MapFormat::kNpyVersion2: return "version2.npy";
  }
  return "";
}

std::string EncodeMap(const TestMap& map, MapFormat format) {
  const std::size_t count = map.samples.size();
  std::ostringstream out;
  switch (format) {
    case MapFormat::kPng16:
    case MapFormat::kPng8: {
      // Greyscale with alpha, alpha 0 on void samples; 8-bit samples keep their low byte.
      const bool wide = format == MapFormat::kPng16;
      std::vector<unsigned char> image;
      for (const float sample : map.samples) {
        const std::uint16_t pair[2] = {
            std::isnan(sample) ? std::uint16_t{0} : Sample16(sample),
            std::isnan(sample) ? std::uint16_t{0} : std::uint16_t{0xFFFF}};
        for (const std::uint16_t value : pair) {
          if (wide) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
            image.insert(image.end(), bytes, bytes + 2);
          } else {
            image.push_back(static_cast<unsigned char>(value));
          }
        }
      }
      return EncodePngRows(map.width, map.height, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, wide ? 16 : 8,
                           image, false, kNoTransparentGrey);
    }
    case MapFormat::kPng16Grey:
    case MapFormat::kPng8Grey: {
      // Greyscale alone; void samples take the greatest value, the tRNS chunk's.
      const bool wide = format == MapFormat::kPng16Grey;
      const std::uint16_t transparent = wide ? 0xFFFF : 0xFF;
      std::vector<unsigned char> image;
      for (const float sample : map.samples) {
        const std::uint16_t value = std::isnan(sample) ? transparent : Sample16(sample);
        if (wide) {
          const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
          image.insert(image.end(), bytes, bytes + 2);
        } else {
          image.push_back(static_cast<unsigned char>(value));
        }
      }
      return EncodePngRows(map.width, map.height, SPNG_COLOR_TYPE_GRAYSCALE, wide ? 16 : 8, image,
                           false, transparent);
    }
    case MapFormat::kPgmBinary:
      out << "P5\n# a test map\n" << map.width << ' ' << map.height << "\n65535\n";
      for (const float sample : map.samples) {
        out << static_cast<char>(Sample16(sample) >> 8) << static_cast<char>(Sample16(sample));
      }
      return out.str();
    case MapFormat::kPgmPlain:
      out << "P2\n" << map.width << ' ' << map.height << "\n# comment\n65535\n";
      for (std::size_t i = 0; i < count; ++i) {
        out << Sample16(map.samples[i]) << ((i + 1) % 7 == 0 ? '\n' : ' ');
      }
      return out.str();
    case MapFormat::kAsciiGrid:
      // Keywords in mixed case, rows wrapped at 5 values, voids as NODATA_value.
      out << "NCOLS " << map.width << "\nnrows " << map.height
          << "\nxllcorner -97.5\nYLLCORNER 32.25e0\ncellsize 0.0002777\nNODATA_value -9999\n";
      for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(map.samples[i])) {
          out << "-9999";
        } else {
          out << map.samples[i] << ".0";
        }
        out << ((i + 1) % 5 == 0 ? "\r\n" : " ");
      }
      return out.str();
    case MapFormat::kHgt:
      for (const float sample : map.samples) {
        const auto value =
            std::isnan(sample) ? std::int16_t{-32768} : static_cast<std::int16_t>(sample);
        out << static_cast<char>(static_cast<std::uint16_t>(value) >> 8)
            << static_cast<char>(value);
      }
      return out.str();
    case MapFormat::kRaw:
      for (const float sample : map.samples) {
        out << static_cast<char>(Sample16(sample)) << static_cast<char>(Sample16(sample) >> 8);
      }
      return out.str();
    case MapFormat::kNpyF4: return EncodeNpyMap(map, "<f4", false, 1);
    case MapFormat::kNpyF8Big: return EncodeNpyMap(map, ">f8", false, 1);
    case MapFormat::kNpyU2: return EncodeNpyMap(map, "<u2", false, 1);
    case MapFormat::kNpyI2Big: return EncodeNpyMap(map, ">i2", false, 1);
    case MapFormat::kNpyI8: return EncodeNpyMap(map, "<i8", false, 1);
    case MapFormat::kNpyFortran: return EncodeNpyMap(map, "<f4", true, 1);
    case MapFormat::kNpyVersion2: return EncodeNpyMap(map, "<f8", false, 2);
  }
  return "";
}

std::string NpyData(const std::string& descr, const std::vector<double>& values) {
  const bool bigEndian = descr[0] == '>';
  const char kind = descr[1];
  const int bytes = std::stoi(descr.substr(2));
  std::string data;
  for (const double value : values) {
    std::uint64_t bits = 0;
    if (kind == 'f' && bytes == 4) {
      const float single = static_cast<float>(value);
      std::uint32_t singleBits = 0;
      std::memcpy(&singleBits, &single, sizeof single);
      bits = singleBits;
    } else if (kind == 'f') {
      std::memcpy(&bits, &value, sizeof value);
    } else if (kind == 'i') {
      bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
      bits = static_cast<std::uint64_t>(value);
    }
    for (int i = 0; i < bytes; ++i) {
      data += static_cast<char>(bits >> 8 * (bigEndian ? bytes - 1 - i : i));
    }
  }
  return data;
}

std::string EncodeNpy(const std::string& dictionary, const std::string& data, int major,
                      std::size_t headerBytes) {
  // The signature, the version, the header's length: 2 bytes in version 1.0, else 4.
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  std::string start = std::string("\x93NUMPY") + static_cast<char>(major) + '\0';
  // Spaces to the length asked, or until the data starts at a multiple of 64.
  std::string header = dictionary;
  if (headerBytes != 0) {
    header.resize(headerBytes - 1, ' ');
  } else {
    while ((8 + lengthBytes + header.size() + 1) % 64 != 0) header += ' ';
  }
  header += '\n';
  for (std::size_t i = 0; i < lengthBytes; ++i) start += static_cast<char>(header.size() >> 8 * i);
  return start + header + data;
}

std::string EncodePlainPng(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                           bool interlaced) {
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const std::size_t rowBytes = (std::size_t{width} * channels * bitDepth + 7) / 8;
  return EncodePngRows(width, height, colourType, bitDepth,
                       std::vector<unsigned char>(rowBytes * height, 0), interlaced,
                       kNoTransparentGrey);
}

std::string WithPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  // The signature (8 bytes), then the header chunk: length, "IHDR", width,
  // height, five one-byte fields, and the checksum of its type and data.
  PutBigEndian32(&png, 16, width);
  PutBigEndian32(&png, 20, height);
  PutBigEndian32(&png, 29, Crc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  return png;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}
