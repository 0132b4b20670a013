/*
 * Ties a temporary folder's lifetime to an object, and lists a folder's entries in an order that
 * tests can compare.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const char* prefix) {
  std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
  if (mkdtemp(name.data()) != nullptr) path = name;
}

ScratchFolder::~ScratchFolder() {
  if (path.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing; an exception leaving a
  // destructor would end the process.
  fs::remove_all(path, ignored);
}

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
