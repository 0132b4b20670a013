#pragma once

#include <cstdint>
#include <iosfwd>

// One run of the program: asks for the grid's width and height on `in`/`out`,
// builds the grid and its quadtree, reports the tree, prints its size and
// releases every array. Messages about unusable input or memory go to `err`.
// The report waits for keys from the console at `keyboardDevice` (normally
// ConsoleKeyboardDevice()); with none there, or a null device, it prints straight through.
// Returns the process's exit status: 0 after a full run, 1 when input ended or
// could not be read before both sizes were accepted, a prompt could not be
// written, or memory ran out (said on `err`; nothing is left held). The causes
// of failed reads and writes are the caller's to say.
// With a `picturePath`, a picture of the subtree of node `pictureNode` (the
// whole tree for the root, 0) is saved there after the size line (a failure to
// save it is said on `err` and gives status 1); nothing is saved once a write
// to `out` has failed (status 1, the cause the caller's to say); a `pictureNode` beyond the tree
// is refused once the sizes are accepted, naming the tree's ids, with status 2
// and nothing built.
// With a `heightmapPath`, the heightmap there is read before the first prompt
// (a file that cannot be read or used, or that is the picture's file, is said
// on `err`, with status 2 and nothing asked; memory running out while it is
// read, with status 1), the line saying what was loaded is written first, the grid's
// heights are the map's times `heightScale` (greater than 0), and the report
// gives each block's height bounds.
// Leaves nothing held, the tree's ids included, so that runs may follow one another.
int RunProgram(std::istream& in, std::ostream& out, std::ostream& err, const char* keyboardDevice,
               const char* picturePath = nullptr, std::uint32_t pictureNode = 0,
               const char* heightmapPath = nullptr, float heightScale = 1.0f);
