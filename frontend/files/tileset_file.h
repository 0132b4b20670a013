#pragma once

#include <iosfwd>

#include "export/tileset.h"
#include "quadtree/quadtree.h"

// The tileset's folder (export/tileset.h), saved whole at the end, after the
// other saved files (file_save/folder_save.h): written beside its place and
// moved into it whole, in place of nothing, an empty folder, or a tileset this
// program wrote, never merged into one. Messages call it "the tileset".

constexpr const char* kTilesetFolder = "the tileset";

// True when the tileset can be saved to `path`, as far as can be foreseen:
// nothing is there, or an empty folder, or a tileset this program wrote (its
// tileset.json begins as this program writes it, its asset.generator this
// program's name); otherwise says why on `err` ("cannot write the tileset to
// ..."), and returns false. Leaves nothing behind.
bool CheckTilesetFolder(const char* path, std::ostream& err);

// Saves the tileset of `tree` with `errors` (WriteTileset's, `metresPerCell`
// as it takes it) to `path`, checked again as CheckTilesetFolder checks it.
// On a failure says why on `err`, on a line of its own, leaves what was at
// `path` as it was, and returns false. May throw std::bad_alloc.
bool SaveTileset(const char* path, const TreeView& tree, const TileErrors& errors,
                 const double* metresPerCell, std::ostream& err);
