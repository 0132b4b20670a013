#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

// Heightmaps from outside files: every reader fills the same Heightmap, so
// that the rest of the program never knows the file's format. A file is
// hostile until read whole: each reader checks every size the file declares
// against kMaxHeightmapSamples before it allocates, and counts what arrived
// against what was promised.

// The most samples a map may have: those of a square map kLargestSquareMapSide
// (16384) samples wide, 2^28, whose samples take 1 GiB as floats. A header
// that declares more is refused before anything is allocated.
constexpr std::uint64_t kLargestSquareMapSide = std::uint64_t{1} << 14;
constexpr std::uint64_t kMaxHeightmapSamples = kLargestSquareMapSide * kLargestSquareMapSide;

// The largest heightmap file read: kMaxHeightmapFileGiB GiB less a byte,
// enough for the text of an ESRI grid at the sample limit.
constexpr std::uint64_t kMaxHeightmapFileGiB = 2;
constexpr std::uint64_t kMaxHeightmapFileBytes = (kMaxHeightmapFileGiB << 30) - 1;

// The fewest samples along each side: interpolation needs two columns and two rows.
constexpr std::uint32_t kMinHeightmapSide = 2;

// What a map says of its samples' spacing on the ground: one sample's step
// along x (from west to east) and along z (from north to south), in metres,
// or in degrees of longitude and of latitude with `latitude` the map's middle
// latitude (degrees, north positive). Unknown (its numbers 0) when the map
// says nothing of it, or places its samples on axes turned from east and
// south (`rotated`, a GeoTIFF's model transformation), whose spacing is not
// read. A spacing in degrees may lie past a pole: MeasureGroundSteps tells.
struct GroundSpacing {
  enum class Unit { kUnknown, kMetres, kDegrees } unit;
  double stepX;
  double stepZ;
  double latitude;
  bool rotated;
};

// One sample's steps on the ground, in metres: along x and along z.
struct GroundSteps {
  double alongX;
  double alongZ;
};

// The shortest and the longest step on the ground that a map's samples may
// have, in metres: far beyond any land's, where arithmetic on them stays finite.
constexpr double kShortestGroundStep = 1e-100;
constexpr double kLongestGroundStep = 1e100;

// Whether a map's steps on the ground are known, or why not: the map says
// nothing of them, its samples lie on rotated axes, its middle latitude is not
// strictly inside (-90, 90) (past a pole, or on one), or a step comes out as
// no length that can be measured: not finite, not above 0, or outside
// kShortestGroundStep to kLongestGroundStep.
enum class GroundSpacingFault { kKnown, kNotSaid, kRotated, kPastPole, kNoLength };

// One sample's steps on the ground in metres: degrees taken on the WGS 84
// ellipsoid at the middle latitude (a degree of latitude is the meridian's
// radius of curvature times pi / 180, one of longitude the parallel's radius
// times pi / 180). Returns kKnown with `steps` set (each within
// kShortestGroundStep to kLongestGroundStep), or the fault with `steps` left
// as it was.
GroundSpacingFault MeasureGroundSteps(const GroundSpacing& spacing, GroundSteps* steps);

// A range of heights, its lowest and its highest.
struct HeightRange {
  float lowest;
  float highest;
};

// A map of `width` x `height` samples, row by row from the north (the first row)
// to the south, each row from the west: sample (i, j) is samples[j * width + i].
// A void sample (no data there) is a NaN; every other sample is finite.
struct Heightmap {
  std::uint32_t width;
  std::uint32_t height;
  float* samples;           // width * height, taken by the reader, released by ReleaseHeightmap
  std::uint64_t voidCount;  // how many samples are void
  GroundSpacing spacing;    // what the file says of the samples' spacing, if anything
  std::uint32_t
      otherImages;  // further images in the file, not read (a TIFF's, not its overviews or masks)
  bool
      otherImagesAtLeast;  // more of the file was not looked at: otherImages is the least there are
  bool lossy;  // the file stored its samples by a lossy codec (a JPEG-compressed TIFF's)
  // The lowest and the highest valid sample, where the reader found them as it
  // stored the samples (the PNG reader does); lowest above highest, as here,
  // where it did not.
  HeightRange validRange = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
};

// Why a map could not be read: where in the file, and what was expected there.
// The cause names sizes and kinds, never the file's own bytes.
struct HeightmapProblem {
  enum class Place { kFile, kByte, kLine } place;  // kFile: the file as a whole
  std::uint64_t at;   // the byte offset (from 0) or the line number (from 1)
  std::string cause;  // a sentence's end such as "the file ends before its 1025 x 1025 samples"
  bool outOfMemory = false;  // the cause is memory that could not be had, not the file
};

// What each reader returns: true with `map` filled (samples taken), or false
// with nothing held, `map` empty and `problem` said. A height of -0 is stored as 0.
// Each takes the file's whole content, `size` bytes at `bytes`.

// PNG, greyscale of 8 or 16 bits, with or without alpha (alpha 0: a void sample;
// without alpha, a sample equal to the grey value of a tRNS chunk is void). Refused
// before anything is allocated when its bytes could not inflate to the samples it declares.
bool ReadPngHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem);
// TIFF, classic or BigTIFF (GeoTIFF among them), decoded by libtiff: its first
// image, one band of 8, 16 or 32-bit integers, signed or unsigned, or of 32 or
// 64-bit floats, in strips or tiles, uncompressed or compressed with LZW, Deflate or
// PackBits (or another codec that this build's libtiff has), stored from the top
// left (Orientation 1). A sample equal to the number of the GDAL_NODATA tag, rounded
// to the sample type, is void, and so is a NaN; every other is rounded to the
// nearest float, and refused when that is infinite. Refused before anything is
// allocated when its bytes could not decode to the samples it declares, and so
// is one whose strips or tiles each cover more than 4 times the image's area and
// decode to more than 16 MiB. `spacing` is what GeoTIFF's pixel scale, tie point
// and keys say; `lossy` is set for JPEG compression. `otherImages` counts the
// images after the first that are not overviews or masks (NewSubfileType), among
// its next 16384 directories as long as their tables and values together take
// no more bytes than the file and their entry counts' squares add up to 2^22 or
// less (`otherImagesAtLeast` when directories remain past those bounds).
bool ReadTiffHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                       HeightmapProblem* problem);
// PGM (netpbm): binary P5 of 8 or 16 bits (big-endian) or plain P2, maxval 1 to 65535.
// Its numbers are unsigned; P5's samples start after the one white-space byte that
// ends the maxval, or that ends a comment right after it.
bool ReadPgmHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem);
// ESRI ASCII grid: its header of keywords, then nrows rows of ncols numbers from the north.
// Each value is rounded once from its text to the nearest float and refused only when
// that is infinite; it is void when it rounds as NODATA_value does.
// A UTF-8 byte order mark is passed over; lines (in messages) end at LF, CR or CR LF.
bool ReadAsciiGridHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                            HeightmapProblem* problem);
// SRTM .hgt: 1201 x 1201 or 3601 x 3601 big-endian signed 16-bit samples, -32768 void;
// its spacing 3 or 1 arc-seconds both ways, its latitude NaN (the file's name tells it).
// Elevation models in metres.
bool ReadHgtHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem);
// Raw .r16/.raw: a square of little-endian unsigned 16-bit samples, its side from the size.
bool ReadRawHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem);
// NumPy .npy, format version 1.0, 2.0 or 3.0: one 2-D array of shape (height, width), its
// first row the north edge, in C or Fortran order; its header a dictionary of 'descr',
// 'fortran_order' and 'shape' alone, of at most 64 KiB. Integers of 1, 2, 4 or 8 bytes,
// signed or not, and floats of 4 or 8 bytes, of a stated byte order ('<' or '>'; '=', the
// saving machine's own, is refused); each value rounded to the nearest float, refused when
// that is infinite; NaN is void. The file ends with the array: more bytes are refused.
bool ReadNpyHeightmap(const unsigned char* bytes, std::size_t size, Heightmap* map,
                      HeightmapProblem* problem);

// Gives each void sample of `map` the inverse-distance-weighted mean of the
// nearest sample valid in the file along each of the 8 rays from it (along the
// row, the column and the two diagonals, up to the map's edge), each weighted
// by 1 / its distance in samples (a diagonal step is sqrt(2) long), summed in
// double in the order N, NE, E, SE, S, SW, W, NW and stored as a float; a void
// whose rays meet none takes the nearest valid sample that a breadth-first
// search over 8 neighbours finds (of those as near, the first in row order).
// Valid samples, voidCount (now: how many were filled) and validRange stay as
// they were: each filled sample lies between the lowest and highest valid one.
// Needs a map with at least one valid sample. Takes time proportional to the
// samples, and memory of some 0.2 bytes a sample beside 12 bytes a sample of
// 64 rows (4 bytes a sample more where the breadth-first search is needed).
// Returns false when that memory cannot be had, the map then partly filled.
bool FillVoids(Heightmap* map);

// Tells the format of the content at `bytes` and reads it with that format's
// reader: a format without a signature by the extension of `name` (.asc, .hgt,
// .r16, .raw, in any case), whatever the content's first bytes spell; signatures
// (PNG, PGM, TIFF, .npy) decide only the rest. A NumPy .npz archive, by its name, is
// refused with how to save its array of heights alone; a JPEG, by its signature or
// its name (.jpg, .jpeg), with how to convert it. An .hgt file's latitude
// comes from its name when that is an SRTM tile's (N37W122.hgt: the tile from
// 37 to 38 degrees north, 37.5 in its middle; N90 and beyond lie past the pole,
// which MeasureGroundSteps tells), else its spacing is unknown.
// Then it fills the map's void samples (FillVoids), so that every sample of the
// map returned is finite. Returns as the readers do, or false with the cause,
// memory, when the voids cannot be filled.
bool DecodeHeightmap(const unsigned char* bytes, std::size_t size, const char* name, Heightmap* map,
                     HeightmapProblem* problem);

// The lowest and the highest of the map's valid samples: those the reader
// found as it stored them, or else read off the samples. Needs a map with at
// least one valid sample.
HeightRange FindValidHeightRange(const Heightmap& map);

// `range` times `scale` (greater than 0), computed in double. Returns false when
// either end would not fit a 32-bit float.
bool ScaleHeightRange(const HeightRange& range, double scale, HeightRange* scaled);

// Frees the map's samples and empties it; it may be empty already.
void ReleaseHeightmap(Heightmap* map);
