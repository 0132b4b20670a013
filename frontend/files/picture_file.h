#pragma once

#include <cstdint>

#include "frontend/files/saved_file.h"
#include "picture/tree_picture.h"

// The picture's file, saved whole at the end as every saved file is (see
// saved_file.h; its messages call it "the picture").

// What messages call the picture's file.
constexpr const char* kPictureFile = "the picture";

// What writes the picture of `tree` and its grid, of the subtree of node
// `rootId` (below tree.nodeCount), for SaveFile to save: with `heightmap` the
// picture shows the land, with `camera` its selection (see WriteTreePicture);
// an encoder's failure is said in its own words. Needs `tree`, `heightmap`
// and `camera` (each may be null) to outlive what it returns.
WriteContent PictureContent(const TreeView& tree, std::uint32_t rootId,
                            const PictureHeightmap* heightmap, const CameraOutcome* camera);
