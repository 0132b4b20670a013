/*
 * Judges names by their text alone, without touching the disk: a path is cut at each '/' and every
 * piece must pass the name check.
 */
#include <cstring>
#include <string>

#include "frontend/files/file_save/folder_save_backend.h"

bool IsFolderFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > 0 && length < kFolderFileNameLimit && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0 && std::strpbrk(name, "/\\") == nullptr;
}

bool IsFolderFilePath(const char* path) {
  const std::string whole(path);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = whole.find('/', start);
    const std::string name =
        whole.substr(start, slash == std::string::npos ? slash : slash - start);
    // An empty piece fails here, so "/a", "a//b" and "a/" are refused; for "a/", start is 2, the
    // path's length, and substr gives "".
    if (!IsFolderFileName(name.c_str())) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}
