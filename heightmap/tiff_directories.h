#pragma once

#include <tiffio.h>

#include <cstdint>

// The directories of a TIFF after its first, looked at only to count the
// images that are not read: private to the module, for the TIFF reader.

// The directories after the first that are looked at for further images, at
// most, and the most that the squares of their entry counts may add up to.
// libtiff takes some microseconds to read a directory, and more for many
// entries: it merges each field it does not know into its sorted list of
// fields, a time that grows as the square of the directory's entries (200
// directories of 1000 such entries take over a second). Within both bounds
// the further directories take a tenth of a second or two at most.
constexpr std::uint32_t kMaxFurtherDirectories = 16384;
constexpr std::uint64_t kMaxFurtherEntriesSquared = std::uint64_t{1} << 22;

// The images after the first: not the reduced images (overviews) or masks of
// NewSubfileType.
struct OtherImages {
  std::uint32_t count;
  bool atLeast;  // directories past those counted were not looked at
};

// Counts the images after the first directory, the current one, in the
// directories that follow it, until libtiff reads no more (a directory that
// loops back, or cannot be read) or a bound is met: kMaxFurtherDirectories
// directories, their entries' squares beyond kMaxFurtherEntriesSquared, or
// their bytes (tables and values) beyond the file's size, which a file's own
// directories, each in its own bytes, never take. The directories of a file
// made to cost its reader (thousands of them, all of them holding the same
// bytes) then go uncounted. Needs `tiff` opened on the file's `size` bytes
// at `bytes`, at its first directory; leaves it at the last directory read.
OtherImages CountOtherImages(TIFF* tiff, const unsigned char* bytes, std::uint64_t size);
