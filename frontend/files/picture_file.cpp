#include "frontend/files/picture_file.h"

#include <ostream>
#include <string>

#include "frontend/files/saved_file.h"
#include "picture/tree_picture.h"

bool SavePicture(const char* path, const TreeView& tree, std::uint32_t rootId,
                 const PictureHeightmap* heightmap, const CameraOutcome* camera,
                 std::ostream& err) {
  return SaveFile(
      kPictureFile, path,
      [&](std::ostream& out) {
        try {
          WriteTreePicture(out, tree, rootId, heightmap, camera);
          return std::string();
        } catch (const PictureEncoderError& error) {
          return std::string(error.what());
        }
      },
      err);
}
