#pragma once

#include <iosfwd>

#include "export/tileset.h"
#include "pick/camera_outcome.h"
#include "quadtree/quadtree.h"

// Writes the whole of `tree` to `out` as a table of comma-separated values,
// lines ended by LF alone: the header row, then a row a node in id order, with
// the columns id,parent,level,x0,z0,x1,z1,lowest,highest (the root's parent
// -1, the root at level 0, the rectangle from corner 0 to corner 3, the
// heights 0 over a flat grid) and, with a camera's `outcome` over `tree`,
// distance,quarters,lod_range,morph_start,morph_end (the distance to the
// node's box, its drawn quarters as a mask, 0 when it is not drawn, its
// level's ranges). Numbers are written shortest, as std::to_chars writes them
// (floats as floats, computed numbers as doubles), -0 as 0, with '.' for a
// point whatever the locale. With the tileset's `tileErrors` over `tree`, a
// last column geometric_error: a node's tile error (NodeTileError, grid
// units) for the nodes of the tile levels, empty for the deeper ones. One
// pass over the nodes, rows gathered in a block of the function's own and
// written a block at a time; may throw std::bad_alloc.
void WriteNodeTable(std::ostream& out, const TreeView& tree, const CameraOutcome* outcome,
                    const TileErrors* tileErrors = nullptr);

// Writes the nodes that the camera's `outcome` over `tree` selects to `out`, as
// WriteNodeTable writes its rows: the header row, then a row a selected node in
// id order, with the columns id,level,x0,z0,x1,z1,quarters,stride,lowest,
// highest,distance,lod_range,morph_start,morph_end (its drawn quarters as a
// mask, 15 for all four; the grid cells between its patch's points, PatchOf's
// stride; the rest as in the node table). Only the header when nothing is
// selected; may throw std::bad_alloc.
void WriteSelectedNodes(std::ostream& out, const TreeView& tree, const CameraOutcome& outcome);
