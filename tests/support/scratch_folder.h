#pragma once

#include <string>
#include <vector>

// A folder of a test's own under /tmp, new and empty, named after `prefix`
// (/tmp/PREFIX-XXXXXX), and removed with everything in it when the test is
// done with it, however the test ends. `path` is "" when it could not be made.
struct ScratchFolder {
  explicit ScratchFolder(const char* prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string path;
};

// The names in `folder`, sorted.
std::vector<std::string> FolderListing(const std::string& folder);
