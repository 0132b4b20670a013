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

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
