#pragma once

#include <cstddef>

// Raw, uninitialised heap blocks for the program's large arrays: the grid's
// vertices and indices and the quadtree's node store.
//
// On Linux, blocks of a huge page or more (the size the system states in
// /sys/kernel/mm/transparent_hugepage/hpage_pmd_size, else 2 MiB) are aligned
// to it and offered to the kernel for transparent huge pages, which makes the
// first write to each page several times cheaper; smaller blocks are plain
// malloc blocks. Where the
// kernel has no huge pages the block is still an ordinary, working block. On
// other systems every block is a plain malloc block.

// Returns a block of `bytes` uninitialised bytes, or nullptr when the heap cannot
// provide it. A request of 0 bytes may return nullptr; that is not a failure.
// Every returned block is released with free().
void* AllocateBlock(std::size_t bytes);
