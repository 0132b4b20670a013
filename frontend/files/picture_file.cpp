/*
 * Defers drawing the tree's picture until SaveFile supplies a stream, and turns an encoder's
 * exception into the returned failure text.
 */
#include "frontend/files/picture_file.h"

#include <ostream>
#include <string>

#include "picture/tree_picture.h"

WriteContent PictureContent(const TreeView& tree, std::uint32_t rootId,
                            const PictureHeightmap* heightmap, const CameraOutcome* camera) {
  return [&tree, rootId, heightmap, camera](std::ostream& out) {
    try {
      WriteTreePicture(out, tree, rootId, heightmap, camera);
      return std::string();
    } catch (const PictureEncoderError& error) {
      // Other exceptions pass through: WriteInto in saved_file.cpp turns std::bad_alloc into
      // ENOMEM.
      return std::string(error.what());
    }
  };
}
