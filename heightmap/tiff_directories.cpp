#include "heightmap/tiff_directories.h"

#include <limits>

namespace {

// The unsigned number of `width` bytes (2, 4 or 8) at `at` in the file's byte order.
std::uint64_t ReadNumberAt(const unsigned char* bytes, std::uint64_t at, int width,
                           bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value |= std::uint64_t{bytes[at + i]} << 8 * (bigEndian ? width - 1 - i : i);
  }
  return value;
}

// A directory's place in the file: the bytes that libtiff reads for it, its
// table and the values its fields hold outside it (at most UINT64_MAX), and
// where the next directory starts (0 for none).
struct DirectoryExtent {
  std::uint64_t entries;
  std::uint64_t bytes;
  std::uint64_t next;
};

// The extent of the directory at `at`, read from the file's bytes as libtiff
// lays them out; false when its table does not lie within the file.
bool ReadDirectoryExtent(TIFF* tiff, const unsigned char* bytes, std::uint64_t size,
                         std::uint64_t at, DirectoryExtent* extent) {
  // Classic: a 2-byte count, entries of 12 bytes (tag, type, a 4-byte count,
  // 4 bytes of value or its offset), a 4-byte next offset; BigTIFF doubles
  // the count, value and offset widths (8, 20, 8 and 8 bytes).
  const bool big = TIFFIsBigTIFF(tiff) != 0;
  const bool bigEndian = TIFFIsBigEndian(tiff) != 0;
  const int countWidth = big ? 8 : 2, wordWidth = big ? 8 : 4;
  const std::uint64_t entryBytes = big ? 20 : 12;
  if (at > size || size - at < static_cast<std::uint64_t>(countWidth)) return false;
  const std::uint64_t entries = ReadNumberAt(bytes, at, countWidth, bigEndian);
  const std::uint64_t room = size - at - countWidth;
  if (entries > room / entryBytes || room - entries * entryBytes < std::uint64_t(wordWidth)) {
    return false;
  }
  std::uint64_t total = countWidth + entries * entryBytes + wordWidth;
  for (std::uint64_t e = 0; e < entries; ++e) {
    const std::uint64_t entry = at + countWidth + e * entryBytes;
    // A type other than TIFF's, BYTE (1) to IFD8 (18), has no width: libtiff
    // passes its field over.
    const std::uint64_t type = ReadNumberAt(bytes, entry + 2, 2, bigEndian);
    if (type < TIFF_BYTE || type > TIFF_IFD8) continue;
    const auto width = static_cast<std::uint64_t>(TIFFDataWidth(static_cast<TIFFDataType>(type)));
    if (width == 0) continue;
    const std::uint64_t count = ReadNumberAt(bytes, entry + 4, wordWidth, bigEndian);
    const std::uint64_t maxCount = std::numeric_limits<std::uint64_t>::max() / width;
    const std::uint64_t valueBytes = count > maxCount ? maxCount * width : count * width;
    if (valueBytes <= static_cast<std::uint64_t>(wordWidth)) continue;  // held in the entry
    total = valueBytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + valueBytes;
  }
  const std::uint64_t nextAt = at + countWidth + entries * entryBytes;
  *extent = DirectoryExtent{entries, total, ReadNumberAt(bytes, nextAt, wordWidth, bigEndian)};
  return true;
}

}  // namespace

OtherImages CountOtherImages(TIFF* tiff, const unsigned char* bytes, std::uint64_t size) {
  OtherImages images{0, false};
  std::uint64_t looked = 0, lookedEntriesSquared = 0, lookedBytes = 0;
  DirectoryExtent extent{};
  if (!ReadDirectoryExtent(tiff, bytes, size, TIFFCurrentDirOffset(tiff), &extent)) return images;
  while (extent.next != 0) {
    DirectoryExtent next{};
    if (!ReadDirectoryExtent(tiff, bytes, size, extent.next, &next)) return images;
    // Squared only where the square fits 64 bits; more entries are over the bound alone.
    const std::uint64_t entriesSquared = next.entries > kMaxFurtherEntriesSquared
                                             ? kMaxFurtherEntriesSquared + 1
                                             : next.entries * next.entries;
    if (looked == kMaxFurtherDirectories ||
        entriesSquared > kMaxFurtherEntriesSquared - lookedEntriesSquared ||
        next.bytes > size - lookedBytes) {
      images.atLeast = true;
      return images;
    }
    if (TIFFReadDirectory(tiff) == 0) return images;
    ++looked;
    lookedEntriesSquared += entriesSquared;
    lookedBytes += next.bytes;
    extent = next;
    std::uint32_t subfileType = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfileType);
    if ((subfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0) ++images.count;
  }
  return images;
}
