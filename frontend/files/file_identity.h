#pragma once

#include <cstdint>

// A file as the system tells files apart, whatever names lead to it: on POSIX
// its device and inode, on Windows its volume's serial number and its index on
// that volume. Two names (a link, a hard link, another spelling of the path)
// lead to the same file exactly when their identities are equal.
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
};

// A volume of 0 is one the system could not tell (wine does not, for a file
// it handed down from the host as standard input): the index alone decides
// then, so that such a file is never taken for another and written over; at
// worst a file of another volume with the same index is refused as it.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return (a.volume == b.volume || a.volume == 0 || b.volume == 0) && a.index == b.index;
}
