#include <cstring>

#include "frontend/files/file_save/folder_save_backend.h"

bool IsFolderFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > 0 && length < kFolderFileNameLimit && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0 && std::strpbrk(name, "/\\") == nullptr;
}
