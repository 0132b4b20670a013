#pragma once

#include <cstdint>
#include <iosfwd>

#include "picture/tree_picture.h"

// The picture's file, saved whole at the end as every saved file is (see
// saved_file.h; its messages call it "the picture").

// What messages call the picture's file.
constexpr const char* kPictureFile = "the picture";

// Writes the picture of `tree` and its grid, of the subtree of node `rootId`
// (below tree.nodeCount), to `path`, as SaveFile saves it (on standard output
// on a line of its own). With `heightmap`, the picture shows the land, with
// `camera` its selection (see WriteTreePicture); an encoder's failure is said
// in its own words. Returns as SaveFile does.
bool SavePicture(const char* path, const TreeView& tree, std::uint32_t rootId,
                 const PictureHeightmap* heightmap, const CameraOutcome* camera, std::ostream& err);
