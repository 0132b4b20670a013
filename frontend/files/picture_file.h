#pragma once

#include <cstdint>
#include <iosfwd>

#include "frontend/files/file_identity.h"
#include "picture/tree_picture.h"

// The picture's file: checked before the run asks anything, and saved whole
// at the end (see file_save/file_save.h for how each kind of file is written).

// True when a picture can be saved to `path`, as far as can be foreseen.
// Otherwise says why on `err`, naming `path`, and returns false.
bool CheckPictureFile(const char* path, std::ostream& err);

// True when saving the picture to `path` would not write `heightmap`, the file
// the run reads its heights from. Otherwise says why on `err`, naming `path`,
// and returns false: also when what `path` leads to cannot be told.
bool CheckPictureSparesHeightmap(const char* path, const FileIdentity& heightmap,
                                 std::ostream& err);

// Writes the picture of `tree` and its grid, of the subtree of node `rootId`
// (below tree.nodeCount), to `path`; when `path` is the program's own standard
// output, the picture follows on standard output, on a line of its own after
// the size line. On a failure (a full disk, a limit reached) says why on
// `err`, on a line of its own, naming `path`; nothing is left behind, a
// regular file already at `path` is as it was, and the result is false. With
// `heightmap`, the picture shows the land (see WriteTreePicture).
bool SavePicture(const char* path, const TreeView& tree, std::uint32_t rootId,
                 const PictureHeightmap* heightmap, std::ostream& err);
