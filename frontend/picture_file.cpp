#include "frontend/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <system_error>

#include "frontend/standard_streams.h"
#include "picture/tree_picture.h"
#include "version.h"

namespace {

void SayCannotWrite(std::ostream& err, const char* path, const std::string& cause) {
  err << kProgramName << ": cannot write the picture to '" << path << "': " << cause << ".\n";
}

// A new file beside `path` with a name no other file has, created for writing
// and never one that was there before (not even a link): its name is left in
// `name`. Returns null with errno set when the folder takes no new file.
std::FILE* CreateTemporaryBeside(const char* path, std::string* name) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    *name = std::string(path) + suffix;
    errno = 0;
    if (std::FILE* file = std::fopen(name->c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool IsFolder(const char* path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

bool CheckPictureFile(const char* path, std::ostream& err) {
  if (IsFolder(path)) {
    SayCannotWrite(err, path, std::strerror(EISDIR));
    return false;
  }
  std::string name;
  std::FILE* file = CreateTemporaryBeside(path, &name);
  if (file == nullptr) {
    SayCannotWrite(err, path, std::strerror(errno != 0 ? errno : EACCES));
    return false;
  }
  std::fclose(file);
  std::remove(name.c_str());
  return true;
}

bool SavePicture(const char* path, const GridSize& size, std::uint32_t nodeCount,
                 std::ostream& err) {
  std::string name;
  std::FILE* file = CreateTemporaryBeside(path, &name);
  if (file == nullptr) {
    SayCannotWrite(err, path, std::strerror(errno != 0 ? errno : EACCES));
    return false;
  }
  std::setvbuf(file, nullptr, _IOFBF, std::size_t{1} << 20);
  StdioOutput picture(file);
  int error = 0;
  try {
    std::ostream out(&picture);
    WriteTreePicture(out, size, nodeCount);
    out.flush();
    error = picture.error();
  } catch (const std::bad_alloc&) {
    error = ENOMEM;  // drawing needs a little memory: the temporary goes as on any failure
  }
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  std::error_code renamed;
  if (error == 0) std::filesystem::rename(name, path, renamed);
  if (error != 0 || renamed) {
    std::remove(name.c_str());
    SayCannotWrite(err, path, error != 0 ? std::strerror(error) : renamed.message());
    return false;
  }
  return true;
}
