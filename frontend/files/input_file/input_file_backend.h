#pragma once

#include <cstddef>

#include "frontend/files/input_file/input_file.h"

// What each platform's backend gives the shared reading, beside OpenInputFile.

// Reads at most `size` bytes of the open file into `bytes`. Returns how many
// came (0 at the end of the file), or -1 with errno set.
long ReadSomeBytes(InputFileBackend* file, unsigned char* bytes, std::size_t size);

// Closes the open file.
void CloseBackend(InputFileBackend* file);
