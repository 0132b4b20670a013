#include "frontend/files/tileset_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/files/file_save/folder_save.h"
#include "frontend/files/saved_file.h"
#include "frontend/text/quoted_text.h"
#include "frontend/text/standard_streams.h"
#include "version.h"

namespace {

// Whether the folder at `path` holds a tileset this program wrote: its
// tileset.json begins as the tileset's writer begins it, up to the program's
// name in asset.generator. Anything else (no such file, another generator,
// another layout) is not taken for one.
bool HoldsOwnTileset(const char* path) {
  const std::string prefix =
      std::string("{\"asset\":{\"version\":\"1.1\",\"generator\":\"") + kProgramName;
  std::ifstream in(std::string(path) + "/tileset.json", std::ios::binary);
  std::string start(prefix.size(), '\0');
  return in.read(&start[0], static_cast<std::streamsize>(start.size())) && start == prefix;
}

SaveProblem BeginTilesetSave(const char* path, FolderSave* save) {
  return BeginFolderSave(path, save, HoldsOwnTileset(path));
}

}  // namespace

bool CheckTilesetFolder(const char* path, std::ostream& err) {
  FolderSave save{};
  const SaveProblem problem = BeginTilesetSave(path, &save);
  if (problem.error != 0) {
    SayCannotWrite(err, kTilesetFolder, path, problem);
    return false;
  }
  AbandonFolderSave(&save);
  return true;
}

bool SaveTileset(const char* path, const TreeView& tree, const TileErrors& errors,
                 const double* metresPerCell, std::ostream& err) {
  FolderSave save{};
  SaveProblem problem = BeginTilesetSave(path, &save);
  if (problem.error == 0) {
    // Each file written a MiB at a time, through a buffer of the save's own.
    std::vector<char> buffer(std::size_t{1} << 20);
    TilesetSink sink;
    sink.makeFolder = [&](const std::string& folder) {
      problem = BeginFolderFolder(&save, folder.c_str());
      return problem.error == 0;
    };
    sink.writeFile = [&](const std::string& file, const std::function<void(std::ostream&)>& write) {
      std::FILE* stream = nullptr;
      problem = BeginFolderFile(&save, file.c_str(), &stream);
      if (problem.error != 0) return false;
      std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size());
      int writeError = 0;
      {
        StdioOutput content(stream);
        std::ostream out(&content);
        write(out);
        out.flush();
        writeError = content.error();
      }
      problem = FinishFolderFile(&save);
      if (writeError != 0) problem = SaveProblem{writeError, nullptr};
      return problem.error == 0;
    };
    bool written = false;
    try {
      written = WriteTileset(tree, errors, metresPerCell, sink);
    } catch (...) {
      AbandonFolderSave(&save);
      throw;
    }
    if (!written) {
      AbandonFolderSave(&save);
    } else {
      problem = FinishFolderSave(&save);
    }
  }
  if (problem.error == 0) return true;
  // What the run wrote before may end without a newline.
  err << '\n';
  SayCannotWrite(err, kTilesetFolder, path, problem);
  return false;
}
